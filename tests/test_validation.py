"""The check that runs before every simulate: the shipped JSON Schemas, the files a scene
names, unknown keys, the command line's numbers, and how each problem reaches the user."""
import json
import os
import random
from pathlib import Path

import pytest
from jsonschema import Draft202012Validator

import vornukit
import vornukit.__main__ as cli
from vornukit.cli import _describe
from vornukit.validation import schema_directory, validate_file, validate_scene

ROOT = Path(__file__).resolve().parent.parent
GOOD_FABRIC = {"name": "flag", "rows": 4, "cols": 4, "spacing": 0.1,
               "material": {"density": 0.1, "compliance": {"structural": 1e-6}}}


def scene_with(fabric=None, **members):
    document = {"type": "scene", "fabrics": [dict(GOOD_FABRIC, **(fabric or {}))]}
    document.update(members)
    return document


BAD_SCENES = [
    # (what the scene holds, the JSON path reported, what is wrong)
    (scene_with({"type": "grdi"}), "fabrics[0].type", 'must be one of "grid", "mesh", got "grdi" (did you mean "grid"?)'),
    (scene_with({"rows": -5}), "fabrics[0].rows", "must be a positive integer, got -5"),
    (scene_with({"cols": 2.5}), "fabrics[0].cols", "must be a positive integer, got 2.5"),
    (scene_with({"rows": 1e20}), "fabrics[0].rows", "no larger than 2147483647, got 1e+20"),
    (scene_with({"pins": {"mode": "top_corner"}}), "fabrics[0].pins.mode", 'got "top_corner" (did you mean "top_corners"?)'),
    (scene_with(physics={"gravity": [0, -9.81]}), "physics.gravity", "must be an array of 3 numbers, got [0, -9.81]"),
    (scene_with(physics={"iterations": -1}), "physics.iterations", "must be a non-negative integer, got -1"),
    (scene_with(physics={"collision": {"thickness": -1}}), "physics.collision.thickness",
     "must be between 0 and 10, got -1"),
    (scene_with({"material": {"density": 0.1}}), "fabrics[0].material.compliance", "required key is missing"),
    (scene_with({"material": {"density": 0.1, "compliance": {"shear": "stiff"}}}),
     "fabrics[0].material.compliance.shear", 'must be a number between 0 and 1e+06, got "stiff"'),
    (scene_with({"rotation": [0, 0, 1]}), "fabrics[0].rotation", "must be an array of 4 numbers"),
    (scene_with({"type": "mesh"}), "fabrics[0].path", "required key is missing"),
    (scene_with(colliders=[{"type": "cone"}]), "colliders[0].type", 'got "cone"'),
    (scene_with(colliders=[{"type": "sphere", "radius": -1}]), "colliders[0].radius",
     "must be above 0 and at most 10000, got -1"),
    (scene_with(colliders=[{"friction": 11}]), "colliders[0].friction", "must be between 0 and 10, got 11"),
    (scene_with(version="two"), "version", 'must be a number, or a number written as a string, got "two"'),
    ({"type": "scene", "fabrics": []}, "fabrics", "must be a non-empty array, got []"),
    ({"type": "scene", "fabrics": [GOOD_FABRIC], "colliders": {}}, "colliders", "must be an array, got {}"),
    # Files the scene names.
    (scene_with({"material": "nope.json"}), "fabrics[0].material", "no such material preset: nope.json"),
    (scene_with(physics="missing/physics.json"), "physics", "no such physics preset: missing/physics.json"),
    (scene_with({"type": "mesh", "path": "cloth.obj"}), "fabrics[0].path", "no such OBJ file: cloth.obj"),
    (scene_with(colliders=[{"type": "mesh", "path": "rock.obj"}]), "colliders[0].path", "no such OBJ file: rock.obj"),
]


@pytest.mark.parametrize("document, where, problem", BAD_SCENES)
def test_a_bad_scene_gives_one_line_exit_2_and_writes_nothing(tmp_path, capsys, document, where, problem):
    scene = tmp_path / "flag.json"
    scene.write_text(json.dumps(document))
    out = tmp_path / "out"
    for command in (["validate", str(scene)], ["simulate", str(scene), "--frames", "1", "--out", str(out)]):
        assert cli.main(command) == 2
        captured = capsys.readouterr()
        lines = captured.err.strip().splitlines()
        assert len(lines) == 1, lines
        assert lines[0].startswith(f"vornukit: {scene}: {where}: ") and problem in lines[0], lines[0]
        assert captured.out == ""
    assert not out.exists()


PHYSICAL = {"model": "physical", "density": 0.15, "stretch_stiffness": 1500.0, "shear_stiffness": 30.0,
            "bending_rigidity": 2e-5}
MESH = "v 0 0 0\nv 1 0 0\nv 0 1 0\n"

# What `simulate` used to refuse only once it had started (or, for the last two, wrote as
# NaN vertices) while `validate` accepted it. Each row: the scene, files written beside it,
# the file the line names (None: the scene), the JSON path, what is wrong.
REFUSED_BEFORE_STEPPING = [
    (scene_with({"rows": 10**400}), {}, None, "fabrics[0].rows", "is beyond the range of a number"),
    (scene_with(version=-(10**400)), {}, None, "version", "is beyond the range of a number"),
    (scene_with({"material": "data/configs/materials/silk.json/"}), {}, None, "fabrics[0].material",
     "no such material preset: data/configs/materials/silk.json/"),
    (scene_with({"type": "mesh", "path": "data/meshes/sphere_low.obj/"}), {}, None, "fabrics[0].path",
     "no such OBJ file: data/meshes/sphere_low.obj/"),
    (scene_with({"name": "é" * 130}), {}, None, "fabrics[0].name",
     "would have a name of 264 bytes, more than the 255"),
    (scene_with({"name": "\ud800"}), {}, None, "fabrics[0].name", "unpaired surrogate"),
    (scene_with({"material": {k: v for k, v in PHYSICAL.items() if k != "stretch_stiffness"}}), {}, None,
     "fabrics[0].material.stretch_stiffness", "required key is missing"),
    (scene_with({"material": "woven.json"}),
     {"woven.json": {k: v for k, v in PHYSICAL.items() if k != "shear_stiffness"}},
     "woven.json", "shear_stiffness", "required key is missing"),
    (scene_with({"material": dict(PHYSICAL, shear_stiffness=0)}), {}, None, "fabrics[0].material.shear_stiffness",
     "must be above 0 and at most 1e+09, got 0"),
    (scene_with(physics={"substeps": 10001}), {}, None, "physics.substeps", "no larger than 10000, got 10001"),
    (scene_with({"rows": 20000, "cols": 20000}), {}, None, "", "400000000 particles need about 762.9 GiB, but only "),
    (scene_with({"type": "mesh", "path": "torn.obj"}), {"torn.obj": MESH + "f 0 1 2\n"}, None, "fabrics[0].path",
     "torn.obj: cannot be read as an OBJ mesh"),
    (scene_with(colliders=[{"type": "mesh", "path": "torn.obj"}]), {"torn.obj": MESH + "f 1 2 3\nf 1 2 9\n"}, None,
     "colliders[0].path", "torn.obj: triangle 1 names vertex 8, but the mesh has 3 vertices"),
    (scene_with({"type": "mesh", "path": "far.obj"}), {"far.obj": MESH.replace("v 1 0 0", "v 1e7 0 0") + "f 1 2 3\n"},
     None, "fabrics[0].path", "far.obj: vertices[1][0] must be between -1e+06 and 1e+06, got 1e+07"),
    (scene_with({"rotation": [0, 0, 0, 0]}), {}, None, "fabrics[0].rotation", "must have a length of at least 1e-09"),
    (scene_with(colliders=[{"normal": [0, 0, 0]}]), {}, None, "colliders[0].normal",
     "must have a length of at least 1e-09, got [0, 0, 0]"),
    (scene_with(colliders=[{"type": "capsule", "start": [1, 0, 0], "end": [1, 0, 0]}]), {}, None, "colliders[0].end",
     "must be at least 1e-09 from start"),
    (scene_with(physics={"environment": {"wind": [1e19, 0, 0]}}), {}, None, "physics.environment.wind[0]",
     "must be between -1000 and 1000, got 1e+19"),
    (scene_with(physics={"collision": {"thickness": 2**31}}), {}, None, "physics.collision.thickness",
     "must be between 0 and 10, got 2147483648"),
]


@pytest.mark.parametrize("document, files, named, where, problem", REFUSED_BEFORE_STEPPING)
def test_what_simulate_refuses_validate_refuses_in_the_same_line(tmp_path, capsys, document, files, named, where,
                                                                  problem):
    for name, content in files.items():
        (tmp_path / name).write_text(content if isinstance(content, str) else json.dumps(content))
    scene = _write(tmp_path, document, "flag.json")
    out = tmp_path / "out"
    answers = []
    for command in (["validate", str(scene)], ["simulate", str(scene), "--frames", "1", "--out", str(out)]):
        assert cli.main(command) == 2
        captured = capsys.readouterr()
        assert captured.out == ""
        answers.append(captured.err)
    validated, simulated = answers
    assert validated == simulated and validated.count("\n") == 1, answers
    named_file = tmp_path / named if named else scene
    assert validated.startswith(f"vornukit: {named_file}: {where}: " if where else f"vornukit: {named_file}: ")
    assert problem in validated, validated
    assert not out.exists()


@pytest.mark.parametrize("document, problems", [
    (scene_with({"material": "m" * 100_000}), 1),                     # a path pasted whole
    (scene_with(physics="p/" * 3000 + "physics.json"), 1),
    (scene_with({"name": "n" * 5000, "rows": -1}), 2),                 # a long value and a long file name
    (scene_with({"material": "line\nbreak\x1b[31m.json" * 20}), 1),  # control characters, shown escaped
])
def test_long_values_are_elided_in_the_middle_of_one_short_line(tmp_path, capsys, document, problems):
    deep = tmp_path.joinpath(*["d" * 200] * 10)
    deep.mkdir(parents=True)
    scene = _write(deep, document, "flag.json")
    for command in (["validate", str(scene)], ["simulate", str(scene), "--out", str(tmp_path / "out")]):
        assert cli.main(command) == 2
        lines = capsys.readouterr().err.splitlines()
        assert len(lines) == problems, lines
        for line in lines:
            assert len(line) <= 300 and "…" in line and line.startswith("vornukit: /"), line
            assert "\x1b" not in line and str(scene)[-40:] in line


def test_meshes_are_sized_before_anything_is_built(vk, tmp_path, capsys, monkeypatch):
    from vornukit import limits

    # One particle per vertex of a mesh fabric; a mesh collider by its triangles.
    cloth_bytes = 162 * limits.BYTES_PER_PARTICLE
    _, _, indices = vk.OBJLoader.load("data/meshes/sphere_dense.obj")
    collider_bytes = len(indices) // 3 * limits.BYTES_PER_COLLIDER_TRIANGLE
    scene = _write(tmp_path, {"type": "scene", "fabrics": [{"type": "mesh", "path": "data/meshes/sphere_low.obj"}],
                              "colliders": [{"type": "mesh", "path": "data/meshes/sphere_dense.obj"}]})
    monkeypatch.setattr(limits, "available_memory", lambda: cloth_bytes + collider_bytes - 1)
    assert cli.main(["validate", str(scene)]) == 2
    assert f"{scene}: 162 particles need about " in capsys.readouterr().err
    assert cli.main(["validate", "--no-size-check", str(scene)]) == 0
    monkeypatch.setattr(limits, "available_memory", lambda: cloth_bytes + collider_bytes)
    assert cli.main(["validate", str(scene)]) == 0


# Every number at an end of its accepted range, and shapes just short of degenerate.
AT_THE_EDGES = {
    "type": "scene",
    "physics": {"substeps": 1, "iterations": 0, "gravity": [1000, -1000, -1000], "collision": {"thickness": 0},
                "environment": {"wind": [-1000, 1000, 0], "air_density": 0}},
    "fabrics": [
        {"name": "a", "rows": 3, "cols": 3, "spacing": 100, "translation": [-1e6, 1e6, 0], "rotation": [0, 0, 0, 1e-9],
         "material": {"density": 0, "compliance": {"structural": 1e6, "shear": 0, "bending": 0}},
         "pins": {"mode": "top_corners", "compliance": 1e6}},
        {"name": "b", "rows": 2, "cols": 2, "spacing": 1e-300,
         "material": {"model": "physical", "density": 1000, "stretch_stiffness": 1e9, "shear_stiffness": 1e-300,
                      "bending_rigidity": 1000, "damping": 1e4}}],
    "colliders": [{"type": "sphere", "radius": 1e4, "friction": 10, "center": [0, -1e6, 0]},
                  {"type": "capsule", "radius": 1e-300, "start": [0, 0, 0], "end": [0, 1e-9, 0], "friction": 0},
                  {"normal": [0, 1e-9, 0]}],
}


def test_values_at_the_edges_of_their_ranges_are_accepted_and_run(tmp_path, capsys):
    scene = _write(tmp_path, AT_THE_EDGES)
    assert cli.main(["validate", str(scene)]) == 0
    # Accepted means stepped: the run may still blow up (exit 1), but is not refused.
    code = cli.main(["simulate", str(scene), "--frames", "2", "--iterations", "0", "--fps", "0.1", "--no-preview",
                     "--out", str(tmp_path / "out")])
    error = capsys.readouterr().err
    assert (code, error) == (0, "") or (code == 1 and "diverged at frame" in error), error


def test_problems_in_a_named_preset_name_the_preset(tmp_path, capsys):
    preset = tmp_path / "presets" / "gusty.json"
    preset.parent.mkdir()
    preset.write_text(json.dumps({"type": "physics", "substeps": 0, "environment": {"wnd": [1, 0, 0]}}))
    scene = tmp_path / "flag.json"
    scene.write_text(json.dumps(scene_with(physics="presets/gusty.json")))
    assert cli.main(["validate", str(scene)]) == 2
    lines = capsys.readouterr().err.strip().splitlines()
    assert lines == [
        f'vornukit: warning: {preset}: environment: unknown key "wnd"; the nearest known key is "wind"',
        f"vornukit: {preset}: substeps: must be a positive integer, got 0"]


def test_a_file_of_another_kind_is_named_as_such_and_nothing_else(tmp_path):
    preset = tmp_path / "cotton.json"
    preset.write_text(json.dumps({"type": "material", "density": -1}))
    report = validate_scene(preset)
    assert [str(p) for p in report.errors] == [f'{preset}: type: must be "scene", got "material"']
    assert [str(p) for p in validate_file(preset, "physics").errors] == [
        f'{preset}: type: must be "physics", got "material"']


def test_unknown_keys_are_warnings_that_name_the_nearest_known_key(tmp_path, capsys):
    scene = tmp_path / "flag.json"
    document = scene_with({"spacin": 0.1, "pins": {"mode": "top_corners", "treshold": 0.2}}, colour="red")
    scene.write_text(json.dumps(document))
    assert cli.main(["simulate", str(scene), "--frames", "1", "--out", str(tmp_path / "out"), "--no-preview"]) == 0
    warnings = [line for line in capsys.readouterr().err.splitlines() if "warning" in line]
    assert warnings == [
        f'vornukit: warning: {scene}: unknown key "colour"; the nearest known key is "colliders"',
        f'vornukit: warning: {scene}: fabrics[0]: unknown key "spacin"; the nearest known key is "spacing"',
        f'vornukit: warning: {scene}: fabrics[0].pins: unknown key "treshold"; the nearest known key is "threshold"']


def test_physical_fabric_figures_need_the_physical_model(tmp_path):
    figures = {"density": 0.15, "stretch_stiffness": 2000.0, "shear_stiffness": 50.0, "bending_rigidity": 1e-5,
               "damping": 0.5}
    physical = validate_scene(_write(tmp_path, scene_with({"material": dict(figures, model="physical")})))
    assert physical.ok and not physical.warnings
    forgotten = validate_scene(_write(tmp_path, scene_with({"material": dict(figures, compliance={})})))
    assert forgotten.ok
    assert [w.path for w in forgotten.warnings] == [f"fabrics[0].material.{key}" for key in list(figures)[1:]]


def _write(folder, document, name="scene.json"):
    path = folder / name
    path.write_text(json.dumps(document))
    return path


@pytest.mark.parametrize("text, problem", [
    ("", "invalid JSON at line 1, column 1"),
    ('{"type": "scene", "fabrics": [{"spacing": NaN}]}', "invalid JSON: NaN is not a JSON number"),
    ("\ufeff[1, 2]", "must be an object, got [1, 2]"),
])
def test_unreadable_documents(tmp_path, text, problem):
    path = tmp_path / "scene.json"
    path.write_text(text, encoding="utf-8")
    report = validate_scene(path)
    assert len(report.errors) == 1 and problem in str(report.errors[0])


def test_shipped_schemas_and_data_are_valid():
    for schema in schema_directory().glob("*.schema.json"):
        Draft202012Validator.check_schema(json.loads(schema.read_text()))
    for scene in (ROOT / "data" / "scenes").glob("*.json"):
        report = validate_scene(scene)
        assert report.ok and not report.warnings, [str(p) for p in report.errors + report.warnings]
    for folder, kind in (("materials", "material"), ("physics", "physics")):
        for preset in (ROOT / "data" / "configs" / folder).glob("*.json"):
            report = validate_file(preset, kind)
            assert report.ok and not report.warnings, [str(p) for p in report.errors + report.warnings]


def test_the_physics_schema_lists_the_engine_solvers(vk, tmp_path):
    schema = json.loads((schema_directory() / "physics.schema.json").read_text())
    assert schema["properties"]["solver"]["enum"] == vk.Solver.method_names()
    preset = tmp_path / "physics.json"
    preset.write_text('{"solver": "xpdb"}')
    report = validate_file(preset, "physics")
    assert [str(p) for p in report.errors] == [
        f'{preset}: solver: must be one of "xpbd", "implicit", got "xpdb" (did you mean "xpbd"?)']


@pytest.mark.parametrize("option, value, problem", [
    ("--frames", "-1", "argument --frames: must be a whole number of frames, 0 or more, got '-1'"),
    ("--frames", "2.5", "argument --frames: must be a whole number of frames"),
    ("--fps", "0", "argument --fps: must be a positive number of frames per second, got '0'"),
    ("--fps", "inf", "argument --fps: must be a positive number"),
    ("--substeps", "0", "argument --substeps: must be a positive integer, got '0'"),
    ("--iterations", "-1", "argument --iterations: must be a whole number of passes, 0 or more, got '-1'"),
    ("--fps", "0.05", "argument --fps: must be at least 0.1 frames per second (a frame of at most 10 s), got '0.05'"),
    ("--threads", "0", "argument --threads: must be a positive integer, got '0'"),
])
def test_command_line_numbers_are_checked(tmp_path, capsys, option, value, problem):
    scene = _write(tmp_path, scene_with())
    with pytest.raises(SystemExit) as stop:
        cli.main(["simulate", str(scene), "--out", str(tmp_path / "out"), option, value])
    assert stop.value.code == 2
    err = capsys.readouterr().err
    assert err.count("\n") == 1 and err.startswith(f"vornukit simulate: {problem}")
    assert not (tmp_path / "out").exists()


def test_version(capsys):
    with pytest.raises(SystemExit) as stop:
        cli.main(["--version"])
    assert stop.value.code == 0
    assert capsys.readouterr().out == f"vornukit {vornukit.__version__}\n"
    assert vornukit.__version__.count(".") == 2


def test_engine_errors_lose_the_json_library_prefix():
    error = RuntimeError("[json.exception.type_error.302] type must be number, but is string")
    assert _describe(error) == "type must be number, but is string"


# Mutated scenes, with a fixed seed: `simulate` refuses before stepping exactly what `validate`
# refuses, in the same lines, and runs (or stops at the frame its state blows up) whatever
# `validate` accepts.
FUZZ_ROUNDS = int(os.environ.get("VORNU_FUZZ_ROUNDS", "120"))
HOSTILE = [10**400, -(10**400), 1e308, -1e308, 1e19, 2**31, -(2**31), 0, -1, 1e-300, 0.5, "", "x" * 300,
           "data/meshes/sphere_low.obj/", "data/configs/materials/silk.json/", [0, 0, 0], [0, 0, 0, 0],
           [1e7, 0, 0], {"model": "physical"}, {"compliance": {}}, None, True, "\ud800"]


def test_fuzzed_scenes_get_the_same_answer_from_validate_and_simulate(tmp_path, capsys):
    from test_fuzz_files import BASE_SCENE, SWAPS, flipped, members

    rng = random.Random(9157)
    scene, out = tmp_path / "scene.json", tmp_path / "out"
    outcomes = {"refused": 0, "ran": 0}
    for _ in range(FUZZ_ROUNDS):
        document = json.loads(json.dumps(BASE_SCENE))
        path = rng.choice([p for p in members(document) if p])
        parent = document
        for key in path[:-1]:
            parent = parent[key]
        if isinstance(parent, dict) and rng.random() < 0.3:
            del parent[path[-1]]
        else:
            parent[path[-1]] = rng.choice(HOSTILE if rng.random() < 0.4 else SWAPS)
        text = json.dumps(document).encode()
        scene.write_bytes(flipped(text, rng) if rng.random() < 0.1 else text)
        validated = cli.main(["validate", str(scene)])
        checked = capsys.readouterr()
        simulated = cli.main(["simulate", str(scene), "--frames", "2", "--no-preview", "--out", str(out)])
        ran = capsys.readouterr()
        if validated == 2:
            assert (simulated, ran.err) == (2, checked.err), (document, checked.err, ran.err)
            outcomes["refused"] += 1
        else:
            assert validated == 0 and simulated in (0, 1), (document, ran.err)
            outcomes["ran"] += 1
    assert min(outcomes.values()) > FUZZ_ROUNDS // 5, outcomes
