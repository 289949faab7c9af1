"""State snapshots: exact little-endian layout, checksum, the failure paths with their log
lines, a failed load changing nothing, every field checked as the scene's setters check it,
and bitwise restoration after stepping."""
import struct
import zlib

import numpy as np
import pytest

HEADER = struct.Struct("<6sBBidIII")
TETRAHEDRON = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n"


def error_line(message):
    """The logger's line as captured: standard output is no terminal, so it has no colour."""
    return f"[Vornu][ERROR] {message}\n"


def with_crc(data):
    """The snapshot with its checksum recomputed over the bytes, CRC field read as zero."""
    data = bytearray(data)
    data[24:28] = bytes(4)
    data[24:28] = struct.pack("<I", zlib.crc32(data))
    return bytes(data)


def parse(data):
    """Decodes a whole snapshot into plain Python values."""
    magic, version, _, frame, time, count, crc, _ = HEADER.unpack_from(data, 0)
    offset = 32
    world = struct.unpack_from("<8d", data, offset)
    offset += 64
    (n_colliders,) = struct.unpack_from("<I", data, offset)
    offset += 4
    colliders = []
    for _ in range(n_colliders):
        pose = struct.unpack_from("<14d", data, offset)
        offset += 112
        (name_length,) = struct.unpack_from("<I", data, offset)
        name = data[offset + 4:offset + 4 + name_length].decode()
        offset += 4 + name_length
        kind, friction = struct.unpack_from("<Bd", data, offset)
        offset += 9
        shape_size = {0: 4, 1: 6, 2: 7, 3: 0}[kind]
        shape = struct.unpack_from(f"<{shape_size}d", data, offset)
        colliders.append(dict(start=offset - 125 - name_length, pose=pose, name=name, kind=kind,
                              friction=friction, shape=shape))
        offset += 8 * shape_size
    particles = [struct.unpack_from("<7d", data, offset + 56 * i) for i in range(count)]
    offset += 56 * count
    (n_constraints,) = struct.unpack_from("<I", data, offset)
    lambdas = struct.unpack_from(f"<{n_constraints}d", data, offset + 4)
    assert offset + 4 + 8 * n_constraints == len(data)
    return dict(magic=magic, version=version, frame=frame, time=time, count=count, crc=crc, world=world,
                colliders=colliders, particles=particles, lambdas=lambdas, lambdas_offset=offset + 4)


def build_scene(vk, tmp_path, colliders=("sphere", "plane", "capsule", "mesh")):
    """Four particles with different velocities tied by distance constraints, and colliders."""
    solver, world = vk.Solver(), vk.World()
    for i in range(4):
        particle = vk.Particle([0.1 * i, 1.0, 0.0])
        particle.set_old_position([0.1 * i - 0.002 * i, 1.0 + 0.003 * i, 0.001 * i])
        solver.add_particle(particle)
    for i in range(3):
        solver.add_distance_constraint(i, i + 1, 1e-7)
    mesh_path = tmp_path / "tetra.obj"
    mesh_path.write_text(TETRAHEDRON)
    adders = {
        "sphere": lambda: world.add_sphere_collider([0.0, -2.0, 0.0], 0.5, 0.3, "ball"),
        "plane": lambda: world.add_plane_collider([0.0, -5.0, 0.0], [0.0, 1.0, 0.0], 0.2, "floor"),
        "capsule": lambda: world.add_capsule_collider([3.0, 0.0, 0.0], [3.0, 1.0, 0.0], 0.1, 0.4, "pole"),
        "mesh": lambda: world.add_mesh_collider(str(mesh_path), 0.6, "rock"),
    }
    for kind in colliders:
        adders[kind]()
    return solver, world


def save_bytes(vk, path, solver, world):
    assert vk.StateSerializer.save(str(path), solver, world) is True
    return path.read_bytes()


def fingerprint(vk, tmp_path, solver, world):
    """Everything a load may change: the snapshot the scene would save now (frame, time,
    world settings, collider poses, names and shapes, particles, multipliers) and the mesh
    colliders' world vertices."""
    meshes = [c.get_world_vertices() for c in world.get_colliders() if isinstance(c, vk.MeshCollider)]
    return save_bytes(vk, tmp_path / "fingerprint.vornu", solver, world), np.array(meshes).tobytes()


def load(vk, path, data, solver, world):
    path.write_bytes(data)
    return vk.StateSerializer.load(str(path), solver, world)


@pytest.fixture
def snap(tmp_path):
    return tmp_path / "state.vornu"


def test_empty_state_is_104_bytes_and_round_trips(vk, snap, capfd):
    solver, world = vk.Solver(), vk.World()
    data = save_bytes(vk, snap, solver, world)
    assert len(data) == 104
    head = parse(data)
    assert head["magic"] == b"VORNU\0" and head["version"] == 2
    assert data[7] == 0 and data[28:32] == bytes(4)
    assert head["world"] == (0.0, -9.81, 0.0, 0.0, 0.0, 0.0, 0.1, 0.02)
    assert head["colliders"] == [] and head["lambdas"] == ()
    assert head["crc"] == zlib.crc32(data[:24] + bytes(4) + data[28:])
    assert vk.StateSerializer.load(str(snap), solver, world) is True
    assert capfd.readouterr().out == ""


def test_layout_of_every_record(vk, snap, tmp_path):
    solver, world = build_scene(vk, tmp_path)
    world.set_wind([1.0, 2.0, 3.0])
    world.set_air_density(1.225)
    world.set_thickness(0.03)
    solver.update(world, 1 / 60)
    world.move_collider(0, [0.5, -2.0, 0.25], [0.0, 0.0, np.sin(0.1), np.cos(0.1)])
    data = save_bytes(vk, snap, solver, world)
    state = parse(data)
    assert state["frame"] == 1 and state["time"] == solver.get_time() and state["count"] == 4
    assert state["world"] == (0.0, -9.81, 0.0, 1.0, 2.0, 3.0, 1.225, 0.03)
    assert [(c["name"], c["kind"], c["friction"]) for c in state["colliders"]] == [
        ("ball", 0, 0.3), ("floor", 1, 0.2), ("pole", 2, 0.4), ("rock", 3, 0.6)]
    ball = state["colliders"][0]
    assert ball["pose"][:3] == (0.5, -2.0, 0.25)
    assert ball["pose"][3:7] == (0.0, 0.0, np.sin(0.1), np.cos(0.1))
    assert ball["pose"][7:10] == (0.0, -2.0, 0.0)
    assert ball["shape"][3] == 0.5
    assert state["colliders"][1]["shape"] == (0.0, -5.0, 0.0, 0.0, 1.0, 0.0)
    assert state["colliders"][2]["shape"] == (3.0, 0.0, 0.0, 3.0, 1.0, 0.0, 0.1)
    for particle, stored in zip(solver.get_particles(), state["particles"]):
        assert stored == (*particle.get_position(), *particle.get_old_position(), particle.get_inverse_mass())
    assert len(state["lambdas"]) == 3 and any(value != 0.0 for value in state["lambdas"])
    assert len(data) == 32 + 64 + 4 + (125 + 4 + 32) + (125 + 5 + 48) + (125 + 4 + 56) + (125 + 4) + 4 * 56 + 4 + 24


def test_save_step_load_restores_bitwise(vk, snap, tmp_path):
    solver, world = build_scene(vk, tmp_path)
    for _ in range(3):
        solver.update(world, 1 / 60)
    before = save_bytes(vk, snap, solver, world)
    positions = [(p.get_position(), p.get_old_position(), p.get_inverse_mass()) for p in solver.get_particles()]
    poses = [(c.get_position(), c.get_rotation()) for c in world.get_colliders()]
    frame, time = solver.get_frame(), solver.get_time()
    rock_vertices = world.get_colliders()[3].get_world_vertices()

    for index in range(4):
        world.move_collider(index, [0.3, 0.2, 0.1], [0.0, np.sin(0.2), 0.0, np.cos(0.2)])
    for _ in range(4):
        solver.update(world, 1 / 60)
    assert save_bytes(vk, tmp_path / "later.vornu", solver, world) != before

    assert vk.StateSerializer.load(str(snap), solver, world) is True
    assert solver.get_frame() == frame and solver.get_time() == time
    for particle, (position, old_position, inverse_mass) in zip(solver.get_particles(), positions):
        assert np.array_equal(particle.get_position(), position)
        assert np.array_equal(particle.get_old_position(), old_position)
        assert particle.get_inverse_mass() == inverse_mass
    for collider, (position, rotation) in zip(world.get_colliders(), poses):
        assert np.array_equal(collider.get_position(), position)
        assert np.array_equal(np.asarray(collider.get_rotation()), np.asarray(rotation))
    assert np.array_equal(world.get_colliders()[3].get_world_vertices(), rock_vertices)
    # Multipliers, previous poses and shapes: saving again gives the same bytes.
    assert save_bytes(vk, tmp_path / "again.vornu", solver, world) == before


def test_mesh_slot_follows_the_restored_pose(vk, snap, tmp_path):
    solver, world = build_scene(vk, tmp_path, colliders=("mesh",))
    rock = world.get_colliders()[0]
    world.move_collider(0, [1.0, 2.0, 3.0], [0.0, 0.0, np.sqrt(0.5), np.sqrt(0.5)])
    moved = np.array(rock.get_world_vertices())
    data = save_bytes(vk, snap, solver, world)
    world.move_collider(0, [0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 1.0])
    assert vk.StateSerializer.load(str(snap), solver, world) is True
    assert np.allclose(rock.get_world_vertices(), moved, atol=1e-12)
    # Restoring a mesh moves it to the stored pose, which becomes its previous pose too.
    pose = parse(save_bytes(vk, tmp_path / "again.vornu", solver, world))["colliders"][0]["pose"]
    assert pose[:7] == parse(data)["colliders"][0]["pose"][:7] and pose[7:] == pose[:7]


def test_checksum_covers_every_byte(vk, snap, tmp_path, capfd):
    solver, world = build_scene(vk, tmp_path, colliders=("sphere",))
    data = save_bytes(vk, snap, solver, world)
    for index in range(len(data)):
        corrupted = bytearray(data)
        corrupted[index] ^= 0x41
        assert load(vk, snap, bytes(corrupted), solver, world) is False
        expected = "Invalid magic number." if index < 6 else "CRC mismatch."
        assert capfd.readouterr().out == error_line(expected), index


@pytest.mark.parametrize("patch, message", [
    (lambda d: d.__setitem__(5, ord("!")), "Invalid magic number."),
    (lambda d: d.__setitem__(slice(0, 5), b"vornu"), "Invalid magic number."),
])
def test_magic(vk, snap, patch, message, capfd):
    solver, world = vk.Solver(), vk.World()
    data = bytearray(save_bytes(vk, snap, solver, world))
    patch(data)
    assert load(vk, snap, with_crc(data), solver, world) is False
    assert capfd.readouterr().out == error_line(message)


def test_version_mismatch_changes_nothing(vk, snap, tmp_path, capfd):
    solver, world = build_scene(vk, tmp_path, colliders=())
    solver.update(world, 0.25)
    data = bytearray(save_bytes(vk, snap, solver, world))
    data[6] = 3
    fresh, fresh_world = build_scene(vk, tmp_path, colliders=())
    fresh_world.set_gravity([1.0, 1.0, 1.0])
    assert load(vk, snap, with_crc(data), fresh, fresh_world) is False
    assert capfd.readouterr().out == error_line("Version mismatch")
    assert fresh.get_frame() == 0 and fresh.get_time() == 0.0
    assert list(fresh_world.get_gravity()) == [1.0, 1.0, 1.0]


def test_collider_slot_counts(vk, snap, tmp_path, capfd):
    solver, world = build_scene(vk, tmp_path, colliders=("sphere", "plane"))
    data = save_bytes(vk, snap, solver, world)

    _, one = build_scene(vk, tmp_path, colliders=("sphere",))
    assert vk.StateSerializer.load(str(snap), solver, one) is False
    assert capfd.readouterr().out == error_line("Not enough collider slots: '2' rather than '1'")

    # A world with more colliders than the file: the first ones are restored, the rest kept.
    _, three = build_scene(vk, tmp_path, colliders=("sphere", "plane", "capsule"))
    for index in range(3):
        three.move_collider(index, [7.0, 7.0, 7.0], [0.0, 0.0, 0.0, 1.0])
    assert load(vk, snap, data, solver, three) is True
    assert capfd.readouterr().out == ""
    assert [list(c.get_position()) for c in three.get_colliders()] == [
        [0.0, -2.0, 0.0], [0.0, -5.0, 0.0], [7.0, 7.0, 7.0]]


@pytest.mark.parametrize("saved, slots, kind", [
    ("sphere", "plane", "sphere"), ("plane", "capsule", "plane"),
    ("capsule", "mesh", "capsule"), ("mesh", "sphere", "mesh"),
])
def test_wrong_collider_class(vk, snap, tmp_path, capfd, saved, slots, kind):
    solver, world = build_scene(vk, tmp_path, colliders=(saved,))
    world.get_colliders()[0].set_name("saved")
    save_bytes(vk, snap, solver, world)
    _, other = build_scene(vk, tmp_path, colliders=(slots,))
    before = fingerprint(vk, tmp_path, solver, other)
    assert vk.StateSerializer.load(str(snap), solver, other) is False
    assert capfd.readouterr().out == error_line(f"Missing collider slot for {kind}.")
    assert fingerprint(vk, tmp_path, solver, other) == before
    assert other.get_colliders()[0].get_name() != "saved"


def test_unknown_collider_kind(vk, snap, tmp_path, capfd):
    solver, world = build_scene(vk, tmp_path, colliders=("mesh",))
    data = bytearray(save_bytes(vk, snap, solver, world))
    kind_offset = 100 + 112 + 4 + len("rock")
    assert data[kind_offset] == 3
    data[kind_offset] = 7
    assert load(vk, snap, with_crc(data), solver, world) is False
    assert capfd.readouterr().out == error_line("Unknown collider type in save file: 7")


def test_plane_normal_is_restored_unit_length(vk, snap, tmp_path):
    solver, world = build_scene(vk, tmp_path, colliders=("plane",))
    data = bytearray(save_bytes(vk, snap, solver, world))
    normal_offset = parse(data)["colliders"][0]["start"] + 125 + len("floor") + 24
    data[normal_offset:normal_offset + 24] = struct.pack("<3d", 0.0, 0.0, 2.0)
    assert load(vk, snap, with_crc(data), solver, world) is True
    again = parse(save_bytes(vk, snap, solver, world))
    assert again["colliders"][0]["shape"][3:] == (0.0, 0.0, 1.0)


def test_count_mismatches_change_nothing(vk, snap, tmp_path, capfd):
    solver, world = build_scene(vk, tmp_path, colliders=("sphere",))
    world.set_gravity([0.0, -1.0, 0.0])
    save_bytes(vk, snap, solver, world)

    fewer, fewer_world = vk.Solver(), vk.World()
    fewer_world.add_sphere_collider([9.0, 9.0, 9.0], 1.0, 0.9, "elsewhere")
    for i in range(3):
        fewer.add_particle(vk.Particle([0.0, float(i), 0.0]))
    before = fingerprint(vk, tmp_path, fewer, fewer_world)
    assert vk.StateSerializer.load(str(snap), fewer, fewer_world) is False
    assert capfd.readouterr().out == error_line("Particles size mismatch: '4' rather than '3'")
    assert fingerprint(vk, tmp_path, fewer, fewer_world) == before
    assert list(fewer_world.get_gravity()) == [0.0, -9.81, 0.0]
    assert fewer_world.get_colliders()[0].get_name() == "elsewhere"

    more, more_world = build_scene(vk, tmp_path, colliders=("sphere",))
    more.add_distance_constraint(0, 3, 0.0)
    more.update(more_world, 1 / 60)
    before = fingerprint(vk, tmp_path, more, more_world)
    assert vk.StateSerializer.load(str(snap), more, more_world) is False
    assert capfd.readouterr().out == error_line("Constraints size mismatch: '3' rather than '4'")
    assert fingerprint(vk, tmp_path, more, more_world) == before


def test_short_files(vk, snap, tmp_path, capfd):
    solver, world = build_scene(vk, tmp_path)
    data = save_bytes(vk, snap, solver, world)
    for length in list(range(0, 32, 7)) + [31]:
        assert load(vk, snap, data[:length], solver, world) is False
    # Cut anywhere after the header with a valid checksum: ends early, nothing logged.
    for length in range(32, len(data)):
        assert load(vk, snap, with_crc(data[:length]), solver, world) is False, length
    assert capfd.readouterr().out == ""
    # Nothing may follow the last multiplier.
    for extra in (b"\0", b"trailing"):
        assert load(vk, snap, with_crc(data + extra), solver, world) is False
        assert capfd.readouterr().out == error_line(f"Trailing bytes after the last multiplier: '{len(extra)}'")


def at_collider(index, offset):
    """Offset of a field of collider `index`'s record, counted from the record's start (the
    pose from 0, the name's bytes from 116)."""
    return lambda state: state["colliders"][index]["start"] + offset


def after_name(index, offset):
    """The same, counted from the end of the name: the kind byte at 0, the friction at 1, the
    shape data from 9."""
    return lambda state: (state["colliders"][index]["start"] + 116 +
                          len(state["colliders"][index]["name"].encode()) + offset)


def at_particle(index, field_offset):
    return lambda state: state["lambdas_offset"] - 4 - 56 * (state["count"] - index) + field_offset


NAN, INF = float("nan"), float("inf")
# (where, packed value, message): the default scene's colliders are a sphere "ball", a plane
# "floor", a capsule "pole" and a mesh "rock"; 1e-300 is a rotation of no usable length.
FIELDS = [
    (lambda s: 8, struct.pack("<i", -1), "frame: -1 is out of range (accepted: 0 or more)"),
    (lambda s: 12, struct.pack("<d", NAN), "time: nan is out of range (accepted: 0 or more)"),
    (lambda s: 40, struct.pack("<d", -INF), "gravity[1]: -inf is out of range (accepted: -1000 to 1000)"),
    (lambda s: 56, struct.pack("<d", 1e19), "wind[0]: 1e+19 is out of range (accepted: -1000 to 1000)"),
    (lambda s: 80, struct.pack("<d", -1.0), "air_density: -1 is out of range (accepted: 0 to 1000)"),
    (lambda s: 88, struct.pack("<d", -1e308), "thickness: -1e+308 is out of range (accepted: 0 to 10)"),
    (lambda s: 88, struct.pack("<d", 2.0**31), "thickness: 2147483648 is out of range (accepted: 0 to 10)"),
    (at_collider(0, 0), struct.pack("<d", 1e7),
     "colliders[0].position[0]: 10000000 is out of range (accepted: -1000000 to 1000000)"),
    (at_collider(0, 24), struct.pack("<4d", 0, 0, 0, 1e-300),
     "colliders[0].rotation: [0, 0, 0, 1e-300] is degenerate (accepted: a norm of at least 1e-09)"),
    (at_collider(1, 80), struct.pack("<4d", 0, 0, 0, 0),
     "colliders[1].previous_rotation: [0, 0, 0, 0] is degenerate (accepted: a norm of at least 1e-09)"),
    (at_collider(0, 116), b"\xff\xfe\xfd\xfc", "colliders[0].name: not valid UTF-8 text"),
    (at_collider(0, 116), b"\xed\xa0\x80l", "colliders[0].name: not valid UTF-8 text"),  # a surrogate
    (after_name(3, 1), struct.pack("<d", -0.5),
     "colliders[3].friction: -0.5 is out of range (accepted: 0 to 10)"),
    (after_name(0, 9 + 24), struct.pack("<d", 0.0),
     "colliders[0].radius: 0 is out of range (accepted: above 0 to 10000)"),
    (after_name(1, 9 + 24), struct.pack("<3d", 0, 0, 0),
     "colliders[1].normal: [0, 0, 0] is degenerate (accepted: a length of at least 1e-09)"),
    (after_name(2, 9 + 24), struct.pack("<3d", 3, 0, 0),
     "colliders[2].end: [3, 0, 0] is degenerate (accepted: ends at least 1e-09 apart, start is [3, 0, 0])"),
    (after_name(2, 9 + 48), struct.pack("<d", NAN),
     "colliders[2].radius: nan is out of range (accepted: above 0 to 10000)"),
    (at_particle(1, 8), struct.pack("<d", NAN),
     "particles[1].position[1]: nan is out of range (accepted: -1000000 to 1000000)"),
    (at_particle(2, 32), struct.pack("<d", -2e6),
     "particles[2].old_position[1]: -2000000 is out of range (accepted: -1000000 to 1000000)"),
    (at_particle(3, 48), struct.pack("<d", -1.0),
     "particles[3].inverse_mass: -1 is out of range (accepted: 0, or 1e-30 to 1e+30)"),
    (lambda s: s["lambdas_offset"] + 8, struct.pack("<d", INF),
     "multipliers[1]: inf is out of range (accepted: any finite number)"),
]


@pytest.mark.parametrize("where, value, message", FIELDS, ids=[m.split(":")[0] for _, _, m in FIELDS])
def test_a_field_out_of_range_is_refused_by_name_and_changes_nothing(vk, snap, tmp_path, capfd, where, value,
                                                                    message):
    solver, world = build_scene(vk, tmp_path)
    solver.update(world, 1 / 60)
    data = bytearray(save_bytes(vk, snap, solver, world))
    at = where(parse(data))
    data[at:at + len(value)] = value
    # Another scene state, so that a partial load would show.
    for index in range(4):
        world.move_collider(index, [0.3, 0.2, 0.1], [0.0, np.sin(0.2), 0.0, np.cos(0.2)])
    solver.update(world, 1 / 60)
    world.set_wind([4.0, 0.0, 0.0])
    before = fingerprint(vk, tmp_path, solver, world)
    assert load(vk, snap, with_crc(data), solver, world) is False
    assert capfd.readouterr().out == error_line(message)
    assert fingerprint(vk, tmp_path, solver, world) == before


@pytest.mark.parametrize("name_length, output", [
    # One byte too many: the kind is taken from the friction's first byte (0.4 -> 0x9A).
    (5, error_line("Unknown collider type in save file: 154")),
    (400, ""), (0x7FFFFFFF, ""), (0xFFFFFFFF, ""),
])
def test_name_length_beyond_the_record(vk, snap, tmp_path, capfd, name_length, output):
    solver, world = build_scene(vk, tmp_path, colliders=("capsule",))
    data = bytearray(save_bytes(vk, snap, solver, world))
    assert struct.unpack_from("<I", data, 212) == (len("pole"),)
    data[212:216] = struct.pack("<I", name_length)
    assert load(vk, snap, with_crc(data), solver, world) is False
    assert capfd.readouterr().out == output


def test_state_info(vk, snap, tmp_path):
    solver, world = build_scene(vk, tmp_path, colliders=())
    for _ in range(2):
        solver.update(world, 0.5)
    save_bytes(vk, snap, solver, world)
    info = vk.StateSerializer.get_state_info(str(snap))
    assert (info.version, info.frame, info.timestamp, info.particle_count) == (2, 2, 1.0, 4)

    snap.write_bytes(bytes(32))
    info = vk.StateSerializer.get_state_info(str(snap))
    assert (info.version, info.frame, info.timestamp, info.particle_count) == (0, 0, 0.0, 0)

    # Only the header fields are read: magic, checksum and version are not checked.
    snap.write_bytes(HEADER.pack(b"XXXXXX", 9, 0, -5, 2.5, 77, 1234, 0))
    info = vk.StateSerializer.get_state_info(str(snap))
    assert (info.version, info.frame, info.timestamp, info.particle_count) == (9, -5, 2.5, 77)
    with pytest.raises(AttributeError):
        info.frame = 3
    with pytest.raises(TypeError):
        vk.StateInfo()


def test_file_errors(vk, tmp_path, capfd):
    solver, world = vk.Solver(), vk.World()
    missing = str(tmp_path / "missing.vornu")
    with pytest.raises(RuntimeError, match=r"^File not found\.$"):
        vk.StateSerializer.load(missing, solver, world)
    with pytest.raises(RuntimeError, match=r"^File not found\.$"):
        vk.StateSerializer.get_state_info(missing)
    with pytest.raises(RuntimeError, match=r"^Invalid directory\.$"):
        vk.StateSerializer.save(str(tmp_path / "no" / "dir.vornu"), solver, world)
    assert not (tmp_path / "no").exists()
    short = tmp_path / "short.vornu"
    short.write_bytes(bytes(31))
    with pytest.raises(RuntimeError, match="^File too small$"):
        vk.StateSerializer.get_state_info(str(short))
    # A directory opens but cannot be read: not a file.
    with pytest.raises(RuntimeError, match=r"^File not found\.$"):
        vk.StateSerializer.load(str(tmp_path), solver, world)
    with pytest.raises(RuntimeError, match=r"^File not found\.$"):
        vk.StateSerializer.get_state_info(str(tmp_path))
    assert capfd.readouterr().out == ""
    with pytest.raises(TypeError):
        vk.StateSerializer()
    with pytest.raises(TypeError):
        vk.StateSerializer.save(str(tmp_path / "x"), None, world)
