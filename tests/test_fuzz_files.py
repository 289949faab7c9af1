"""Mutated scene files and snapshots, with a fixed seed: every outcome is a success, a clean
Python exception or a False result; nothing may crash the interpreter or read past a file."""
import json
import os
import random
import struct
import zlib

import numpy as np
import pytest

SEED = 7321
# The sanitizer job runs more rounds.
ROUNDS = int(os.environ.get("VORNU_FUZZ_ROUNDS", "300"))
CLEAN_ERRORS = (RuntimeError, ValueError, IndexError)
MESH = "data/meshes/sphere_low.obj"

BASE_SCENE = {
    "version": "2.0", "type": "scene", "name": "fuzz",
    "physics": {"substeps": 4, "iterations": 2, "gravity": [0, -9.81, 0], "collision": {"thickness": 0.02},
                "environment": {"wind": [1, 0, 0], "air_density": 1.2}},
    "fabrics": [
        {"name": "grid", "type": "grid", "rows": 3, "cols": 4, "spacing": 0.1, "translation": [0, 1, 0],
         "rotation": [0, 0, 0, 1], "material": {"density": 0.2, "compliance": {"structural": 1e-6}},
         "pins": {"mode": "by_height", "compliance": 0.0, "threshold": 0.05}},
        {"name": "bag", "type": "mesh", "path": MESH, "material": "denim", "scale": [1, 1.5, 1],
         "pins": {"mode": "indices", "indices": [0, 3], "compliance": 1e-6}},
    ],
    "stitches": [{"a": {"fabric": "grid", "vertex": 11}, "b": {"fabric": "bag", "vertex": 0}, "compliance": 0.0}],
    "colliders": [
        {"type": "plane", "name": "ground", "origin": [0, 0, 0], "normal": [0, 1, 0], "friction": 0.5},
        {"type": "sphere", "name": "ball", "center": [0, 0.5, 0], "radius": 0.2},
        {"type": "capsule", "name": "pole", "start": [1, 0, 0], "end": [1, 1, 0], "radius": 0.05},
        {"type": "mesh", "name": "rock", "path": MESH, "friction": 0.4, "scale": 0.5, "translation": [2, 0, 0],
         "rotation": [0, 0, 0, 1]},
    ],
}

# Values swapped in for a member: every JSON type, small numbers (a grid's size comes from
# them), numbers beyond any integer member's range, and paths that exist.
SWAPS = [None, True, False, 0, 1, -3, 2.5, 1e-9, 1e20, 2**40, -2**40, "text", "",
         "data/configs/materials/silk.json", MESH,
         [], [1, 2], [1, 2, 3], [0, 0, 0, 1], ["a", 1, 2], {}, {"mode": "by_height"}, {"compliance": {}}]


def members(node, path=()):
    """Every path into the document, containers included."""
    yield path
    items = node.items() if isinstance(node, dict) else enumerate(node) if isinstance(node, list) else ()
    for key, child in items:
        yield from members(child, path + (key,))


def swapped(document, rng):
    document = json.loads(json.dumps(document))
    path = rng.choice([p for p in members(document) if p])
    parent = document
    for key in path[:-1]:
        parent = parent[key]
    if isinstance(parent, dict) and rng.random() < 0.25:
        del parent[path[-1]]
    else:
        parent[path[-1]] = rng.choice(SWAPS)
    return json.dumps(document).encode()


def flipped(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        data[rng.randrange(len(data))] ^= rng.randint(1, 255)
    return bytes(data)


def truncated(data, rng):
    return data[:rng.randrange(len(data))]


def with_crc(data):
    if len(data) < 28:
        return data
    data = bytearray(data)
    data[24:28] = bytes(4)
    data[24:28] = struct.pack("<I", zlib.crc32(data))
    return bytes(data)


def test_mutated_scenes(vk, tmp_path, capfd):
    rng = random.Random(SEED)
    text = json.dumps(BASE_SCENE, indent=4).encode()
    path = tmp_path / "scene.json"
    outcomes = {"loaded": 0, "failed": 0}
    for round_ in range(ROUNDS):
        mutate = rng.choice([flipped, truncated, swapped, swapped])
        path.write_bytes(mutate(BASE_SCENE if mutate is swapped else text, rng))
        try:
            vk.SceneLoader.get_scene_header(str(path))
        except CLEAN_ERRORS:
            pass
        solver, world = vk.Solver(), vk.World()
        try:
            vk.SceneLoader.load_scene(str(path), solver, world)
        except CLEAN_ERRORS:
            outcomes["failed"] += 1
            continue
        outcomes["loaded"] += 1
        world.add_force(vk.GravityForce(world.get_gravity()))
        solver.update(world, 1 / 60)
    capfd.readouterr()  # the OBJ reader's own complaints about mutated paths
    assert outcomes["loaded"] > 20 and outcomes["failed"] > 20, outcomes


def test_mutated_snapshots(vk, tmp_path, capfd):
    rng = random.Random(SEED)
    scene = tmp_path / "scene.json"
    scene.write_text(json.dumps(BASE_SCENE))
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(str(scene), solver, world)
    solver.update(world, 1 / 60)
    snapshot = tmp_path / "state.vornu"
    assert vk.StateSerializer.save(str(snapshot), solver, world)
    valid = snapshot.read_bytes()

    def splice_length(data, rng):
        """A random 32-bit value written over a random place, as a hostile count or length."""
        data = bytearray(data)
        at = rng.randrange(len(data) - 4)
        data[at:at + 4] = struct.pack("<I", rng.choice([0, 1, 255, 0x7FFFFFFF, 0xFFFFFFFF, rng.getrandbits(32)]))
        return bytes(data)

    def resized(data, rng):
        at = rng.randrange(len(data))
        if rng.random() < 0.5:
            return data[:at] + bytes(rng.randint(1, 64)) + data[at:]
        return data[:at] + data[at + rng.randint(1, 64):]

    results = {True: 0, False: 0}
    for round_ in range(ROUNDS):
        data = rng.choice([flipped, truncated, splice_length, resized])(valid, rng)
        if rng.random() < 0.7:
            data = with_crc(data)  # get past the checksum to reach the record parser
        snapshot.write_bytes(data)
        result = vk.StateSerializer.load(str(snapshot), solver, world)
        assert result is True or result is False
        results[result] += 1
        try:
            info = vk.StateSerializer.get_state_info(str(snapshot))
            assert len(data) >= 32 and info.particle_count == struct.unpack_from("<I", data, 20)[0]
        except RuntimeError as error:
            assert len(data) < 32 and str(error) == "File too small"
    assert results[False] > ROUNDS // 2, results

    for line in capfd.readouterr().out.splitlines():
        assert line.startswith("[Vornu][ERROR] ") and len(line) < 300
    snapshot.write_bytes(valid)
    assert vk.StateSerializer.load(str(snapshot), solver, world) is True


# Hostile numbers written over a double of the snapshot: beyond every range, not finite, or
# of no length as a rotation or a normal.
HOSTILE_DOUBLES = [float("nan"), float("inf"), -float("inf"), 1e308, -1e308, 2.0**31, 1e19, -1.0, 0.0, 1e-300]


def test_a_refused_snapshot_changes_nothing_and_an_accepted_one_steps_finite(vk, tmp_path, capfd):
    """Refused => the scene is as it was, to the bit (frame, time, world settings, collider
    poses, names and shapes, particles, multipliers, mesh vertices). Accepted => a frame
    stepped from it under gravity stays finite. (Every accepted value is in range, but the
    drag grows with the square of a particle's speed: an old position moved 50 km from its
    position, in range, can still outrun the doubles within a frame under wind.)"""
    rng = random.Random(SEED + 1)
    scene = tmp_path / "scene.json"
    scene.write_text(json.dumps(BASE_SCENE))
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(str(scene), solver, world)
    world.add_force(vk.GravityForce(world.get_gravity()))
    for _ in range(3):
        solver.update(world, 1 / 60)
    snapshot, probe = tmp_path / "state.vornu", tmp_path / "probe.vornu"
    assert vk.StateSerializer.save(str(snapshot), solver, world)
    valid = snapshot.read_bytes()
    solver.update(world, 1 / 60)  # the scene moves on: a partial load would show

    def state():
        assert vk.StateSerializer.save(str(probe), solver, world)
        meshes = [c.get_world_vertices() for c in world.get_colliders() if isinstance(c, vk.MeshCollider)]
        return probe.read_bytes(), [np.asarray(vertices).tobytes() for vertices in meshes]

    def hostile_double(data, rng):
        data = bytearray(data)
        at = 32 + 8 * rng.randrange((len(data) - 40) // 8)
        data[at:at + 8] = struct.pack("<d", rng.choice(HOSTILE_DOUBLES))
        return bytes(data)

    def appended(data, rng):
        return data + bytes(rng.randint(1, 16))

    outcomes = {True: 0, False: 0}
    for round_ in range(ROUNDS):
        data = rng.choice([flipped, flipped, hostile_double, hostile_double, appended, truncated])(valid, rng)
        snapshot.write_bytes(with_crc(data) if rng.random() < 0.9 else data)
        before = state()
        accepted = vk.StateSerializer.load(str(snapshot), solver, world)
        outcomes[accepted] += 1
        if not accepted:
            assert state() == before, round_
            continue
        solver.update(world, 1 / 60)
        assert np.isfinite(solver.get_positions()).all(), round_
    capfd.readouterr()
    assert outcomes[True] > ROUNDS // 5 and outcomes[False] > ROUNDS // 5, outcomes
