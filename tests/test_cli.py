"""The vornukit command line end to end, the host-side pinning rules and bulk positions."""
import json
import subprocess
import sys

import numpy as np
import pytest

import vornukit.__main__ as cli
from vornukit.pinning import pinned_particles

SMALL_SCENE = {
    "type": "scene",
    "name": "small",
    "physics": {"substeps": 4, "iterations": 2, "gravity": [0, -9.81, 0], "environment": {"wind": [3, 0, 1]}},
    "fabrics": [{"name": "flag", "type": "grid", "rows": 6, "cols": 8, "spacing": 0.05,
                 "material": {"density": 0.1, "compliance": {"structural": 1e-6, "shear": 1e-6, "bending": 0.01}},
                 "translation": [0, 1, 0], "pins": {"mode": "top_corners"}}],
    "colliders": [{"type": "sphere", "name": "ball", "center": [0.2, 0.5, 0], "radius": 0.2},
                  {"type": "plane", "name": "floor"}],
}


@pytest.fixture
def scene_file(tmp_path):
    path = tmp_path / "small.json"
    path.write_text(json.dumps(SMALL_SCENE))
    return path


def test_simulate_writes_readable_outputs(vk, scene_file, tmp_path, capsys):
    out = tmp_path / "out"
    assert cli.main(["simulate", str(scene_file), "--frames", "5", "--out", str(out)]) == 0
    summary = capsys.readouterr().out
    assert "particles: 48" in summary and "frames: 5" in summary
    ok, vertices, indices = vk.OBJLoader.load(str(out / "flag.obj"))
    assert ok and len(vertices) == 48 and len(indices) == 5 * 7 * 2 * 3
    info = vk.StateSerializer.get_state_info(str(out / "state.vornu"))
    assert (info.frame, info.particle_count) == (5, 48)
    assert (out / "preview.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # 6x8 grid: 6*7 + 5*8 structural, 2*5*7 shear, 5*7 bending constraints.
    assert "constraints: 187" in summary


@pytest.mark.parametrize("fps", [24, 30, 60])
def test_the_animation_holds_each_frame_at_its_time(vk, scene_file, tmp_path, fps):
    from alembic3d import Abc, AbcGeom

    from vornukit.simulation import simulate_scene

    out, frames, states = tmp_path / "anim", 6, []
    simulate_scene(scene_file, frames=frames, fps=fps, out_dir=out, preview=False, alembic=True,
                   on_frame=lambda frame, solver: states.append(solver.get_positions()))
    archive = Abc.IArchive(str(out / "animation.abc"))
    schema = AbcGeom.IPolyMesh(archive.getTop().getChild("flag_xform").getChild("flag_mesh"),
                               Abc.WrapExistingFlag.kWrapExisting).getSchema()
    assert schema.getNumSamples() == frames + 1
    sampling = schema.getTimeSampling()
    for index, state in enumerate(states):
        # Sample k is the state after k frames of 1/fps s, and stands for time k/fps.
        assert sampling.getSampleTime(index) == pytest.approx(index / fps, rel=1e-12)
        stored = schema.getValue(Abc.ISampleSelector(requestedIndex=index)).getPositions()
        np.testing.assert_array_equal(np.asarray(stored), state.astype(np.float32))


def test_simulate_without_preview_writes_none(scene_file, tmp_path):
    out = tmp_path / "anim"
    assert cli.main(["simulate", str(scene_file), "--frames", "3", "--out", str(out), "--abc", "--no-preview"]) == 0
    assert (out / "animation.abc").exists()
    assert not list(out.glob("preview.*"))


@pytest.mark.parametrize("content, problem", [
    (None, "no such scene file"),
    ("{ not json", "invalid JSON at line 1, column 3"),
    ('{"type": "preset"}', 'type: must be "scene", got "preset"'),
    ('{"type": "scene"}', "fabrics: required key is missing"),
])
def test_bad_scene_files_give_one_line_and_exit_code_2(tmp_path, content, problem):
    path = tmp_path / "scene.json"
    if content is not None:
        path.write_text(content)
    for command in (["simulate", str(path), "--frames", "1", "--out", str(tmp_path / "o")], ["info", str(path)]):
        run = subprocess.run([sys.executable, "-m", "vornukit", *command], capture_output=True, text=True)
        assert run.returncode == 2
        lines = run.stderr.strip().splitlines()
        assert len(lines) == 1 and str(path) in lines[0] and problem in lines[0]
        assert "Traceback" not in run.stderr


def test_info_prints_the_header(scene_file, capsys):
    assert cli.main(["info", str(scene_file)]) == 0
    text = capsys.readouterr().out
    assert "scene: small" in text and "flag: 6 x 8 grid" in text and "ball: sphere" in text


def build_grid(vk, rows, cols, rotation=(0, 0, 0, 1), mode=None, threshold=0.1):
    solver = vk.Solver()
    cloth = vk.Cloth("c", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().init_grid(rows, cols, 0.1, cloth, solver, [0, 0, 0], list(rotation))
    cloth.set_pin(vk.Pin(mode or vk.PinMode.TOP_CORNERS, 0.0, threshold))
    return solver, cloth


def test_top_corners_of_an_upright_grid_are_the_last_row_ends(vk):
    solver, cloth = build_grid(vk, 4, 5)
    assert pinned_particles(cloth, solver.get_positions()) == [cloth.get_particle_id(3, 0), cloth.get_particle_id(3, 4)]


def test_top_corners_follow_the_rotation(vk):
    # Half a turn about z puts row 0 on top.
    solver, cloth = build_grid(vk, 4, 5, rotation=(0, 0, 1, 0))
    assert pinned_particles(cloth, solver.get_positions()) == [cloth.get_particle_id(0, 0), cloth.get_particle_id(0, 4)]
    # A quarter turn about z turns +x into +y: the last column is on top.
    solver, cloth = build_grid(vk, 4, 5, rotation=(0, 0, np.sqrt(0.5), np.sqrt(0.5)))
    assert pinned_particles(cloth, solver.get_positions()) == [cloth.get_particle_id(0, 4), cloth.get_particle_id(3, 4)]


def test_by_height_pins_every_particle_near_the_top(vk):
    solver, cloth = build_grid(vk, 5, 3, mode=vk.PinMode.BY_HEIGHT, threshold=0.15)
    expected = [cloth.get_particle_id(r, c) for r in (3, 4) for c in range(3)]
    assert sorted(pinned_particles(cloth, solver.get_positions())) == sorted(expected)


def test_positions_round_trip_and_shape_errors(vk):
    solver, _ = build_grid(vk, 2, 3)
    positions = solver.get_positions()
    assert positions.shape == (6, 3) and positions.dtype == np.float64
    solver.set_positions(positions + 1.0)
    assert np.array_equal(solver.get_positions(), positions + 1.0)
    assert np.array_equal(solver.get_particles()[5].get_position(), positions[5] + 1.0)
    for bad in (np.zeros((5, 3)), np.zeros((6, 2)), np.zeros(18)):
        with pytest.raises(ValueError, match=r"\(6, 3\)"):
            solver.set_positions(bad)


def test_package_paths_may_be_path_objects(scene_file, tmp_path):
    from vornukit import simulate_scene, validate_scene

    assert validate_scene(scene_file).ok
    result = simulate_scene(scene_file, frames=2, out_dir=tmp_path / "out", alembic=True)
    assert sorted(p.name for p in result.outputs) == ["animation.abc", "flag.obj", "preview.mp4", "preview.png",
                                                        "state.vornu"]
    assert all(p.is_file() for p in result.outputs)
