"""Material and physics presets: exact saved text, the reading rules with their defaults,
the library's errors passing through, and the shipped preset files."""
import json
import re
from pathlib import Path

import pytest

MATERIALS = Path("data/configs/materials")
PHYSICS = Path("data/configs/physics")


def material_values(material):
    return (material.density, material.structural_compliance, material.shear_compliance,
            material.bending_compliance)


def world_values(world):
    return (list(world.get_gravity()), list(world.get_wind()), world.get_air_density(), world.get_thickness())


def test_saved_material_text(vk, tmp_path):
    path = tmp_path / "m.json"
    vk.ConfigLoader.save_material(str(path), vk.ClothMaterial(0.1, 1e-6, 2.5e-7, 0.01), "plain")
    assert path.read_text() == (
        '{\n    "compliance": {\n        "bending": 0.01,\n        "shear": 2.5e-07,\n'
        '        "structural": 1e-06\n    },\n    "density": 0.1,\n    "name": "plain",\n'
        '    "type": "material",\n    "version": "2.0"\n}')


def test_saved_physics_text(vk, tmp_path):
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(12)
    solver.set_iterations(3)
    world.set_wind([1.5, 0, -2])
    world.set_air_density(1.225)
    path = tmp_path / "p.json"
    vk.ConfigLoader.save_physics(str(path), solver, world, "Brise légère")
    assert path.read_bytes().decode("utf-8") == (
        '{\n    "collision": {\n        "thickness": 0.02\n    },\n    "environment": {\n'
        '        "air_density": 1.225,\n        "wind": [\n            1.5,\n            0.0,\n'
        '            -2.0\n        ]\n    },\n    "gravity": [\n        0.0,\n        -9.81,\n'
        '        0.0\n    ],\n    "iterations": 3,\n    "name": "Brise légère",\n    "substeps": 12,\n'
        '    "type": "physics",\n    "version": "2.0"\n}')


def test_round_trips(vk, tmp_path):
    saved = vk.ClothMaterial(0.123456789012345, 3e-9, 1.0 / 3.0, 7e-300)
    vk.ConfigLoader.save_material(str(tmp_path / "m.json"), saved, "m")
    loaded = vk.ClothMaterial(0, 0, 0, 0)
    vk.ConfigLoader.load_material(str(tmp_path / "m.json"), loaded)
    assert material_values(loaded) == material_values(saved)

    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(7)
    solver.set_iterations(5)
    world.set_gravity([0.1, -3.7, 0.2])
    world.set_wind([4.0, 0.5, -1.0])
    world.set_air_density(0.9)
    world.set_thickness(0.011)
    vk.ConfigLoader.save_physics(str(tmp_path / "p.json"), solver, world, "p")
    solver2, world2 = vk.Solver(), vk.World()
    vk.ConfigLoader.load_physics(str(tmp_path / "p.json"), solver2, world2)
    assert (solver2.get_substeps(), solver2.get_iterations()) == (7, 5)
    assert world_values(world2) == world_values(world)


@pytest.mark.parametrize("document, expected", [
    ({"compliance": {}}, (0.1, 1e-6, 1e-6, 1e-4)),
    ({"density": 2, "compliance": {"structural": 1, "shear": 2.5, "bending": 0}}, (2.0, 1.0, 2.5, 0.0)),
    ({"type": "material", "name": 5, "version": [], "compliance": {"shear": 3e-5}}, (0.1, 1e-6, 3e-5, 1e-4)),
    ({"compliance": {"density": 9.0}}, (0.1, 1e-6, 1e-6, 1e-4)),  # density belongs to the top level
])
def test_material_reading(vk, write, document, expected):
    material = vk.ClothMaterial(9, 9, 9, 9)
    vk.ConfigLoader.load_material(write(document), material)
    assert material_values(material) == expected


@pytest.mark.parametrize("document, error, message, left", [
    ({"type": "physics", "compliance": {}}, ValueError, "^The given JSON is not a material preset\\.$",
     (9, 9, 9, 9)),
    ({"type": "Material", "compliance": {}}, ValueError, "^The given JSON is not a material preset\\.$",
     (9, 9, 9, 9)),
    ({}, RuntimeError, "key 'compliance' not found", (9, 9, 9, 9)),
    ([], RuntimeError, "cannot use at\\(\\) with array", (9, 9, 9, 9)),
    ({"compliance": 5}, RuntimeError, "cannot use value\\(\\) with number", (0.1, 9, 9, 9)),
    # Fields are stored as they are read; nothing is rolled back.
    ({"density": 0.5, "compliance": {"structural": 2e-6, "shear": "stiff"}}, RuntimeError,
     "type must be number, but is string", (0.5, 2e-6, 9, 9)),
    ({"density": None, "compliance": {}}, RuntimeError, "type must be number, but is null", (9, 9, 9, 9)),
])
def test_material_errors(vk, write, document, error, message, left):
    material = vk.ClothMaterial(9, 9, 9, 9)
    with pytest.raises(error, match=message):
        vk.ConfigLoader.load_material(write(document), material)
    assert material_values(material) == left


@pytest.mark.parametrize("document, steps, world_after", [
    # Only substeps and iterations are always applied.
    ({}, (10, 2), ([5, 5, 5], [6, 6, 6], 7, 8)),
    ({"gravity": [1, 2]}, (10, 2), ([0, 0, 0], [6, 6, 6], 7, 8)),
    ({"gravity": "down"}, (10, 2), ([0, 0, 0], [6, 6, 6], 7, 8)),
    ({"gravity": [1, 2, 3, 4]}, (10, 2), ([0, 0, 0], [6, 6, 6], 7, 8)),
    ({"gravity": [0, -1, 0], "substeps": 4, "iterations": 1}, (4, 1), ([0, -1, 0], [6, 6, 6], 7, 8)),
    ({"collision": {}}, (10, 2), ([5, 5, 5], [6, 6, 6], 7, 0.02)),
    ({"collision": {"thickness": 0.5}}, (10, 2), ([5, 5, 5], [6, 6, 6], 7, 0.5)),
    ({"environment": 3}, (10, 2), ([5, 5, 5], [6, 6, 6], 7, 8)),
    ({"environment": {}}, (10, 2), ([5, 5, 5], [6, 6, 6], 7, 8)),
    ({"environment": {"wind": None}}, (10, 2), ([5, 5, 5], [0, 0, 0], 7, 8)),
    ({"environment": {"wind": [1, 0, 0], "air_density": 1.2}}, (10, 2), ([5, 5, 5], [1, 0, 0], 1.2, 8)),
    ({"type": "physics", "name": "x"}, (10, 2), ([5, 5, 5], [6, 6, 6], 7, 8)),
])
def test_physics_reading(vk, write, document, steps, world_after):
    solver, world = vk.Solver(), vk.World()
    world.set_gravity([5, 5, 5])
    world.set_wind([6, 6, 6])
    world.set_air_density(7)
    world.set_thickness(8)
    vk.ConfigLoader.load_physics(write(document), solver, world)
    assert (solver.get_substeps(), solver.get_iterations()) == steps
    assert world_values(world) == world_after


@pytest.mark.parametrize("document, error, message", [
    ({"type": "material"}, ValueError, "^The given JSON is not a physics preset\\.$"),
    ({"gravity": [0, -9.81, "z"]}, RuntimeError, "type must be number, but is string"),
    ({"collision": 0.3}, RuntimeError, "cannot use value\\(\\) with number"),
    ({"substeps": "many"}, RuntimeError, "type must be number, but is string"),
    ("[1, 2]", RuntimeError, "cannot use value\\(\\) with array"),
])
def test_physics_errors(vk, write, document, error, message):
    with pytest.raises(error, match=message):
        vk.ConfigLoader.load_physics(write(document if isinstance(document, str) else json.dumps(document)),
                                     vk.Solver(), vk.World())


@pytest.mark.parametrize("member, value, applied", [
    ("substeps", 4.0, 4),
    ("substeps", 1, 1),
    ("substeps", 10000, 10000),
    ("iterations", 0, 0),  # no constraint pass
    ("iterations", 10000.0, 10000),
    ("substeps", 0, None),
    ("substeps", 10001, None),
    ("iterations", -1, None),
    ("substeps", 2**31 - 1, None),
    ("iterations", -2**31, None),
    ("substeps", 2.5, None),
    ("substeps", 1e10, None),
    ("substeps", 1e20, None),
    ("iterations", 2**32 + 3, None),  # would wrap to 3
    ("iterations", 2**64 - 1, None),
    ("iterations", -2**31 - 1, None),
    ("substeps", True, None),
])
def test_integer_members_are_range_checked(vk, write, member, value, applied):
    solver = vk.Solver()
    other = "iterations" if member == "substeps" else "substeps"
    path = write(json.dumps({other: 3, member: value}))
    if applied is None:
        accepted = "1 to 10000" if member == "substeps" else "0 to 10000"
        shown = json.dumps(value) if isinstance(value, bool) else f"{value:.17g}"
        with pytest.raises(ValueError) as refused:
            vk.ConfigLoader.load_physics(path, solver, vk.World())
        assert str(refused.value) == f"{path}: {member}: {shown} is out of range (accepted: whole numbers from {accepted})"
    else:
        vk.ConfigLoader.load_physics(path, solver, vk.World())
        assert getattr(solver, f"get_{member}")() == applied
    if member == "iterations":  # read after the substeps, which stay applied
        assert solver.get_substeps() == 3


def test_file_errors(vk, write, tmp_path):
    material, solver, world = vk.ClothMaterial(1, 1, 1, 1), vk.Solver(), vk.World()
    missing = str(tmp_path / "missing.json")
    with pytest.raises(RuntimeError, match="^Could not open file: " + missing + "$"):
        vk.ConfigLoader.load_material(missing, material)
    with pytest.raises(RuntimeError, match="^Could not open file: " + missing + "$"):
        vk.ConfigLoader.load_physics(missing, solver, world)
    nowhere = str(tmp_path / "no" / "such" / "dir.json")
    with pytest.raises(RuntimeError, match="^Could not open file: " + nowhere + "$"):
        vk.ConfigLoader.save_material(nowhere, material, "m")
    with pytest.raises(RuntimeError, match="^Could not open file: " + nowhere + "$"):
        vk.ConfigLoader.save_physics(nowhere, solver, world, "p")
    assert not (tmp_path / "no").exists()
    with pytest.raises(RuntimeError, match="^Could not open file: " + str(tmp_path) + "$"):
        vk.ConfigLoader.load_material(str(tmp_path), material)

    for text in ["{", "{} x", "", "{\"compliance\": {}, // note\n}"]:
        path = write(text)
        with pytest.raises(RuntimeError) as caught:
            vk.ConfigLoader.load_material(path, material)
        assert str(caught.value).startswith(f"Invalid JSON in {path}: [json.exception.parse_error.101] parse error")
    assert material_values(material) == (1, 1, 1, 1)


def test_invalid_utf8_name_leaves_an_empty_file(vk, tmp_path):
    path = tmp_path / "m.json"
    path.write_text("old")
    with pytest.raises(RuntimeError, match="invalid UTF-8 byte"):
        vk.ConfigLoader.save_material(str(path), vk.ClothMaterial(1, 1, 1, 1), b"\xff\xfe")
    assert path.read_bytes() == b""


def test_static_only(vk):
    with pytest.raises(TypeError):
        vk.ConfigLoader()
    with pytest.raises(TypeError):
        vk.ConfigLoader.load_material("data/configs/materials/silk.json", None)


def test_shipped_materials(vk):
    names = sorted(path.stem for path in MATERIALS.glob("*.json"))
    assert names == ["chiffon", "cotton", "denim", "leather", "silk"]
    loaded = {}
    for name in names:
        material = vk.ClothMaterial(0, 0, 0, 0)
        vk.ConfigLoader.load_material(str(MATERIALS / f"{name}.json"), material)
        assert material.model == "physical"
        loaded[name] = (material.density, material.stretch_stiffness, material.shear_stiffness,
                        material.bending_rigidity)
        assert json.loads((MATERIALS / f"{name}.json").read_text())["name"] == name
    assert 0.05 <= loaded["silk"][0] <= 0.08
    # From the limpest to the stiffest: heavier, and stiffer in every mode.
    order = ["chiffon", "silk", "cotton", "denim", "leather"]
    for lighter, heavier in zip(order, order[1:]):
        assert all(a < b for a, b in zip(loaded[lighter], loaded[heavier]))
    # Bending lengths (B / (w g))^(1/3) from about 1 cm for chiffon to 5 cm or more for leather,
    # each fabric visibly apart from the next.
    lengths = [(loaded[name][3] / (loaded[name][0] * 9.81)) ** (1 / 3) for name in order]
    assert 0.01 <= lengths[0] < 0.015 and lengths[-1] >= 0.05
    assert all(b > 1.2 * a for a, b in zip(lengths, lengths[1:]))


def test_shipped_physics(vk):
    paths = sorted(PHYSICS.glob("*.json"))
    assert paths
    for path in paths:
        solver, world = vk.Solver(), vk.World()
        vk.ConfigLoader.load_physics(str(path), solver, world)
        assert solver.get_substeps() > 0 and solver.get_iterations() > 0
        assert world.get_gravity()[1] < 0 and world.get_thickness() > 0


def test_the_solver_key_names_the_method(vk, write, tmp_path):
    solver, world = vk.Solver(), vk.World()
    vk.ConfigLoader.load_physics(write({"solver": "xpbd", "substeps": 4}), solver, world)
    assert (solver.get_method(), solver.get_substeps()) == ("xpbd", 4)
    # The default method is not written, so files keep their bytes (test_saved_physics_text).
    vk.ConfigLoader.save_physics(str(tmp_path / "p.json"), solver, world, "p")
    assert "solver" not in json.loads((tmp_path / "p.json").read_text())


@pytest.mark.parametrize("member, problem", [
    ("foo", 'unknown solver "foo" (known: xpbd, implicit)'),
    ("XPBD", 'unknown solver "XPBD" (known: xpbd, implicit)'),
    (3, "must be the name of a solver (known: xpbd, implicit), got 3"),
])
def test_an_unknown_solver_is_refused_naming_the_file_and_key(vk, write, member, problem):
    preset = write({"solver": member, "substeps": 4, "gravity": [0, -1, 0]}, name="physics.json")
    scene = write({"type": "scene", "physics": {"solver": member}, "fabrics": []}, name="scene.json")
    for load, message in ((vk.ConfigLoader.load_physics, f"{preset}: solver: {problem}"),
                          (vk.SceneLoader.load_scene, f"{scene}: physics.solver: {problem}")):
        solver, world = vk.Solver(), vk.World()
        with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
            load(preset if load is vk.ConfigLoader.load_physics else scene, solver, world)
        # Refused before anything was applied.
        assert solver.get_substeps() == 15 and list(world.get_gravity()) == [0, -9.81, 0]
