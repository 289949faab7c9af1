"""Scene files for garments: stitches, pins by vertex index or group, placed and scaled meshes
and materials named by preset, through the engine's loader and exporter, the host's pinning,
and `vornukit validate`, which refuses what the loader refuses."""
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import vornukit
import vornukit.__main__ as cli

GARMENT = "data/scenes/garment_on_torso.json"
PRESETS = "chiffon, cotton, denim, leather, silk"

# Six vertices in two rows. Faces before any name belong to no group; "o" and "g" both name
# one; a "g" with two names is one group; a name that comes back adds its faces.
PANEL_OBJ = """v 0 0 0
v 1 0 0
v 2 0 0
v 0 1 0
v 1 1 0
v 2 1 0
f 1 2 5
o sheet
f 1 5 4
g left side
f 2 3 6
g hem
f 2 6 5
g left side
f 1 2 4
"""
PANEL_GROUPS = {"sheet": [0, 3, 4], "left side": [0, 1, 2, 3, 5], "hem": [1, 4, 5]}
MATERIAL = {"density": 0.1, "compliance": {"structural": 1e-6}}
SEAM = {"a": {"fabric": "front", "vertex": 0}, "b": {"fabric": "back", "vertex": 0}}


def garment(**members):
    """Two 3 x 4 grids, front and back, and the panel mesh beside them; 12 + 12 + 6 particles."""
    document = {"type": "scene", "fabrics": [
        {"name": "front", "rows": 3, "cols": 4, "spacing": 0.1, "material": MATERIAL},
        {"name": "back", "rows": 3, "cols": 4, "spacing": 0.1, "material": MATERIAL, "translation": [0, 0, -0.1]},
        {"name": "panel", "type": "mesh", "path": "panel.obj", "material": MATERIAL,
         "translation": [0, 0, 0.3], "scale": 0.1}]}
    document.update(members)
    return document


def changed(document, where, value):
    """The document with the member at `where` (keys and indices) set to `value`."""
    document = json.loads(json.dumps(document))
    node = document
    for key in where[:-1]:
        node = node[key]
    node[where[-1]] = value
    return document


@pytest.fixture
def scene_file(tmp_path):
    (tmp_path / "panel.obj").write_text(PANEL_OBJ)

    def write(document):
        path = tmp_path / "shirt.json"
        path.write_text(json.dumps(document))
        return str(path)
    return write


def load(vk, path):
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(path, solver, world)
    return solver, world


def test_obj_vertex_groups(vk, tmp_path):
    (tmp_path / "panel.obj").write_text(PANEL_OBJ)
    ok, groups = vk.OBJLoader.load_groups(str(tmp_path / "panel.obj"))
    assert ok and groups == PANEL_GROUPS
    assert vk.OBJLoader.load_groups(str(tmp_path / "none.obj")) == (False, {})


def test_stitches_join_vertices_and_zip_groups(vk, scene_file):
    path = scene_file(garment(stitches=[
        {"a": {"fabric": "front", "vertex": 0}, "b": {"fabric": "back", "vertex": 3}, "compliance": 1e-6},
        {"a": {"fabric": "panel", "group": "hem"}, "b": {"fabric": "panel", "group": "sheet"}},
        {"a": {"fabric": 1, "vertex": 11}, "b": {"fabric": "panel", "vertex": 2}}]))
    solver, world = load(vk, path)
    # front is 0-11, back 12-23, panel 24-29; groups zip in ascending vertex order.
    assert solver.get_stitches() == [(0, 15, 1e-6), (25, 24, 0.0), (28, 27, 0.0), (29, 28, 0.0), (23, 26, 0.0)]
    assert world.get_cloths()[2].get_vertex_groups() == PANEL_GROUPS

    # The stitches are in the solver's step: every stitched pair draws together (the panel's
    # own edges resist its folding onto itself).
    positions = solver.get_positions()
    pairs = np.array([(a, b) for a, b, _ in solver.get_stitches()])
    before = np.linalg.norm(positions[pairs[:, 0]] - positions[pairs[:, 1]], axis=1)
    for _ in range(30):
        solver.update(world, 1 / 60)
    positions = solver.get_positions()
    after = np.linalg.norm(positions[pairs[:, 0]] - positions[pairs[:, 1]], axis=1)
    assert np.all(after < 0.2 * before), (before, after)


def test_info_lists_the_seams(scene_file, capsys):
    path = scene_file(garment(stitches=[
        {"a": {"fabric": "front", "vertex": 0}, "b": {"fabric": "back", "vertex": 3}},
        {"a": {"fabric": "panel", "group": "hem"}, "b": {"fabric": "panel", "group": "sheet"}},
        {"a": {"fabric": 0, "vertex": 11}, "b": {"fabric": 1, "vertex": 2}},
        {"a": {"fabric": 0, "vertex": 1}, "b": {"fabric": 9, "vertex": 2}}]))  # no tenth fabric: as written
    assert cli.main(["info", str(path)]) == 0
    assert capsys.readouterr().out.endswith("stitches: 4\n  - front to back: 2\n"
                                            "  - panel group hem to panel group sheet (zipped)\n"
                                            "  - front to fabric 9: 1\n")


def test_pins_by_index_and_group_are_stored_and_applied(vk, scene_file):
    document = garment()
    document["fabrics"][0]["pins"] = {"mode": "indices", "indices": [0, 5, 5], "compliance": 0.0}
    document["fabrics"][2]["pins"] = {"mode": "group", "group": "hem"}
    loaded = vornukit.load_scene(scene_file(document))
    front, panel = loaded.cloths[0].get_pin(), loaded.cloths[2].get_pin()
    assert (front.get_pin_mode(), front.get_indices()) == (vk.PinMode.INDICES, [0, 5, 5])
    assert (panel.get_pin_mode(), panel.get_indices(), panel.get_group()) == (vk.PinMode.GROUP, [1, 4, 5], "hem")
    assert loaded.pinned == [[0, 5], [], [25, 28, 29]]

    start = loaded.solver.get_positions()
    for _ in range(20):
        loaded.solver.update(loaded.world, 1 / 60)
    moved = np.linalg.norm(loaded.solver.get_positions() - start, axis=1)
    assert np.all(moved[[0, 5, 25, 28, 29]] < 1e-6) and np.all(moved[12:24] > 0.1)


def test_meshes_are_scaled_rotated_and_translated(vk, scene_file, tmp_path):
    quarter = [0.0, np.sin(np.pi / 8), 0.0, np.cos(np.pi / 8)]  # 45 degrees about y
    document = garment(colliders=[{"type": "mesh", "path": "panel.obj", "scale": [1, 2, 3],
                                   "translation": [5, 0, 0], "rotation": quarter},
                                  {"type": "mesh", "path": "panel.obj", "translation": [20, 0, 0], "friction": 1}])
    document["fabrics"][2].update(scale=[2, 1, 0.5], rotation=quarter, translation=[0, 1, 0])
    solver, world = load(vk, scene_file(document))

    ok, vertices, _ = vk.OBJLoader.load(str(tmp_path / "panel.obj"))
    c, s = np.cos(np.pi / 4), np.sin(np.pi / 4)
    about_y = np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])
    placed = lambda scale, shift: np.asarray(vertices) * scale @ about_y.T + shift  # noqa: E731
    cloth = world.get_cloths()[2]
    assert np.allclose(solver.get_positions()[cloth.get_particle_indices()], placed([2, 1, 0.5], [0, 1, 0]))
    assert list(cloth.get_scale()) == [2, 1, 0.5]

    rock = world.get_colliders()[0]
    assert np.allclose(rock.get_world_vertices(), placed([1, 2, 3], [5, 0, 0]))
    assert list(rock.get_scale()) == [1, 2, 3]
    # Placed, not moved: a particle touching the second mesh in the first frame is not swept
    # along by a surface moving 20 m in that frame.
    touching = solver.add_particle(vk.Particle([20.5, 0.5, 0.005]))
    for _ in range(2):
        solver.update(world, 1 / 60)
    assert abs(solver.get_positions()[touching, 0] - 20.5) < 1e-9


def test_material_by_preset_name(vk, scene_file, tmp_path, monkeypatch):
    document = garment()
    document["fabrics"][0]["material"] = "denim"
    monkeypatch.chdir(tmp_path)  # the bundled presets, from any folder
    _, world = load(vk, scene_file(document))
    denim = vk.ClothMaterial(0, 0, 0, 0)
    vk.ConfigLoader.load_material(vk.ConfigLoader.resolve_material("denim", "x.json"), denim)
    material = world.get_cloths()[0].get_material()
    assert (material.model, material.density, material.stretch_stiffness) == (
        "physical", denim.density, denim.stretch_stiffness)
    assert vk.ConfigLoader.material_presets("x.json") == PRESETS.split(", ")
    # A file of that name comes first; a path that names no file is no preset name.
    (tmp_path / "denim").write_text(json.dumps({"density": 0.3}))
    assert vk.ConfigLoader.resolve_material("denim", "x.json") == "denim"
    with pytest.raises(RuntimeError, match="^Could not open file: denim.json$"):
        load(vk, scene_file(changed(document, ("fabrics", 0, "material"), "denim.json")))


# A refusal, by the engine's loader and by `vornukit validate` alike, names the key. Each case:
# the change, the key, what the loader says, what validate says.
REFUSED = [
    (("stitches",), [{"a": {"fabric": "frnt", "vertex": 0}, "b": {"fabric": "back", "vertex": 0}}],
     "stitches[0].a.fabric", 'no fabric named "frnt" (fabrics: front, back, panel)', None),
    (("fabrics", 1, "name"), "front", "stitches[0].a.fabric",
     '"front" names 2 fabrics; give them different names, or name the fabric by its index', None),
    (("stitches",), [{"a": {"fabric": 0, "vertex": 0}, "b": {"fabric": 3, "vertex": 0}}], "stitches[0].b.fabric",
     "3 is out of range (accepted: whole numbers from 0 to 2)", "must be the index of a fabric, from 0 to 2, got 3"),
    (("stitches",), [{"a": {"fabric": "front", "vertex": 12}, "b": {"fabric": "back", "vertex": 0}}],
     "stitches[0].a.vertex", "12 is out of range (accepted: whole numbers from 0 to 11)",
     'must be a vertex of fabric "front", from 0 to 11, got 12'),
    (("stitches",), [{"a": {"fabric": "front", "group": "hem"}, "b": {"fabric": "panel", "group": "hem"}}],
     "stitches[0].a.group", 'fabric "front" is a grid, which has no vertex groups', None),
    (("stitches",), [{"a": {"fabric": "panel", "group": "hem"}, "b": {"fabric": "panel", "group": "collar"}}],
     "stitches[0].b.group", 'no vertex group "collar" in fabric "panel" (groups: hem, left side, sheet)', None),
    (("stitches",), [{"a": {"fabric": "panel", "group": "hem"}, "b": {"fabric": "panel", "group": "left side"}}],
     "stitches[0].b", "has 5 vertices but a has 3 vertices; a stitch zips ends of the same size", None),
    (("stitches",), [{"a": {"fabric": "panel"}, "b": {"fabric": "back", "vertex": 0}}],
     "stitches[0].a", 'needs "vertex" or "group"', None),
    (("stitches",), [{"a": {"fabric": "panel", "vertex": 1, "group": "hem"}, "b": {"fabric": "back", "vertex": 0}}],
     "stitches[0].a", 'takes "vertex" or "group", not both', None),
    (("stitches",), [{"a": {"fabric": "panel", "vertex": 4}, "b": {"fabric": 2, "vertex": 4}}],
     "stitches[0]", 'joins a vertex of fabric "panel" to itself', None),
    (("fabrics", 0, "pins"), {"mode": "indices", "indices": [0, 12]}, "fabrics[0].pins.indices[1]",
     "12 is out of range (accepted: whole numbers from 0 to 11)", 'must be a vertex of fabric "front", from 0 to 11'),
    (("fabrics", 2, "pins"), {"mode": "group", "group": "collar"}, "fabrics[2].pins.group",
     'no vertex group "collar" in fabric "panel"', None),
    (("fabrics", 0, "pins"), {"mode": "indices"}, "fabrics[0].pins.indices", "required key is missing", None),
    (("fabrics", 0, "material"), "silkk", "fabrics[0].material",
     f'no material file or preset named "silkk" (presets: {PRESETS})', None),
    (("fabrics", 2, "scale"), 0, "fabrics[2].scale", "0 is out of range (accepted: above 0 to 10000)",
     "must be above 0 and at most 10000, got 0"),
    (("colliders",), [{"type": "mesh", "path": "panel.obj", "rotation": [0, 0, 0, 0]}], "colliders[0].rotation",
     "is degenerate", "must have a length of at least 1e-09"),
]


@pytest.mark.parametrize("where, value, key, engine_says, validate_says", REFUSED)
def test_loader_and_validate_refuse_naming_the_key(vk, scene_file, capsys, where, value, key, engine_says,
                                                   validate_says):
    path = scene_file(changed(garment(stitches=[SEAM]), where, value))
    with pytest.raises(ValueError) as refused:
        load(vk, path)
    assert str(refused.value).startswith(f"{path}: {key}: ") and engine_says in str(refused.value), refused.value
    assert cli.main(["validate", path]) == 2
    line = capsys.readouterr().err
    assert line.startswith(f"vornukit: {path}: {key}: ") and (validate_says or engine_says) in line, line
    assert line.count("\n") == 1


def test_ignored_placement_keys_are_warnings(scene_file, capsys):
    document = garment(colliders=[{"type": "sphere", "scale": 2, "translation": [0, 1, 0]}])
    document["fabrics"][0]["scale"] = 2
    assert cli.main(["validate", scene_file(document)]) == 0
    err = capsys.readouterr().err
    assert "fabrics[0].scale: is read only for mesh fabrics; ignored" in err
    assert "colliders[0].translation: is read only for mesh colliders; ignored" in err


def test_written_scene_loads_into_the_same_set_up(vk, scene_file, tmp_path):
    document = garment(
        stitches=[{"a": {"fabric": "panel", "group": "hem"}, "b": {"fabric": "back", "vertex": 2}},
                  {"a": {"fabric": "front", "vertex": 3}, "b": {"fabric": "back", "vertex": 0}, "compliance": 2e-6}],
        colliders=[{"type": "mesh", "path": "panel.obj", "scale": 2, "translation": [1, 0, 0],
                    "rotation": [0, 0.6, 0, 0.8]}])
    document["stitches"][0]["b"] = {"fabric": "panel", "group": "sheet"}
    document["fabrics"][0]["pins"] = {"mode": "indices", "indices": [1, 2], "compliance": 1e-6}
    document["fabrics"][2]["pins"] = {"mode": "group", "group": "left side"}
    document["fabrics"][2]["scale"] = [1, 2, 3]
    first, second = tmp_path / "first.json", tmp_path / "second.json"
    solver, world = load(vk, scene_file(document))
    vk.SceneExporter.save_scene(str(first), "shirt", solver, world)
    again = load(vk, str(first))
    vk.SceneExporter.save_scene(str(second), "shirt", *again)
    assert second.read_text() == first.read_text()

    written = json.loads(first.read_text())
    assert written["stitches"][-1] == {"a": {"fabric": "front", "vertex": 3}, "b": {"fabric": "back", "vertex": 0},
                                       "compliance": 2e-6}
    assert written["fabrics"][2]["pins"]["group"] == "left side" and written["fabrics"][2]["scale"] == [1, 2, 3]
    assert written["colliders"][0]["scale"] == 2
    assert again[0].get_stitches() == solver.get_stitches()
    assert np.array_equal(again[0].get_positions(), solver.get_positions())
    assert np.array_equal(again[1].get_colliders()[0].get_world_vertices(), world.get_colliders()[0].get_world_vertices())
    pins = [(c.get_pin().get_pin_mode(), c.get_pin().get_indices()) for c in again[1].get_cloths()]
    assert pins == [(vk.PinMode.INDICES, [1, 2]), (vk.PinMode.NONE, []), (vk.PinMode.GROUP, [0, 1, 2, 3, 5])]


def test_stitches_made_in_python_are_written_by_name_or_index(vk, tmp_path):
    solver, world = vk.Solver(), vk.World()
    for name in ("twin", "twin", "odd"):
        cloth = vk.Cloth(name, vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
        vk.ClothMesh().init_grid(2, 2, 0.1, cloth, solver)
        world.add_cloth(cloth)
    loose = solver.add_particle(vk.Particle([0.0, 0.0, 0.0]))
    solver.add_stitch(0, 5, 0.5)      # twin 0 to twin 1
    solver.add_stitch(9, loose)       # to a particle of no cloth: cannot be named, not written
    solver.add_stitch(11, 3)          # odd to twin 0
    path = tmp_path / "twins.json"
    vk.SceneExporter.save_scene(str(path), "twins", solver, world)
    assert json.loads(path.read_text())["stitches"] == [
        {"a": {"fabric": 0, "vertex": 0}, "b": {"fabric": 1, "vertex": 1}, "compliance": 0.5},
        {"a": {"fabric": "odd", "vertex": 3}, "b": {"fabric": 0, "vertex": 3}, "compliance": 0.0}]
    assert load(vk, str(path))[0].get_stitches() == [(0, 5, 0.5), (11, 3, 0.0)]


def test_garment_example_hangs_sewn_on_the_torso(vk):
    document = json.loads(Path(GARMENT).read_text())
    assert {fabric["material"] for fabric in document["fabrics"]} == {"cotton"}
    loaded = vornukit.load_scene(GARMENT)
    solver = loaded.solver
    pairs = np.array([(a, b) for a, b, _ in solver.get_stitches()])
    assert len(pairs) == len(document["stitches"])
    for _ in range(120):
        solver.update(loaded.world, 1 / 60)
    positions = solver.get_positions()
    assert np.isfinite(positions).all()
    # Seams closed, and the garment hangs on the torso (capsule top at 1.12 m, axis x = z = 0)
    # instead of sliding off it or falling to the ground.
    assert np.linalg.norm(positions[pairs[:, 0]] - positions[pairs[:, 1]], axis=1).max() < 0.02
    assert positions[:, 1].max() > 1.1 and positions[:, 1].min() > 0.3
    assert np.abs(positions[:, [0, 2]].mean(axis=0)).max() < 0.05


def test_garment_example_replays_bitwise_on_any_thread_count():
    script = ("import sys, vornukit\n"
              f"scene = vornukit.load_scene({GARMENT!r})\n"
              "for _ in range(10):\n"
              "    scene.solver.update(scene.world, 1 / 60)\n"
              "sys.stdout.write(scene.solver.get_positions().tobytes().hex())\n")
    runs = [subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                           env=dict(os.environ, OMP_NUM_THREADS=str(threads))).stdout for threads in (1, 2, 3)]
    assert runs[0] and runs[0] == runs[1] == runs[2]
