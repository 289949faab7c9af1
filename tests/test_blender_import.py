"""The Blender opener reads an archive's time sampling itself (Blender's Python has no Alembic
reader of its own to ask), sets the scene's rate before importing, and the whole range after."""
import sys
import types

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
