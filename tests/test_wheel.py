"""The wheel as a user gets it: built from this checkout, repaired by auditwheel to a manylinux
tag, installed into a fresh virtual environment outside the checkout,
and run on a shipped scene from an empty folder, so that nothing of the checkout helps.

The build reuses the build directory of `pip install .` (build/<wheel tag>), so after
scripts/bootstrap.sh it only relinks; the fresh environment takes NumPy, Pillow and
the other dependencies from PyPI (or pip's cache)."""
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
SCENE = ROOT / "data" / "scenes" / "obstacle_course.json"


def _run(command, **kwargs):
    run = subprocess.run(command, capture_output=True, text=True, **kwargs)
    assert run.returncode == 0, f"{command}\n{run.stdout}\n{run.stderr}"
    return run


def _clean_env():
    """The environment without anything that points Python at this checkout."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    env["PATH"] = os.pathsep.join([str(Path(sys.executable).parent), env.get("PATH", "")])
    return env


@pytest.fixture(scope="module")
def repaired_wheel(tmp_path_factory):
    pytest.importorskip("auditwheel")
    built = tmp_path_factory.mktemp("wheel")
    _run([sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation", "-q", "-w", str(built),
          str(ROOT)], env=_clean_env())
    (wheel,) = built.glob("vornukit-*.whl")
    repaired = built / "repaired"
    _run([sys.executable, "-m", "auditwheel", "repair", "-w", str(repaired), str(wheel)], env=_clean_env())
    (result,) = repaired.glob("vornukit-*.whl")
    return result


def test_the_wheel_is_manylinux_and_carries_its_data_and_types(repaired_wheel):
    assert "-manylinux_" in repaired_wheel.name and repaired_wheel.name.endswith("_x86_64.whl")
    names = zipfile.ZipFile(repaired_wheel).namelist()
    for shipped in ("_vornukit_core-stubs/__init__.pyi", "vornukit/py.typed", "vornukit/data/meshes/sphere_dense.obj",
                    "vornukit/data/configs/materials/silk.json", "vornukit/shipped.py"):
        assert shipped in names
    # Every shipped scene and example script, and nothing else of the checkout's folders.
    assert sorted(n for n in names if n.startswith(("vornukit/data/scenes/", "vornukit/data/examples/"))
                  and not n.endswith("/")) == \
        [f"vornukit/data/examples/{p.name}" for p in sorted((ROOT / "examples").glob("*.py"))] + \
        [f"vornukit/data/scenes/{p.name}" for p in sorted((ROOT / "data" / "scenes").glob("*.json"))]
    metadata = zipfile.ZipFile(repaired_wheel).read(next(n for n in names if n.endswith(".dist-info/METADATA")))
    fields = [line.split(": ", 1) for line in metadata.decode().split("\n\n")[0].splitlines() if ": " in line]
    keys = {key for key, _ in fields}
    assert {"Summary", "License-Expression", "License-File", "Project-URL", "Classifier", "Keywords",
            "Description-Content-Type"} <= keys, keys
    assert any(n.endswith(".dist-info/licenses/LICENSE") for n in names)
    # The OBJ parser is compiled in: the only library auditwheel had to graft is the OpenMP runtime.
    grafted = [n.split("/")[-1] for n in names if n.startswith("vornukit.libs/") and not n.endswith("/")]
    assert all(n.startswith("libgomp") for n in grafted), grafted


def test_a_fresh_environment_runs_a_shipped_scene_from_any_folder(repaired_wheel, tmp_path):
    venv = tmp_path / "venv"
    env = _clean_env()
    _run([sys.executable, "-m", "venv", str(venv)], env=env)
    python = venv / "bin" / "python"
    _run([str(python), "-m", "pip", "install", "-q", f"vornukit @ {repaired_wheel.as_uri()}"], env=env)

    work = tmp_path / "work"
    work.mkdir()
    # A shipped scene as a newcomer finds it: listed, then copied out of the package; its
    # presets and mesh come from the installed package.
    listing = _run([str(venv / "bin" / "vornukit"), "examples"], cwd=work, env=env).stdout
    assert ["obstacle_course.json", "scene"] in [line.split()[:2] for line in listing.splitlines()], listing
    assert "hanging_cloth.py" in listing, listing
    _run([str(venv / "bin" / "vornukit"), "examples", "obstacle_course", "--copy", "."], cwd=work, env=env)
    assert (work / "obstacle_course.json").read_bytes() == SCENE.read_bytes()
    run = _run([str(venv / "bin" / "vornukit"), "simulate", "obstacle_course.json", "--frames", "12", "--abc",
                "--out", "out"], cwd=work, env=env)
    assert "Traceback" not in run.stderr
    written = sorted(p.name for p in (work / "out").iterdir())
    assert written == ["animation.abc", "bag.obj", "curtain.obj", "preview.mp4", "preview.png", "state.vornu"]

    where = _run([str(python), "-c", "import _vornukit_core, vornukit; print(_vornukit_core.__file__); "
                  "print(vornukit.__file__)"], cwd=work, env=env).stdout.split()
    assert all(Path(p).is_relative_to(venv) for p in where), where

    # A type checker finds the installed stubs: misuse of the module is an error.
    pytest.importorskip("mypy")
    (work / "use.py").write_text("import _vornukit_core as vk\nimport vornukit\nvk.Solver().set_substeps(2.5)\n")
    check = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--python-executable", str(python),
                            "use.py"], cwd=work, env=env, capture_output=True, text=True)
    assert [line.split(":")[1] for line in check.stdout.splitlines() if ": error:" in line] == ["3"], check.stdout
