"""Scene files: the header summary, building a scene into a world and solver with every
default and error of the format, writing it back, and the shipped scenes."""
import gc
import json
import math
import re
import struct
from pathlib import Path

import numpy as np
import pytest

SCENES = sorted(Path("data/scenes").glob("*.json"))
SILK = "data/configs/materials/silk.json"
MESH = "data/meshes/sphere_low.obj"


def single(value):
    """The value as the engine stores it in single precision."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def scene(**members):
    document = {"type": "scene", "fabrics": []}
    document.update(members)
    return document


@pytest.fixture
def exported(vk, tmp_path):
    """Writes the world back as a scene and returns the parsed document."""
    def exported(solver, world):
        path = tmp_path / "exported.json"
        vk.SceneExporter.save_scene(str(path), "exported", solver, world)
        return json.loads(path.read_text())
    return exported


def load(vk, path):
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(path, solver, world)
    return solver, world


def material_values(material):
    return (material.density, material.structural_compliance, material.shear_compliance,
            material.bending_compliance)


def preset_values(vk, path):
    material = vk.ClothMaterial(0, 0, 0, 0)
    vk.ConfigLoader.load_material(path, material)
    return material_values(material)


# ---------------------------------------------------------------- header

def test_header_defaults(vk, write):
    header = vk.SceneLoader.get_scene_header(write(scene(fabrics=[{}], colliders=[{}])))
    assert (header.version, header.name, header.physics_preset) == (1.0, "Untitled Scene", "default")
    fabric = header.fabrics[0]
    assert (fabric.name, fabric.type, fabric.rows, fabric.cols, fabric.spacing, fabric.source, fabric.material,
            fabric.pin_mode) == ("cloth", "grid", 0, 0, 0.0, "", "default_material", "none")
    collider = header.colliders[0]
    assert (collider.name, collider.type, collider.summary) == ("unknown", "unknown", "")
    assert vk.SceneLoader.get_scene_header(write(scene())).colliders == []


@pytest.mark.parametrize("fabric, expected", [
    ({"name": "flag", "rows": 20, "cols": 30, "spacing": 0.05},
     dict(name="flag", type="grid", rows=20, cols=30, spacing=single(0.05), source="")),
    ({"type": "mesh", "path": MESH, "rows": 5}, dict(type="mesh", rows=0, source="sphere_low")),
    ({"type": "mesh"}, dict(source="unknown")),
    ({"type": "mesh", "path": "C:\\assets\\flag.v2.obj"}, dict(source="flag.v2")),
    ({"type": "cloth", "rows": 3}, dict(type="cloth", rows=0, source="")),
    ({"material": "presets/denim.json"}, dict(material="denim")),
    ({"material": {"compliance": {}}}, dict(material="custom_material")),
    ({"material": 3}, dict(material="custom_material")),
    ({"pins": {"mode": "TOP_CORNERS"}}, dict(pin_mode="TOP_CORNERS")),
    ({"pins": {}}, dict(pin_mode="none")),
    ({"translation": [1, 2], "rotation": [0, 0, 0, 1, 9]}, dict(name="cloth")),
])
def test_header_fabric(vk, write, fabric, expected):
    info = vk.SceneLoader.get_scene_header(write(scene(fabrics=[fabric]))).fabrics[0]
    assert {key: getattr(info, key) for key in expected} == expected


@pytest.mark.parametrize("members, version, preset", [
    ({"version": 2}, 2.0, "default"),
    ({"version": 0.1}, single(0.1), "default"),
    ({"version": "2.5", "physics": "data/configs/physics/windy.json"}, 2.5, "data/configs/physics/windy.json"),
    ({"version": "3 beta", "physics": {}}, 3.0, "custom"),
    ({"physics": 5}, 1.0, "custom"),
])
def test_header_version_and_physics(vk, write, members, version, preset):
    header = vk.SceneLoader.get_scene_header(write(scene(**members)))
    assert (header.version, header.physics_preset) == (version, preset)


@pytest.mark.parametrize("collider, summary", [
    ({"type": "sphere", "center": [0, 1.5, 0], "radius": 0.25}, "center: (0.00, 1.50, 0.00)  radius: 0.25"),
    ({"type": "sphere"}, "center: (0.00, 0.00, 0.00)  radius: 0.00"),
    ({"type": "plane", "origin": [1, -2.005, 3.14159]}, "origin: (1.00, -2.00, 3.14)  normal: (0.00, 1.00, 0.00)"),
    ({"type": "capsule"}, "start: (0.00, 0.00, 0.00)  end: (0.00, 4.00, 0.00)  radius: 0.00"),
    ({"type": "capsule", "start": [0, 1, 0], "end": [0, 2, 0], "radius": 12345.678},
     "start: (0.00, 1.00, 0.00)  end: (0.00, 2.00, 0.00)  radius: 12345.68"),
    ({"type": "mesh", "path": "meshes/rock 1.obj", "radius": 2}, "path: meshes/rock 1.obj"),
    ({"type": "mesh"}, "path: "),
    ({"type": "cone", "radius": 1}, ""),
])
def test_header_collider_summary(vk, write, collider, summary):
    info = vk.SceneLoader.get_scene_header(write(scene(colliders=[dict(name="c", **collider)]))).colliders[0]
    assert (info.name, info.type, info.summary) == ("c", collider["type"], summary)


@pytest.mark.parametrize("members, error, message", [
    ({"version": "beta"}, ValueError, "stof"),
    ({"version": None}, RuntimeError, "type must be number, but is null"),
    ({"version": True}, RuntimeError, "type must be number, but is boolean"),
    ({"colliders": [{"type": "plane", "normal": [0, 1]}]}, RuntimeError, "type must be number, but is null"),
    ({"fabrics": [{"rotation": [0, 0, 1]}]}, RuntimeError, "type must be number, but is null"),
    ({"fabrics": [{"rotation": "none"}]}, RuntimeError, "cannot use operator\\[\\] with a numeric argument"),
    ({"fabrics": [{"name": 7}]}, RuntimeError, "type must be string, but is number"),
])
def test_header_only_errors(vk, write, members, error, message):
    path = write(scene(**members))
    with pytest.raises(error, match=message):
        vk.SceneLoader.get_scene_header(path)


def test_records_are_read_only_values(vk, write):
    path = write(scene(fabrics=[{"name": "flag"}], colliders=[{"name": "ball", "type": "sphere"}]))
    header = vk.SceneLoader.get_scene_header(path)
    for record, attribute in [(header, "name"), (header, "fabrics"), (header.fabrics[0], "name"),
                              (header.colliders[0], "summary")]:
        with pytest.raises(AttributeError):
            setattr(record, attribute, getattr(record, attribute))
    for record in (vk.SceneHeader, vk.FabricInfo, vk.ColliderInfo, vk.StateInfo, vk.SceneLoader, vk.SceneExporter):
        with pytest.raises(TypeError):
            record()
    assert header.fabrics is not header.fabrics
    # Elements of a list attribute keep their parent record alive.
    fabrics = vk.SceneLoader.get_scene_header(path).fabrics
    colliders = vk.SceneLoader.get_scene_header(path).colliders
    gc.collect()
    assert (fabrics[0].name, colliders[0].name) == ("flag", "ball")


# ---------------------------------------------------------------- errors of both operations

@pytest.mark.parametrize("content, error, message", [
    ("{", RuntimeError, r"^Invalid JSON in {path}: \[json\.exception\.parse_error\.101\] parse error at line 1"),
    ('{"type": "scene", "fabrics": []} []', RuntimeError, r"^Invalid JSON in {path}: .*expected end of input"),
    ({"fabrics": []}, ValueError, r"^The given JSON is not a valid scene\.$"),
    ({"type": "Scene", "fabrics": []}, ValueError, r"^The given JSON is not a valid scene\.$"),
    ("null", ValueError, r"^The given JSON is not a valid scene\.$"),
    ("[]", RuntimeError, r"cannot use operator\[\] with a string argument with array"),
    ({"type": "scene"}, RuntimeError, r"key 'fabrics' not found"),
])
def test_opening_errors(vk, write, content, error, message):
    path = write(content)
    for call in (lambda: vk.SceneLoader.get_scene_header(path), lambda: load(vk, path)):
        with pytest.raises(error, match=message.format(path=path)):
            call()


def test_missing_scene_file(vk, tmp_path):
    path = str(tmp_path / "nowhere.json")
    with pytest.raises(RuntimeError, match=f"^Could not open file: {path}$"):
        vk.SceneLoader.get_scene_header(path)
    with pytest.raises(RuntimeError, match=f"^Could not open file: {path}$"):
        load(vk, path)


# ---------------------------------------------------------------- building

def test_grid_fabric_defaults(vk, write, exported):
    solver, world = load(vk, write(scene(fabrics=[{"type": "grid"}])))
    (cloth,) = world.get_cloths()
    assert cloth.get_name() == "default"
    assert len(cloth.get_particle_indices()) == 100 and len(solver.get_particles()) == 100
    assert material_values(cloth.get_material()) == preset_values(vk, SILK)
    assert list(solver.get_particles()[11].get_position()) == pytest.approx([0.1, 0.1, 0.0], abs=1e-15)
    pin = cloth.get_pin()
    assert (pin.get_pin_mode(), pin.get_compliance(), pin.get_threshold()) == (vk.PinMode.NONE, 0.0, 0.1)
    fabric = exported(solver, world)["fabrics"][0]
    assert (fabric["rows"], fabric["cols"], fabric["spacing"]) == (10, 10, 0.1)


@pytest.mark.parametrize("material, expected", [
    (3, (0.1, 1e-6, 1e-6, 0.01)),
    ([0.5], (0.1, 1e-6, 1e-6, 0.01)),
    ({"density": 0.3, "compliance": {"bending": 0.5}}, (0.3, 1e-6, 1e-6, 0.5)),
    ("data/configs/materials/denim.json", "data/configs/materials/denim.json"),
])
def test_fabric_material(vk, write, material, expected):
    _, world = load(vk, write(scene(fabrics=[{"rows": 2, "cols": 2, "material": material}])))
    if isinstance(expected, str):
        expected = preset_values(vk, expected)
    assert material_values(world.get_cloths()[0].get_material()) == expected


def test_fabric_placement(vk, write):
    s = math.sqrt(0.5)
    fabrics = [{"rows": 2, "cols": 2, "spacing": 1.0, "translation": [1, 2, 3], "rotation": [0, 0, s, s, 7]},
               {"rows": 1, "cols": 2, "spacing": 1.0, "translation": [1, 2]}]
    solver, _ = load(vk, write(scene(fabrics=fabrics)))
    positions = [p.get_position() for p in solver.get_particles()]
    assert positions[1] == pytest.approx([1.0, 3.0, 3.0])  # row 0, column 1 turned a quarter about z
    assert list(positions[5]) == [1.0, 0.0, 0.0]  # a two-number translation reads as zero


@pytest.mark.parametrize("pins, expected", [
    ({"mode": "by_height", "compliance": 1e-4, "threshold": 0.3}, ("BY_HEIGHT", 1e-4, 0.3)),
    ({"mode": "top_corners"}, ("TOP_CORNERS", 0.0, 0.1)),
    ({"mode": "TOP_CORNERS", "compliance": 5.0}, ("NONE", 0.0, 0.1)),
    ({}, ("NONE", 0.0, 0.1)),
])
def test_fabric_pins(vk, write, pins, expected):
    _, world = load(vk, write(scene(fabrics=[{"rows": 2, "cols": 2, "pins": pins}])))
    pin = world.get_cloths()[0].get_pin()
    assert (pin.get_pin_mode(), pin.get_compliance(), pin.get_threshold()) == (
        getattr(vk.PinMode, expected[0]), expected[1], expected[2])


def test_mesh_fabric_and_other_kinds(vk, write):
    fabrics = [{"name": "ball", "type": "mesh", "path": MESH, "translation": [0, 2, 0]},
               {"name": "odd", "type": "cloth", "rows": 4}]
    solver, world = load(vk, write(scene(fabrics=fabrics)))
    ball, odd = world.get_cloths()
    assert len(ball.get_particle_indices()) == 162 and ball.is_closed()
    assert min(p.get_position()[1] for p in solver.get_particles()) > 1.0
    assert (odd.get_name(), odd.get_particle_indices()) == ("odd", [])


def test_colliders_with_defaults(vk, write, exported):
    colliders = [{}, {"type": "capsule"}, {"type": "sphere", "name": "ball"},
                 {"type": "plane", "normal": [0, 2, 0]}, {"type": "mesh", "path": MESH, "friction": 0.7}]
    solver, world = load(vk, write(scene(colliders=colliders)))
    assert [type(c).__name__ for c in world.get_colliders()] == [
        "PlaneCollider", "CapsuleCollider", "SphereCollider", "PlaneCollider", "MeshCollider"]
    zero = [0.0, 0.0, 0.0]
    assert exported(solver, world)["colliders"] == [
        {"type": "plane", "origin": zero, "normal": [0.0, 1.0, 0.0], "friction": 0.2, "name": ""},
        {"type": "capsule", "start": zero, "end": [0.0, 4.0, 0.0], "radius": 1.0, "friction": 0.2, "name": ""},
        {"type": "sphere", "center": zero, "radius": 1.0, "friction": 0.2, "name": "ball"},
        {"type": "plane", "origin": zero, "normal": [0.0, 1.0, 0.0], "friction": 0.2, "name": ""},
        {"type": "mesh", "path": MESH, "friction": 0.7, "name": ""},
    ]


@pytest.mark.parametrize("physics, steps, gravity", [
    ("data/configs/physics/windy.json", (20, 4), [0.0, -9.81, 0.0]),
    ({"substeps": 3, "gravity": [0, -1, 0]}, (3, 2), [0.0, -1.0, 0.0]),
    (7, (15, 2), [0.0, -9.81, 0.0]),
])
def test_scene_physics(vk, write, physics, steps, gravity):
    solver, world = load(vk, write(scene(physics=physics)))
    assert (solver.get_substeps(), solver.get_iterations()) == steps
    assert list(world.get_gravity()) == gravity


def test_loading_adds_and_is_not_atomic(vk, write):
    solver, world = vk.Solver(), vk.World()
    world.add_sphere_collider([0, 0, 0], 1.0, 0.1, "already there")
    path = write(scene(physics={"substeps": 4},
                       fabrics=[{"name": "first", "rows": 2, "cols": 2}, {"name": "second", "type": "mesh",
                                                                          "path": "nowhere.obj"}],
                       colliders=[{"type": "sphere"}]))
    with pytest.raises(RuntimeError, match="^SceneLoader: could not load OBJ: nowhere.obj$"):
        vk.SceneLoader.load_scene(path, solver, world)
    assert solver.get_substeps() == 4
    assert [c.get_name() for c in world.get_cloths()] == ["first"]
    assert len(world.get_colliders()) == 1

    path = write(scene(colliders=[{"type": "sphere", "name": "a"}, {"type": "cone"}, {"type": "plane"}]))
    with pytest.raises(ValueError, match="^Unknown collider cone$"):
        vk.SceneLoader.load_scene(path, solver, world)
    assert [c.get_name() for c in world.get_colliders()] == ["already there", "a"]

    path = write(scene(fabrics=[{"rows": 3, "cols": 3, "material": "missing.json"}]))
    with pytest.raises(RuntimeError, match="^Could not open file: missing.json$"):
        vk.SceneLoader.load_scene(path, solver, world)
    assert len(world.get_cloths()) == 1 and len(solver.get_particles()) == 4


def test_default_material_is_found_from_any_folder(vk, tmp_path, monkeypatch):
    shipped = json.loads(Path(SILK).read_text())["density"]
    monkeypatch.chdir(tmp_path)
    Path("scene.json").write_text(json.dumps(scene(fabrics=[{"rows": 2, "cols": 2}])))
    _, world = load(vk, "scene.json")
    assert world.get_cloths()[0].get_material().density == shipped
    # A copy found from the working folder comes before the bundled one.
    Path(SILK).parent.mkdir(parents=True)
    Path(SILK).write_text(json.dumps({"density": 0.75, "compliance": {}}))
    _, world = load(vk, "scene.json")
    assert world.get_cloths()[0].get_material().density == 0.75


def test_grid_beyond_the_index_range_is_refused(vk, write):
    solver, world = vk.Solver(), vk.World()
    path = write(scene(fabrics=[{"rows": 100000, "cols": 100000}]))
    with pytest.raises(ValueError, match="100000 x 100000 particles exceeds the particle index range"):
        vk.SceneLoader.load_scene(path, solver, world)
    assert solver.get_particles() == [] and world.get_cloths() == []
    # Zero or negative sizes build an empty cloth, as the builder does.
    vk.SceneLoader.load_scene(write(scene(fabrics=[{"rows": -5, "cols": 100000}])), solver, world)
    assert world.get_cloths()[0].get_particle_indices() == []


@pytest.mark.parametrize("value", [2.5, 1e20, 2**32 + 10, -2**40, False])
def test_grid_size_must_be_a_32_bit_whole_number(vk, write, value):
    path = write(scene(fabrics=[{"rows": 4, "cols": value}]))
    shown = json.dumps(value) if isinstance(value, bool) else f"{value:.17g}"
    message = (f"^{re.escape(path)}: fabrics\\[0\\]\\.cols: {re.escape(shown)} is out of range "
               r"\(accepted: whole numbers from -2147483648 to 2147483647\)$")
    with pytest.raises(ValueError, match=message):
        vk.SceneLoader.get_scene_header(path)
    solver, world = vk.Solver(), vk.World()
    with pytest.raises(ValueError, match=message):
        vk.SceneLoader.load_scene(path, solver, world)
    assert solver.get_particles() == [] and world.get_cloths() == []


def test_wrongly_typed_members_pass_the_library_error(vk, write):
    for fabric, message in [({"rows": "ten"}, "type must be number, but is string"),
                            ({"pins": {"mode": 1}}, "type must be string, but is number"),
                            ({"pins": 1}, "cannot use value\\(\\) with number"),
                            ({"rotation": [0, 0, 0]}, "type must be number, but is null")]:
        with pytest.raises(RuntimeError, match=message):
            load(vk, write(scene(fabrics=[fabric])))
    with pytest.raises(RuntimeError, match="type must be number, but is string"):
        load(vk, write(scene(colliders=[{"type": "sphere", "radius": "big"}])))


# ---------------------------------------------------------------- writing

EMPTY_SCENE_TEXT = """{
    "colliders": [],
    "fabrics": [],
    "name": "empty",
    "physics": {
        "collision": {
            "thickness": 0.02
        },
        "environment": {
            "air_density": 0.1,
            "wind": [
                0.0,
                0.0,
                0.0
            ]
        },
        "gravity": [
            0.0,
            -9.81,
            0.0
        ],
        "iterations": 2,
        "substeps": 15
    },
    "type": "scene",
    "version": "2.0"
}"""


def test_empty_world_text_and_reload(vk, tmp_path):
    path = tmp_path / "empty.json"
    vk.SceneExporter.save_scene(str(path), "empty", vk.Solver(), vk.World())
    assert path.read_text() == EMPTY_SCENE_TEXT
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(3)
    world.set_thickness(0.5)
    vk.SceneLoader.load_scene(str(path), solver, world)
    assert (solver.get_substeps(), world.get_thickness(), world.get_cloths(), world.get_colliders()) == (
        15, 0.02, [], [])
    assert vk.SceneLoader.get_scene_header(str(path)).version == 2.0


def test_grid_cloth_text(vk, tmp_path):
    solver, world = vk.Solver(), vk.World()
    cloth = vk.Cloth("flag", vk.ClothMaterial(0.2, 1e-6, 2e-6, 0.01))
    vk.ClothMesh().init_grid(20, 30, 0.05, cloth, solver, [1.0, 2.0, 3.0], [0.0, 0.0, 0.0, 1.0])
    cloth.set_pin(vk.Pin(vk.PinMode.BY_HEIGHT, 0.0, 0.1))
    world.add_cloth(cloth)
    world.add_sphere_collider([0, 1.5, 0], 0.25, 0.3, "ball")
    path = tmp_path / "flag.json"
    vk.SceneExporter.save_scene(str(path), "flag", solver, world)
    text = path.read_text()
    assert text.startswith('{\n    "colliders": [\n        {\n            "center": [\n                0.0,\n'
                           '                1.5,\n                0.0\n            ],\n'
                           '            "friction": 0.3,\n            "name": "ball",\n            "radius": 0.25,\n'
                           '            "type": "sphere"\n        }\n    ],\n    "fabrics": [\n        {\n'
                           '            "cols": 30,\n            "material": {\n                "compliance": {\n'
                           '                    "bending": 0.01,\n                    "shear": 2e-06,\n'
                           '                    "structural": 1e-06\n                },\n'
                           '                "density": 0.2\n            },\n            "name": "flag",\n'
                           '            "pins": {\n                "compliance": 0.0,\n'
                           '                "mode": "by_height",\n                "threshold": 0.1\n            },\n'
                           '            "rotation": [\n                0.0,\n                0.0,\n'
                           '                0.0,\n                1.0\n            ],\n            "rows": 20,\n'
                           '            "spacing": 0.05,\n            "translation": [\n                1.0,\n'
                           '                2.0,\n                3.0\n            ],\n            "type": "grid"\n'
                           '        }\n    ],\n    "name": "flag",\n')
    assert "path" not in json.loads(text)["fabrics"][0]

    again_solver, again_world = load(vk, str(path))
    assert [list(p.get_position()) for p in again_solver.get_particles()] == [
        list(p.get_position()) for p in solver.get_particles()]


def build_everything(vk):
    """A world with every kind of fabric, pin and collider, built from Python."""
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(9)
    world.set_wind([1.0, 0.0, 0.5])
    mesh = vk.ClothMesh()
    flag = vk.Cloth("flag", vk.ClothMaterial(0.15, 1e-6, 2e-6, 0.005))
    mesh.init_grid(4, 5, 0.1, flag, solver, [0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0])
    flag.set_pin(vk.Pin(vk.PinMode.TOP_CORNERS, 1e-5, 0.2))
    ok, positions, indices = vk.OBJLoader.load(MESH)
    assert ok
    ball = vk.Cloth("ballon", vk.ClothMaterial(0.05, 3e-6, 1e-6, 0.02))
    mesh.build_from_mesh(positions, indices, ball, solver, MESH, [0.0, 3.0, 0.0], [0.0, 0.6, 0.0, 0.8])
    ball.set_pin(vk.Pin(vk.PinMode.BY_HEIGHT, 0.0, 0.05))
    for cloth in (flag, ball):
        world.add_cloth(cloth)
    world.add_plane_collider([0, 0, 0], [0, 2, 0], 0.5, "ground")
    world.add_sphere_collider([0, 0.5, 0], 0.3, 0.3, "ball")
    world.add_capsule_collider([1, 0, 0], [1, 1, 0], 0.1, 0.4, "pole")
    world.add_mesh_collider(MESH, 0.6, "rock")
    return solver, world


@pytest.mark.parametrize("source", ["built"] + [str(path) for path in SCENES])
def test_round_trip_gives_the_same_text(vk, tmp_path, source):
    solver, world = build_everything(vk) if source == "built" else load(vk, source)
    first, second = tmp_path / "first.json", tmp_path / "second.json"
    vk.SceneExporter.save_scene(str(first), "round trip", solver, world)
    vk.SceneExporter.save_scene(str(second), "round trip", *load(vk, str(first)))
    assert second.read_text() == first.read_text()


def test_unbuilt_cloth_is_written_as_a_mesh_without_path(vk, tmp_path, exported):
    solver, world = vk.Solver(), vk.World()
    world.add_cloth(vk.Cloth("raw", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)))
    fabric = exported(solver, world)["fabrics"][0]
    assert (fabric["type"], fabric["path"], "rows" in fabric, "pins" in fabric) == ("mesh", "", False, False)
    with pytest.raises(RuntimeError, match="^SceneLoader: could not load OBJ: $"):
        load(vk, str(tmp_path / "exported.json"))


def test_save_errors(vk, tmp_path):
    nowhere = str(tmp_path / "no" / "scene.json")
    with pytest.raises(RuntimeError, match=f"^Could not open file: {nowhere}$"):
        vk.SceneExporter.save_scene(nowhere, "x", vk.Solver(), vk.World())
    assert not (tmp_path / "no").exists()

    solver, world = vk.Solver(), vk.World()
    world.add_cloth(vk.Cloth(b"caf\xe9", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)))
    path = tmp_path / "scene.json"
    path.write_text("previous")
    with pytest.raises(RuntimeError, match=r"type_error\.316\] incomplete UTF-8 string"):
        vk.SceneExporter.save_scene(str(path), "x", solver, world)
    assert path.read_bytes() == b""
    with pytest.raises(TypeError):
        vk.SceneExporter.save_scene(str(path), "x", None, world)


# ---------------------------------------------------------------- shipped scenes

@pytest.mark.parametrize("path", [str(path) for path in SCENES], ids=[path.stem for path in SCENES])
def test_shipped_scene_loads_and_steps(vk, path):
    header = vk.SceneLoader.get_scene_header(path)
    assert header.fabrics and header.name != "Untitled Scene"
    solver, world = load(vk, path)
    assert len(world.get_cloths()) == len(header.fabrics)
    assert len(world.get_colliders()) == len(header.colliders)
    world.add_force(vk.GravityForce(world.get_gravity()))
    for _ in range(3):
        solver.update(world, 1 / 60)
    positions = np.array([p.get_position() for p in solver.get_particles()])
    assert positions.size and np.isfinite(positions).all()


def test_shipped_scenes_use_the_physical_fabric_model(vk):
    for path in SCENES:
        _, world = load(vk, str(path))
        assert all(cloth.get_material().model == "physical" for cloth in world.get_cloths()), path


def test_shipped_scenes_cover_the_format(vk):
    documents = [json.loads(path.read_text()) for path in SCENES]
    fabrics = [fabric for document in documents for fabric in document["fabrics"]]
    colliders = [collider for document in documents for collider in document.get("colliders", [])]
    assert {"flag_in_wind", "drape_sphere"} <= {path.stem for path in SCENES}
    assert {fabric.get("type", "grid") for fabric in fabrics} == {"grid", "mesh"}
    assert {fabric["pins"]["mode"] for fabric in fabrics if "pins" in fabric} == {
        "top_corners", "by_height", "left_edge"}
    assert {collider["type"] for collider in colliders} == {"plane", "sphere", "capsule", "mesh"}
    for collider_or_fabric in colliders + fabrics:
        if "path" in collider_or_fabric:
            assert Path(collider_or_fabric["path"]).is_file()
