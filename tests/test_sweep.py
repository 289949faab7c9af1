"""Parameter sweeps: parameters and case names, resolved scenes, runs on a local Dask cluster
(bitwise equal to direct runs, failing cases, reruns, dying workers) and the command line."""
import csv
import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import vornukit
import vornukit.__main__ as cli
from vornukit.overrides import make_cases, parameter, parse_set
from vornukit.resolved_scene import OverrideError, resolve_scene
from vornukit.sweeps import RECORD, TABLE

ROOT = Path(__file__).resolve().parent.parent
COTTON = "data/configs/materials/cotton.json"

# Gravity only, so runs are bitwise the same on any thread count.
SMALL = {
    "type": "scene", "name": "small",
    "physics": {"substeps": 4, "iterations": 2, "gravity": [0, -9.81, 0]},
    "fabrics": [{"name": "sheet", "type": "grid", "rows": 6, "cols": 6, "spacing": 0.05, "material": COTTON,
                 "translation": [0, 1, 0], "pins": {"mode": "top_corners"}}],
    "colliders": [{"type": "sphere", "name": "ball", "center": [0.1, 0.9, 0.05], "radius": 0.1}],
}


@pytest.fixture
def small_scene(tmp_path):
    path = tmp_path / "small.json"
    path.write_text(json.dumps(SMALL))
    return path


@pytest.mark.parametrize("text, steps, values", [
    ("physics.substeps=[10,20]", ("physics", "substeps"), (10, 20)),
    ("fabrics[0].material=[\"a/silk.json\"]", ("fabrics", 0, "material"), ("a/silk.json",)),
    ("physics.environment.wind=[[0,0,5],[0,0,15]]", ("physics", "environment", "wind"), ([0, 0, 5], [0, 0, 15])),
    ("colliders[1].radius = [0.5]", ("colliders", 1, "radius"), (0.5,)),
])
def test_set_arguments_parse(text, steps, values):
    parsed = parse_set(text)
    assert (parsed.steps, parsed.values) == (steps, values)


@pytest.mark.parametrize("text, problem", [
    ("physics.substeps", "expected PATH=VALUES"),
    ("physics.substeps=10", "non-empty list"),
    ("physics.substeps=[]", "non-empty list"),
    ("physics.substeps=[10,", "not a JSON array"),
    ("physics.gravity=[NaN]", "not a JSON array"),
    ("fabrics.[0]=[1]", "bad path"),
    ("fabrics[x].name=[1]", "bad path"),
    ("=[1]", "bad path"),
])
def test_bad_set_arguments_name_the_mistake(text, problem):
    with pytest.raises(ValueError, match=re.escape(problem)):
        parse_set(text)


def test_cases_are_the_product_or_the_zip_with_stable_readable_names():
    material = parameter("fabrics[0].material", ["data/configs/materials/silk.json", "denim.json"])
    substeps = parameter("physics.substeps", [10, 20])
    product = make_cases([material, substeps])
    assert [c.values for c in product] == [("data/configs/materials/silk.json", 10), ("data/configs/materials/silk.json", 20),
                                          ("denim.json", 10), ("denim.json", 20)]
    assert [c.values for c in make_cases([material, substeps], zipped=True)] == [
        ("data/configs/materials/silk.json", 10), ("denim.json", 20)]
    names = [c.name for c in product]
    assert names[0].startswith("silk_10-") and names[3].startswith("denim_20-") and len(set(names)) == 4
    # The name depends on the overrides only, not on the order the parameters come in.
    assert sorted(c.name for c in make_cases([substeps, material])) == sorted(names)
    wind = make_cases([parameter("physics.environment.wind", [[-5, 0, 0.5]])])[0]
    assert wind.name.startswith("_-5,0,0.5-")


@pytest.mark.parametrize("parameters, zipped, problem", [
    ([], False, "at least one parameter"),
    ([("physics.substeps", [1, 2]), ("physics.iterations", [1])], True, "one length"),
    ([("physics.substeps", [1, 2]), ("physics.substeps", [3])], False, "set more than once"),
    ([("physics.substeps", [1, 1])], False, "same case more than once"),
])
def test_bad_case_lists_are_refused(parameters, zipped, problem):
    with pytest.raises(ValueError, match=problem):
        make_cases([parameter(p, v) for p, v in parameters], zipped)


def test_resolved_scene_inlines_presets_applies_overrides_and_loads_anywhere(vk, tmp_path, monkeypatch):
    (tmp_path / "mine.json").write_text(json.dumps({"type": "material", "density": 0.3,
                                                    "compliance": {"structural": 1e-5, "bending": 0.02}}))
    document = {"type": "scene", "physics": "data/configs/physics/windy.json",
                "fabrics": [{"type": "grid", "rows": 3, "cols": 3, "material": "mine.json"}, {"type": "grid"}],
                "colliders": [{"type": "mesh", "path": "data/meshes/sphere_low.obj"}]}
    scene_file = tmp_path / "scene.json"
    overrides = [(parameter("fabrics[0].material.compliance.bending", [0]), 0.5),
                 (parameter("physics.environment.wind", [0]), [1, 2, 3]),
                 (parameter("fabrics[1].material.density", [0]), 0.7)]
    resolved = resolve_scene(document, scene_file, overrides)

    windy = json.loads((ROOT / "data/configs/physics/windy.json").read_text())
    assert resolved["physics"]["environment"]["wind"] == [1, 2, 3]
    assert resolved["physics"]["substeps"] == windy["substeps"]
    assert resolved["fabrics"][0]["material"] == {"type": "material", "density": 0.3,
                                                  "compliance": {"structural": 1e-5, "bending": 0.5}}
    silk = json.loads((ROOT / "data/configs/materials/silk.json").read_text())
    assert resolved["fabrics"][1]["material"] == {**silk, "density": 0.7}
    assert resolved["colliders"][0]["path"] == str(ROOT / "data/meshes/sphere_low.obj")
    assert json.loads((tmp_path / "mine.json").read_text())["compliance"]["bending"] == 0.02
    assert document["physics"] == "data/configs/physics/windy.json"

    scene_file.write_text(json.dumps(resolved))
    monkeypatch.chdir(tmp_path.parent)
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(str(scene_file), solver, world)
    assert world.get_cloths()[0].get_material().bending_compliance == 0.5
    assert list(world.get_wind()) == [1, 2, 3]


def test_overrides_into_absent_physics_keep_the_solvers_step_counts(vk, tmp_path):
    resolved = resolve_scene({"type": "scene", "fabrics": []}, tmp_path / "s.json",
                             [(parameter("physics.gravity", [0]), [0, -1, 0])])
    solver = vk.Solver()
    assert resolved["physics"] == {"substeps": solver.get_substeps(), "iterations": solver.get_iterations(),
                                   "gravity": [0, -1, 0]}


@pytest.mark.parametrize("path, problem", [
    ("fabrics[3].name", "fabrics[3] is out of range (fabrics has 1)"),
    ("fabrics[0].rows.x", "fabrics[0].rows is not an object"),
    ("fabrics[0].name[0]", "fabrics[0].name is not a list"),
    ("colliders[0].radius", "the scene has no colliders"),
    ("fabrics[0].material.density", "fabrics[0].material.density: could not open missing.json"),
])
def test_overrides_that_do_not_apply_name_the_place(tmp_path, path, problem):
    document = {"type": "scene", "fabrics": [{"name": "a", "rows": 4, "material": "missing.json"}]}
    with pytest.raises(OverrideError, match=re.escape(problem)):
        resolve_scene(document, tmp_path / "s.json", [(parameter(path, [1]), 1)])


def _files(directory: Path) -> dict[str, int]:
    return {str(p.relative_to(directory)): p.stat().st_mtime_ns for p in directory.rglob("*") if p.is_file()}


def test_sweep_runs_equal_direct_runs_bitwise_and_a_rerun_does_nothing(small_scene, tmp_path):
    out = tmp_path / "sweep"
    parameters = {"physics.substeps": [4, 8], "fabrics[0].material.bending_rigidity": [2e-5, 2e-4]}
    rows = vornukit.sweep(small_scene, parameters, frames=20, out=out, workers=2, preview=False, verbose=False)

    assert [(r["physics.substeps"], r["fabrics[0].material.bending_rigidity"], r["status"]) for r in rows] == [
        (4, 2e-5, "ok"), (4, 2e-4, "ok"), (8, 2e-5, "ok"), (8, 2e-4, "ok")]
    assert len({r["worker"] for r in rows}) >= 1 and all(r["particles"] == 36 and r["frames"] == 20 for r in rows)
    for row in rows:
        case = out / row["case"]
        direct = tmp_path / "direct" / row["case"]
        assert cli.main(["simulate", str(case / "scene.json"), "--frames", "20", "--out", str(direct),
                         "--no-preview"]) == 0
        for name in ("sheet.obj", "state.vornu"):
            assert (case / name).read_bytes() == (direct / name).read_bytes(), (row["case"], name)
        assert row["lowest_y"] <= row["bbox_max_y"] and row["max_displacement"] > 0 and row["mean_speed"] >= 0
    # The swept values reach the engine: the four runs end in four different states.
    assert len({(out / r["case"] / "state.vornu").read_bytes() for r in rows}) == 4

    with open(out / TABLE, newline="") as handle:
        table = list(csv.DictReader(handle))
    assert [t["case"] for t in table] == [r["case"] for r in rows]
    assert [t["physics.substeps"] for t in table] == ["4", "4", "8", "8"]
    assert float(table[0]["lowest_y"]) == rows[0]["lowest_y"]

    # Nothing is left to run, so the rerun needs no cluster at all.
    before = _files(out)
    again = vornukit.sweep(small_scene, parameters, frames=20, out=out, scheduler="tcp://127.0.0.1:1",
                           preview=False, verbose=False)
    assert again == rows and _files(out) == before

    # A changed base scene is a new run of the same case directories.
    changed = json.loads(small_scene.read_text())
    changed["fabrics"][0]["rows"] = 5
    small_scene.write_text(json.dumps(changed))
    first = {"physics.substeps": [4], "fabrics[0].material.bending_rigidity": [2e-5]}
    rerun = vornukit.sweep(small_scene, first, frames=20, out=out, workers=1, preview=False, verbose=False)
    assert rerun[0]["case"] == rows[0]["case"] and rerun[0]["particles"] == 30


def test_failing_cases_are_error_rows_and_the_others_finish(small_scene, tmp_path):
    out = tmp_path / "sweep"
    parameters = ['physics.substeps=[4, "many", 4, 4]',
                  f'fabrics[0].material=["{COTTON}", "{COTTON}", "missing.json", "{COTTON}"]',
                  'fabrics[0].translation=[[0, 1, 0], [0, 1, 0], [0, 1, 0], [0, 1e6, 0]]']
    rows = vornukit.sweep(small_scene, parameters, zipped=True, frames=5, out=out, workers=2, preview=False,
                          verbose=False)
    assert [r["status"] for r in rows] == ["ok", "error", "error", "error"]
    assert rows[1]["error"] == 'scene.json: physics.substeps: must be a positive integer, got "many"'
    assert rows[2]["error"] == "fabrics[0].material: could not open missing.json: No such file or directory"
    assert rows[3]["error"].startswith("diverged at frame 0")
    assert (out / rows[0]["case"] / RECORD).is_file() and not (out / rows[1]["case"] / RECORD).exists()
    with open(out / TABLE, newline="") as handle:
        assert [t["status"] for t in csv.DictReader(handle)] == ["ok", "error", "error", "error"]


def _exit_once(marker: str) -> str:
    """Kills its worker the first time it runs."""
    if not os.path.exists(marker):
        Path(marker).touch()
        os._exit(1)
    return "second run"


def _exit_always() -> None:
    os._exit(1)


def test_local_workers_get_the_engine_threads_and_a_dying_one_is_retried_once(tmp_path):
    import distributed

    from vornukit.sweeps.cluster import client, row_of

    environment = dict(os.environ)
    with client(distributed, 1, None) as connected:
        # One engine thread per worker, whatever the cores: the workers share them already.
        threads = connected.run(lambda: os.environ.get("OMP_NUM_THREADS"))
        assert list(threads.values()) == ["1"]
        assert connected.submit(_exit_once, str(tmp_path / "ran"), pure=False).result() == "second run"
        future = connected.submit(_exit_always, pure=False)
        distributed.wait(future)
        assert row_of(distributed, future) == {
            "status": "error", "error": "the worker running this case died, also when retried"}
    assert dict(os.environ) == environment


def test_a_configured_engine_thread_count_reaches_the_local_workers():
    import dask
    import distributed

    from vornukit.sweeps.cluster import client

    environ = {**dask.config.get("distributed.nanny.pre-spawn-environ"), "OMP_NUM_THREADS": 3}
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environ}), client(distributed, 1, None) as connected:
        assert list(connected.run(lambda: os.environ.get("OMP_NUM_THREADS")).values()) == ["3"]


def _run_cli(args, env=None):
    return subprocess.run([sys.executable, "-m", "vornukit", *args], capture_output=True, text=True, env=env,
                          cwd=ROOT)


def test_sweep_without_dask_says_what_to_install(small_scene, tmp_path):
    blocker = tmp_path / "blocked" / "distributed"
    blocker.mkdir(parents=True)
    (blocker / "__init__.py").write_text("raise ImportError('No module named distributed')\n")
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(blocker.parent), os.environ.get("PYTHONPATH", "")])}
    run = _run_cli(["sweep", str(small_scene), "--set", "physics.substeps=[4]", "--out", str(tmp_path / "o")], env)
    assert run.returncode == 2 and run.stderr.strip().splitlines() == [
        "vornukit: vornukit sweep needs Dask: pip install 'vornukit[sweep]'"]
    assert not (tmp_path / "o").exists()


@pytest.mark.parametrize("args, problem", [
    (["--set", "physics.substeps"], "expected PATH=VALUES"),
    (["--set", "physics.substeps=[1,2]", "--set", "physics.iterations=[1]", "--zip"], "one length"),
    (["--set", "physics.substeps=[1]", "--workers", "0"], "--workers must be at least 1"),
    (["--set", "physics.substeps=[1]", "--frames", "-1"], "--frames must be at least 0"),
])
def test_sweep_usage_mistakes_give_one_line_and_exit_code_2(small_scene, tmp_path, capsys, args, problem):
    assert cli.main(["sweep", str(small_scene), "--out", str(tmp_path / "o"), *args]) == 2
    lines = capsys.readouterr().err.strip().splitlines()
    assert len(lines) == 1 and problem in lines[0]
    assert not (tmp_path / "o").exists()


def _local_clusters() -> list[str]:
    found = subprocess.run(["pgrep", "-f", "vornukit.sweeps.local_cluster"], capture_output=True, text=True)
    return found.stdout.split()


def test_ctrl_c_at_any_moment_of_a_sweep_is_one_line_exit_130_and_no_cluster_outlives_it(small_scene, tmp_path):
    slow = json.loads(small_scene.read_text())
    slow["physics"]["substeps"] = 5000  # no case can finish while the signals come
    small_scene.write_text(json.dumps(slow))
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    # Imports, reading the scene, the cluster's start (a few seconds), cases running.
    for delay in (0.5, 1.5, 3.0, 6.0, 12.0):
        process = subprocess.Popen([sys.executable, "-m", "vornukit", "sweep", str(small_scene), "--set",
                                    "physics.iterations=[1,2]", "--frames", "100000", "--no-preview",
                                    "--out", str(tmp_path / f"out{delay}")], cwd=ROOT, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        time.sleep(delay)
        process.send_signal(signal.SIGINT)
        stdout, stderr = process.communicate(timeout=120)
        assert process.returncode == 130, (delay, stdout, stderr)
        assert len(stderr.splitlines()) == 1 and "interrupted" in stderr, (delay, stderr)
        assert all(line.startswith("running ") for line in stdout.splitlines()), (delay, stdout)
    deadline = time.monotonic() + 60
    while _local_clusters() and time.monotonic() < deadline:
        time.sleep(0.5)
    assert not _local_clusters()
