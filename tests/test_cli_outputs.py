"""What the command line leaves behind when a run does not go to plan: killed, interrupted
with Ctrl-C (start-up included), blown up, out of disk or memory, given a folder it cannot
write, or asked for more than it can do."""
import json
import os
import re
import resource
import signal
import subprocess
import sys
import time

import pytest

import vornukit.__main__ as cli
from conftest import fill_disk
from vornukit import atomic

SCENE = {
    "type": "scene",
    "physics": {"substeps": 4, "iterations": 2, "environment": {"wind": [3, 0, 1]}},
    "fabrics": [{"name": "flag", "rows": 6, "cols": 8, "spacing": 0.05, "translation": [0, 1, 0],
                 "material": {"compliance": {}}, "pins": {"mode": "top_corners"}}],
}
OUTPUTS = {"flag.obj", "state.vornu", "animation.abc"}


def scene_file(folder, **physics):
    path = folder / "scene.json"
    path.write_text(json.dumps(dict(SCENE, physics=dict(SCENE["physics"], **physics))))
    return path


def first_run(folder):
    """A finished run's outputs in folder/out; returns them as bytes by name."""
    out = folder / "out"
    assert cli.main(["simulate", str(scene_file(folder)), "--frames", "2", "--abc", "--no-preview",
                     "--out", str(out)]) == 0
    return {path.name: path.read_bytes() for path in out.iterdir()}


def start_slow_run(folder, out):
    """A run of many slow frames; returns once it is stepping (its archive is open)."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    # A runner started in the background hands SIGINT down ignored; the run must see it.
    process = subprocess.Popen([sys.executable, "-m", "vornukit", "simulate", str(scene_file(folder, substeps=5000)),
                                "--frames", "100000", "--abc", "--no-preview", "--out", str(out)],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    deadline = time.monotonic() + 120
    while not list(out.glob(".vornukit-*.staging/animation.abc")):
        assert process.poll() is None and time.monotonic() < deadline, process.communicate()
        time.sleep(0.05)
    time.sleep(1.0)  # a few frames
    return process


def test_a_killed_run_leaves_the_previous_outputs_intact(tmp_path):
    previous = first_run(tmp_path)
    process = start_slow_run(tmp_path, tmp_path / "out")
    process.kill()
    process.communicate()
    out = tmp_path / "out"
    assert {name: (out / name).read_bytes() for name in previous} == previous


def test_ctrl_c_finishes_the_outputs_of_the_frames_done(vk, tmp_path):
    from alembic3d import Abc, AbcGeom

    previous = first_run(tmp_path)
    out = tmp_path / "out"
    process = start_slow_run(tmp_path, out)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 130, stderr
    line, = stdout.splitlines()
    frames = int(line.split()[2])
    assert line == (f"interrupted after {frames} frames; wrote {out / 'flag.obj'}, {out / 'state.vornu'}, "
                    f"{out / 'animation.abc'}")
    assert stderr == ""  # no progress bar off a terminal, no traceback
    assert set(os.listdir(out)) == OUTPUTS  # every temporary file renamed
    assert (out / "flag.obj").read_bytes() != previous["flag.obj"]
    assert vk.StateSerializer.get_state_info(str(out / "state.vornu")).frame == frames
    archive = Abc.IArchive(str(out / "animation.abc"))
    mesh = AbcGeom.IPolyMesh(archive.getTop().getChild("flag_xform"), "flag_mesh")
    assert mesh.getSchema().getNumSamples() == frames + 1


def test_a_full_disk_keeps_the_previous_outputs(tmp_path, small_disk, capsys):
    disk = small_disk("1m")
    previous = first_run(disk)
    fill_disk(disk)
    out = disk / "out"
    assert cli.main(["simulate", str(disk / "scene.json"), "--frames", "2", "--abc", "--no-preview",
                     "--out", str(out)]) == 2
    error = capsys.readouterr().err.strip()
    assert error == f"vornukit: {out}: cannot write to the output folder: No space left on device; wrote nothing"
    assert {path.name: path.read_bytes() for path in out.iterdir()} == previous


@pytest.mark.parametrize("physics, grid, flags, problem", [
    ({"substeps": 1_000_000_000}, {}, [], "physics.substeps: must be a positive integer no larger than 10000, got "
                                          "1000000000"),
    ({}, {}, ["--iterations", "20000"], "iterations: 20000 is more than the 10000 a frame can take"),
    ({}, {"rows": 20000, "cols": 20000}, [], "400000000 particles need about 762.9 GiB, but only "),
])
def test_runs_that_cannot_finish_are_refused_in_one_line(tmp_path, capsys, physics, grid, flags, problem):
    path = scene_file(tmp_path, **physics)
    document = json.loads(path.read_text())
    document["fabrics"][0].update(grid)
    path.write_text(json.dumps(document))
    assert cli.main(["simulate", str(path), "--out", str(tmp_path / "out"), *flags]) == 2
    error = capsys.readouterr().err
    assert error.startswith(f"vornukit: {path}: ") and problem in error and error.count("\n") == 1
    assert not (tmp_path / "out").exists() or not os.listdir(tmp_path / "out")


def test_running_out_of_memory_is_one_line(tmp_path):
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("AddressSanitizer's shadow memory does not fit under an address-space limit")
    path = tmp_path / "big.json"
    path.write_text(json.dumps({"type": "scene", "fabrics": [{"rows": 3000, "cols": 3000,
                                                              "material": {"compliance": {}}}]}))

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    command = [sys.executable, "-m", "vornukit", "simulate", str(path), "--out", str(tmp_path / "out")]
    refused = subprocess.run(command, env=env, preexec_fn=limit_memory, capture_output=True, text=True)
    assert refused.returncode == 2 and "9000000 particles need about 17.2 GiB" in refused.stderr
    ran = subprocess.run(command + ["--no-size-check"], env=env, preexec_fn=limit_memory,
                         capture_output=True, text=True)
    assert (ran.returncode, ran.stderr) == (2, f"vornukit: {path}: ran out of memory while building or stepping "
                                               "the scene\n")


# Inside every accepted range, yet a feather-light sheet in a 1000 m/s gale with stiffness at
# its limit stops being finite within a few frames under XPBD (the implicit solver, which a
# physical-model scene would otherwise step with, stays finite).
BLOWS_UP = {
    "type": "scene",
    "physics": {"solver": "xpbd", "substeps": 1, "iterations": 0, "gravity": [0, -1000, 0],
                "environment": {"wind": [1000, 1000, 1000], "air_density": 1000}},
    "fabrics": [{"name": "sheet", "rows": 6, "cols": 6, "spacing": 0.05, "translation": [0, 1, 0],
                 "material": {"model": "physical", "density": 1e-9, "stretch_stiffness": 1e9,
                              "shear_stiffness": 1e9, "bending_rigidity": 1000}}],
}


def test_a_run_that_blows_up_names_the_frame_exits_1_and_writes_nothing(tmp_path, capsys):
    previous = first_run(tmp_path)
    scene = tmp_path / "blows_up.json"
    scene.write_text(json.dumps(BLOWS_UP))
    assert cli.main(["validate", str(scene)]) == 0
    capsys.readouterr()
    for out in (tmp_path / "out", tmp_path / "new" / "out"):
        assert cli.main(["simulate", str(scene), "--frames", "300", "--abc", "--out", str(out)]) == 1
        captured = capsys.readouterr()
        assert captured.out == ""
        match = re.fullmatch(rf"vornukit: {re.escape(str(scene))}: diverged at frame (\d+): positions are not "
                             r"finite; wrote nothing\n", captured.err)
        assert match and 0 < int(match.group(1)) < 300, captured.err
    assert {path.name: path.read_bytes() for path in (tmp_path / "out").iterdir()} == previous
    assert not (tmp_path / "new").exists()


def test_killed_runs_leftovers_are_cleared_but_a_live_runs_are_kept(tmp_path):
    first_run(tmp_path)
    out = tmp_path / "out"
    killed = start_slow_run(tmp_path, out)
    killed.kill()
    killed.communicate()
    assert list(out.glob(".vornukit-*.staging"))  # what a killed run leaves
    # Temporary files of earlier versions, left by a process that is gone.
    for name in (f".flag.{killed.pid}-0123abcd.partial.obj", f".results.csv.{killed.pid}.tmp"):
        (out / name).write_text("left over")
    (out / f".staging.{killed.pid}-x1y2.partial").mkdir()
    with atomic.OutputSet(out) as live:  # another run, still writing into the same folder
        assert cli.main(["simulate", str(tmp_path / "scene.json"), "--frames", "2", "--abc", "--no-preview",
                         "--out", str(out)]) == 0
        assert set(os.listdir(out)) == OUTPUTS | {live.staging.name}
    assert set(os.listdir(out)) == OUTPUTS


def test_a_set_a_killed_run_was_moving_in_is_completed_first(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    for name in ("a.obj", "b.obj", "state.vornu"):
        (out / name).write_text("old")
    # Killed after moving a.obj: its folder holds the rest of the new set.
    moving = out / ".vornukit-4242-0a1b2c3d.commit"
    moving.mkdir()
    (out / "a.obj").write_text("new")
    for name in ("b.obj", "state.vornu"):
        (moving / name).write_text("new")
    atomic.OutputSet(out).discard()
    assert {path.name: path.read_text() for path in out.iterdir()} == {"a.obj": "new", "b.obj": "new",
                                                                      "state.vornu": "new"}


def test_ctrl_c_while_the_outputs_are_moved_in_waits_until_all_are(tmp_path, monkeypatch, capsys):
    first_run(tmp_path)
    capsys.readouterr()
    out = tmp_path / "out"
    replace = os.replace

    def replace_then_interrupt(source, target):
        replace(source, target)
        os.kill(os.getpid(), signal.SIGINT)

    monkeypatch.setattr(atomic.os, "replace", replace_then_interrupt)
    assert cli.main(["simulate", str(scene_file(tmp_path, gravity=[0, -1, 0])), "--frames", "3", "--abc",
                     "--no-preview", "--out", str(out)]) == 130
    monkeypatch.undo()
    line, = capsys.readouterr().out.splitlines()
    assert line == (f"interrupted after 3 frames; wrote {out / 'flag.obj'}, {out / 'state.vornu'}, "
                    f"{out / 'animation.abc'}")
    assert set(os.listdir(out)) == OUTPUTS
    assert [vk_frame(out)] == [3]


def vk_frame(out):
    import _vornukit_core as vk

    return vk.StateSerializer.get_state_info(str(out / "state.vornu")).frame


def read_only_folder(tmp_path, small_disk):
    """A folder no run can write to, with the reason the system gives."""
    if os.geteuid() != 0:
        folder = tmp_path / "locked"
        folder.mkdir()
        folder.chmod(0o555)
        return folder, "Permission denied"
    disk = small_disk("64k")
    subprocess.run(["mount", "-o", "remount,ro", str(disk)], check=True)
    return disk, "Read-only file system"


def test_an_output_folder_that_cannot_be_written_is_refused_before_the_first_frame(tmp_path, small_disk,
                                                                                    capsys):
    folder, reason = read_only_folder(tmp_path, small_disk)
    # A frame of 5000 substeps: had it stepped a single frame, the run could not end in time.
    scene = scene_file(tmp_path, substeps=5000)
    for out in (folder, folder / "out"):
        started = time.monotonic()
        assert cli.main(["simulate", str(scene), "--frames", "100000", "--abc", "--out", str(out)]) == 2
        assert time.monotonic() - started < 20
        error = capsys.readouterr().err
        assert error == f"vornukit: {out}: cannot write to the output folder: {reason}; wrote nothing\n"


def test_a_disk_that_fills_while_writing_names_the_output_and_keeps_the_previous_ones(tmp_path, small_disk,
                                                                                       capsys):
    disk = small_disk("1m")
    previous = first_run(disk)
    scene = disk / "big.json"
    scene.write_text(json.dumps(dict(SCENE, fabrics=[dict(SCENE["fabrics"][0], name="sheet", rows=60, cols=60)])))
    fill_disk(disk)
    filler = disk / "filler"
    os.truncate(filler, filler.stat().st_size - 16384)  # room for the run's first few bytes, not its outputs
    out = disk / "out"
    assert cli.main(["simulate", str(scene), "--frames", "1", "--no-preview", "--out", str(out)]) == 2
    error = capsys.readouterr().err
    assert error == f"vornukit: {out / 'sheet.obj'}: could not be written: No space left on device; wrote nothing\n"
    assert {path.name: path.read_bytes() for path in out.iterdir()} == previous


def run_until_signalled(command, delay, cwd=None):
    """Starts ``vornukit COMMAND``, sends SIGINT after ``delay`` seconds; returns the result."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    process = subprocess.Popen([sys.executable, "-m", "vornukit", *command], env=env, cwd=cwd,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    time.sleep(delay)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=180)
    return process.returncode, stdout, stderr


# From the interpreter's first import of the package: its own start-up before that (some tens
# of milliseconds) is Python's, not the program's.
DELAYS = [0.3, 0.5, 0.8, 1.2, 1.8, 2.5, 4.0]


def test_ctrl_c_at_any_moment_of_a_run_is_one_line_and_exit_130(tmp_path):
    scene = scene_file(tmp_path, substeps=5000)
    for delay in DELAYS:
        out = tmp_path / f"out{delay}"
        code, stdout, stderr = run_until_signalled(["simulate", str(scene), "--frames", "100000", "--abc",
                                                    "--out", str(out)], delay)
        lines = (stdout + stderr).splitlines()
        assert code == 130 and len(lines) == 1 and "interrupted" in lines[0], (delay, stdout, stderr)
        assert not out.exists() or not any(name.startswith(".vornukit-") for name in os.listdir(out))


def test_an_archive_that_cannot_be_opened_is_one_line_naming_it_and_no_engine_line(tmp_path, monkeypatch,
                                                                                   capfd):
    staged = atomic.OutputSet.path

    def unopenable(self, name):  # the archive's folder vanishes under it
        path = staged(self, name)
        return path.parent / "gone" / name if name == "animation.abc" else path

    monkeypatch.setattr(atomic.OutputSet, "path", unopenable)
    out = tmp_path / "out"
    assert cli.main(["simulate", str(scene_file(tmp_path)), "--frames", "2", "--abc", "--no-preview",
                     "--out", str(out)]) == 2
    captured = capfd.readouterr()
    assert captured.out == ""  # the engine's own coloured line stays unseen off a terminal
    assert captured.err == f"vornukit: {out / 'animation.abc'}: could not be written: the write failed; wrote nothing\n"
    assert not out.exists()


def test_a_folder_where_an_output_goes_stops_the_run_before_anything_moves(tmp_path, capsys):
    previous = first_run(tmp_path)
    out = tmp_path / "out"
    (out / "flag.obj").unlink()
    (out / "flag.obj").mkdir()
    assert cli.main(["simulate", str(tmp_path / "scene.json"), "--frames", "2", "--abc", "--no-preview",
                     "--out", str(out)]) == 2
    assert capsys.readouterr().err.endswith(
        f"vornukit: {out / 'flag.obj'}: could not be written: a folder of that name is in the way; wrote nothing\n")
    assert {path.name: path.read_bytes() for path in out.iterdir() if path.is_file()} == {
        name: data for name, data in previous.items() if name != "flag.obj"}
    assert set(os.listdir(out)) == OUTPUTS
