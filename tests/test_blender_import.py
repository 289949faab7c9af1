"""The Blender opener reads an archive's time sampling itself (Blender's Python has no Alembic
reader of its own to ask), sets the scene's rate before importing, and the whole range after.
Where VORNU_BPY_PYTHON names a Python with Blender as a module (bpy), a recorded run is also
opened in Blender itself; the test is skipped elsewhere."""
import json
import os
import subprocess
import sys
import types
from pathlib import Path

import numpy as np
import pytest

from vornukit import blender_import

FRAMES = 7


def record(vk, path, frame_time=None):
    points = np.array([[0.0, 0, 0], [1, 0, 0], [0, 1, 0]])
    exporter = vk.AlembicExporter()
    if frame_time:
        exporter.set_frame_time(frame_time)
    assert exporter.open(path, ["cloth"], points, [[0, 1, 2]], [[0, 1, 2]])
    for frame in range(FRAMES):
        exporter.write_frame(points + frame, 0.0)
    exporter.close()
    return path


@pytest.fixture
def archive(vk, tmp_path):
    return record(vk, str(tmp_path / "animation.abc"))


def test_the_time_sampling_agrees_with_an_independent_reader(archive):
    from alembic3d import Abc

    reader = Abc.IArchive(archive)
    samplings = blender_import.read_time_samplings(archive)
    assert len(samplings) == reader.getNumTimeSamplings()
    for index, sampling in enumerate(samplings):
        expected = reader.getTimeSampling(index)
        assert sampling.time_per_cycle == expected.getTimeSamplingType().getTimePerCycle()
        assert list(sampling.times) == list(expected.getStoredTimes())
        assert sampling.samples == reader.getMaxNumSamplesForTimeSamplingIndex(index)
    assert blender_import.animation_of(archive) == (60.0, 0.0, FRAMES / 60)


@pytest.mark.parametrize("fps", [24, 30, 30000 / 1001])
def test_the_rate_is_the_recordings_own(vk, tmp_path, fps):
    path = record(vk, str(tmp_path / "animation.abc"), 1 / fps)
    animation = blender_import.animation_of(path)
    assert animation.fps == pytest.approx(fps, rel=1e-12)
    assert (animation.start, animation.end) == (0.0, pytest.approx(FRAMES / fps, rel=1e-12))


@pytest.mark.parametrize("content, problem", [
    (b"", "not an Alembic archive"),
    (b"PK\x03\x04" + bytes(40), "not an Alembic archive"),
    (b"Ogawa\xff\x00\x01" + (16).to_bytes(8, "little") + (2).to_bytes(8, "little") + bytes(16), "2 children"),
    (b"Ogawa\xff\x00\x01" + (16).to_bytes(8, "little") + (6).to_bytes(8, "little"), "ends inside a block"),
])
def test_other_files_are_refused_with_a_reason(tmp_path, content, problem):
    path = tmp_path / "not.abc"
    path.write_bytes(content)
    with pytest.raises(ValueError, match=problem):
        blender_import.read_time_samplings(str(path))


@pytest.mark.parametrize("fps, rate", [(60.0, (60, 1.0)), (24.0, (24, 1.0)), (30000 / 1001, (30, 1.001))])
def test_blender_rates(fps, rate):
    whole, base = blender_import.blender_rate(fps)
    assert whole == rate[0] and base == pytest.approx(rate[1]) and whole / base == pytest.approx(fps)


def test_opening_sets_the_rate_before_the_import_and_the_range_after(archive, monkeypatch):
    calls = []
    render = types.SimpleNamespace(fps=24, fps_base=1.0)
    scene = types.SimpleNamespace(render=render, frame_start=1, frame_end=250,
                                  frame_set=lambda frame: calls.append(("frame", frame)))

    def alembic_import(filepath):
        calls.append(("import", filepath, render.fps, render.fps_base))

    bpy = types.SimpleNamespace(context=types.SimpleNamespace(scene=scene),
                                ops=types.SimpleNamespace(wm=types.SimpleNamespace(alembic_import=alembic_import)))
    monkeypatch.setitem(sys.modules, "bpy", bpy)
    assert blender_import.main(["blender", "--python", "blender_import.py", "--", archive]) == 0
    assert calls == [("import", archive, 60, 1.0), ("frame", 0)]
    assert (scene.frame_start, scene.frame_end) == (0, FRAMES)


def bpy_python():
    python = os.environ.get("VORNU_BPY_PYTHON", "")
    if not python or not Path(python).exists():
        pytest.skip("set VORNU_BPY_PYTHON to a Python with the bpy module to open an archive in Blender")
    return python


def test_blender_shows_the_run_at_its_rate_with_uvs_and_normals(tmp_path):
    from vornukit.simulation import simulate_scene

    python = bpy_python()
    rows, cols, frames, fps = 6, 8, 24, 24
    scene = tmp_path / "scene.json"
    scene.write_text(json.dumps({
        "type": "scene", "physics": {"substeps": 4, "gravity": [0, -9.81, 0]},
        "fabrics": [{"name": "flag", "type": "grid", "rows": rows, "cols": cols, "spacing": 0.1,
                     "material": {"density": 0.1, "compliance": {}}, "translation": [0, 1, 0],
                     "pins": {"mode": "top_corners"}}]}))
    states = []
    simulate_scene(scene, frames=frames, fps=fps, out_dir=tmp_path / "out", preview=False, alembic=True,
                   on_frame=lambda frame, solver: states.append(solver.get_positions()))
    session = Path(__file__).with_name("blender_session.py")
    run = subprocess.run([python, str(session), str(tmp_path / "out" / "animation.abc"), "0", str(frames)],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout.strip().splitlines()[-1])
    assert report["rate"] == [fps, 1.0] and report["range"] == [0, frames]
    for frame, seen in report["frames"].items():
        assert seen["uv_maps"] == ["uv"] and seen["custom_normals"]
        assert seen["normal_agreement"] > 0.999  # the imported normals face as Blender's faces do
        k = np.array(seen["corner_vertices"])
        expected_uvs = np.stack([(k % cols) / (cols - 1), (k // cols) / (rows - 1)], axis=1)
        np.testing.assert_allclose(seen["corner_uvs"], expected_uvs, atol=1e-6)
    # Blender turns the archive's y up into its z up: (x, y, z) -> (x, -z, y).
    x, y, z = states[-1].T
    np.testing.assert_allclose(report["frames"][str(frames)]["vertices"], np.stack([x, -z, y], axis=1), atol=1e-5)
