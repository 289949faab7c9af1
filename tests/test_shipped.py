"""The shipped scenes and example scripts: `vornukit examples` lists them, says where one is,
copies them out, and a copy runs where it lands."""
import json
import os
import re
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import vornukit
import vornukit.__main__ as cli
from vornukit import shipped

ROOT = Path(__file__).resolve().parent.parent
SCENES = sorted(p.name for p in (ROOT / "data" / "scenes").glob("*.json"))
SCRIPTS = sorted(p.name for p in (ROOT / "examples").glob("*.py"))


def test_the_listing_has_every_scene_and_script_one_a_line(capsys):
    assert cli.main(["examples"]) == 0
    lines = capsys.readouterr().out.splitlines()
    assert [line.split()[:2] for line in lines] == \
        [[name, "scene"] for name in SCENES] + [[name, "script"] for name in SCRIPTS]
    course = next(line for line in lines if line.startswith("obstacle_course.json"))
    assert course.endswith("Obstacle course")  # the scene's own name
    hanging = next(line for line in lines if line.startswith("hanging_cloth.py"))
    assert hanging.endswith("A square of cloth hung from two corners, swaying in a gusting breeze.")


def test_named_examples_print_their_paths(capsys):
    assert cli.main(["examples", "obstacle_course", "hanging_cloth.py", "obstacle_course.json"]) == 0
    assert capsys.readouterr().out.splitlines() == [str(ROOT / "data" / "scenes" / "obstacle_course.json"),
                                                    str(ROOT / "examples" / "hanging_cloth.py")]


@pytest.mark.parametrize("arguments, message", [
    (["examples", "nothing_of_that_name"], "no example named 'nothing_of_that_name' (known: "),
    (["examples", "drape_sphere", "--copy", "{taken}"], "drape_sphere.json exists already; copied nothing"),
])
def test_mistakes_are_one_line_and_exit_code_2(capsys, tmp_path, arguments, message):
    (tmp_path / "drape_sphere.json").write_text("mine")
    code = cli.main([a.format(taken=tmp_path) for a in arguments])
    err = capsys.readouterr().err
    assert code == 2 and len(err.splitlines()) == 1 and message in err, err
    assert (tmp_path / "drape_sphere.json").read_text() == "mine"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["drape_sphere.json"]


def test_a_name_shared_by_a_scene_and_a_script_needs_its_suffix(tmp_path, monkeypatch):
    (tmp_path / "scenes").mkdir()
    (tmp_path / "scripts").mkdir()
    (tmp_path / "scenes" / "twin.json").write_text(json.dumps({"name": "Twin"}))
    (tmp_path / "scripts" / "twin.py").write_text('"""Twin."""\n')
    monkeypatch.setattr(shipped, "shipped_folders",
                        lambda: {shipped.SCENE: tmp_path / "scenes", shipped.SCRIPT: tmp_path / "scripts"})
    with pytest.raises(shipped.UnknownExample, match="'twin' names more than one example: twin.json, twin.py"):
        shipped.find_example("twin")
    assert shipped.find_example("twin.py").summary == "Twin."


def test_copies_run_from_the_folder_they_land_in(tmp_path, capsys):
    """A copied scene still finds the shipped presets and meshes it names, and a copied
    script the mesh it reads."""
    out = tmp_path / "mine"
    assert cli.main(["examples", "obstacle_course", "inflated_cloth", "--copy", str(out)]) == 0
    assert capsys.readouterr().out.splitlines() == [f"wrote {out / 'obstacle_course.json'}",
                                                    f"wrote {out / 'inflated_cloth.py'}"]
    assert sorted(p.name for p in out.iterdir()) == ["inflated_cloth.py", "obstacle_course.json"]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))  # this tree's package, from any folder
    run = subprocess.run([sys.executable, "-m", "vornukit", "validate", "obstacle_course.json"], cwd=out,
                         capture_output=True, text=True, env=env)
    assert run.returncode == 0 and run.stdout.strip() == "obstacle_course.json: ok", run.stderr
    run = subprocess.run([sys.executable, "inflated_cloth.py"], cwd=out, capture_output=True, text=True,
                         env=env, timeout=300)
    assert run.returncode == 0 and "Traceback" not in run.stderr, run.stderr


def test_copying_everything_takes_every_file(tmp_path, capsys):
    assert cli.main(["examples", "--copy", str(tmp_path)]) == 0
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(SCENES + SCRIPTS)
    assert (tmp_path / "flag_in_wind.json").read_bytes() == (ROOT / "data" / "scenes" / "flag_in_wind.json").read_bytes()


def test_the_package_help_names_only_extras_that_exist():
    extras = set(tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["optional-dependencies"])
    named = set(re.findall(r"``(\w+)`` extra", vornukit.__doc__)) | set(re.findall(r"vornukit\[(\w+)\]", vornukit.__doc__))
    assert named and named <= extras, named - extras
