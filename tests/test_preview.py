"""The previews: which frames the movie keeps, what the renderer puts in front, the ground
kept inside the box, and the movie file itself."""
import subprocess
import sys

import numpy as np
import pytest

from vornukit import preview
from vornukit.preview import camera, content, drawing

pytest.importorskip("matplotlib")


@pytest.mark.parametrize("frames, limit, kept, fps", [
    (180, 150, list(range(0, 181, 2)), 30.0),   # 3 s at 60 fps: every second frame
    (120, 150, list(range(121)), 60.0),         # fits: every frame, never faster than the run
    (149, 150, list(range(150)), 60.0),
    (150, 150, list(range(0, 151, 2)), 30.0),
    (7, 3, [3, 7], 15.0),                       # counted back from the last frame
    (0, 150, [0], 60.0),
])
def test_sampler_keeps_evenly_spaced_frames_ending_on_the_last(vk, frames, limit, kept, fps):
    solver = vk.Solver()
    solver.add_particle(vk.Particle([0, 0, 0]))
    sampler = preview.FrameSampler(frames, 60.0, limit)
    seen = []
    for frame in range(frames + 1):
        solver.set_positions(np.array([[frame, 0.0, 0.0]]))
        sampler.offer(frame, solver)
    seen = [int(p[0, 0]) for p in sampler.positions]
    assert seen == kept and len(seen) <= limit
    assert sampler.fps == fps


@pytest.mark.parametrize("origin, normal, corners", [
    ([0, -0.5, 0], [0, 1, 0], 4),       # the ground through the box: its square cross-section
    ([0, 0, 0], [1, 1, 1], 6),          # through the centre, across the diagonal: a hexagon
    ([0.8, 0.8, 0.8], [1, 1, 1], 3),  # cutting off one corner
    ([0, -3, 0], [0, 1, 0], 0),         # below the box: nothing
])
def test_planes_are_drawn_only_inside_the_box(origin, normal, corners):
    centre, half = np.zeros(3), 1.0
    normal = np.asarray(normal, float) / np.linalg.norm(normal)
    plane = content.Plane(np.asarray(origin, float), normal)
    polygon = camera.plane_polygon(plane, centre, half)
    assert len(polygon) == corners
    if corners:
        assert np.all(np.abs(polygon - centre) <= half + 1e-9)
        assert np.allclose((polygon - plane.origin) @ normal, 0)
        # In order around the polygon: the edges turn the same way all round.
        edges = np.roll(polygon, -1, axis=0) - polygon
        turns = np.cross(edges, np.roll(edges, -1, axis=0)) @ normal
        assert np.all(turns > 0) or np.all(turns < 0)
    for segment in camera.plane_lines(plane, centre, half):
        assert np.all(np.abs(segment - centre) <= half + 1e-9)


def _sheet_and_ball(vk, offset):
    """A 9 x 9 cloth facing the camera, centred ``offset`` along the line of sight (positive:
    towards the camera), and a sphere of radius 0.3 at the origin."""
    solver, world = vk.Solver(), vk.World()
    cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().init_grid(9, 9, 0.1, cloth, solver, [0, 0, 0], [0, 0, 0, 1])
    eye = _eye_in_scene()
    # Turn the grid (in the x-y plane, facing +z) to face the eye, and centre it on the line.
    positions = solver.get_positions()
    positions -= positions.mean(axis=0)
    axis = np.cross([0, 0, 1.0], eye)
    angle = np.arccos(eye[2])
    axis /= np.linalg.norm(axis)
    turned = (positions * np.cos(angle) + np.cross(axis, positions) * np.sin(angle)
              + np.outer(positions @ axis, axis) * (1 - np.cos(angle)))
    solver.set_positions(turned + offset * eye)
    world.add_cloth(cloth)
    world.add_collider(vk.SphereCollider([0, 0, 0], 0.3, 0.5))
    return solver, world, cloth


def _eye_in_scene():
    elevation, azimuth = np.radians(camera.ELEVATION), np.radians(camera.AZIMUTH)
    plot = np.array([np.cos(elevation) * np.cos(azimuth), np.cos(elevation) * np.sin(azimuth), np.sin(elevation)])
    return plot[[1, 2, 0]]  # plot (X, Y, Z) = scene (z, x, y)


@pytest.mark.parametrize("offset, in_front", [(0.6, "cloth"), (-0.6, "ball")])
def test_what_is_nearer_the_camera_hides_what_is_behind(vk, offset, in_front):
    from mpl_toolkits.mplot3d import proj3d

    solver, world, cloth = _sheet_and_ball(vk, offset)
    drawn = content.scene_content(world, [cloth])
    positions = solver.get_positions()
    renderer = drawing.Renderer(drawn, camera.bounds(drawn, [positions]), "")
    image = renderer.frame(positions, 0.0)
    x, y, _ = proj3d.proj_transform(0.0, 0.0, 0.0, renderer.axes.get_proj())
    column, row = renderer.axes.transData.transform((x, y))
    pixel = image[image.shape[0] - int(round(row)), int(round(column))].astype(float)
    # The cloth is orange (red well above blue); the ball grey.
    is_cloth = pixel[0] - pixel[2] > 40
    assert is_cloth == (in_front == "cloth"), pixel


def test_simulate_writes_a_movie_of_the_sampled_frames(tmp_path):
    imageio_ffmpeg = pytest.importorskip("imageio_ffmpeg")
    out = tmp_path / "out"
    run = subprocess.run([sys.executable, "-m", "vornukit", "simulate", "data/scenes/flag_in_wind.json",
                          "--frames", "200", "--fps", "100", "--out", str(out)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    movie = out / "preview.mp4"
    meta = next(imageio_ffmpeg.read_frames(str(movie)))
    assert meta["codec"] == "h264" and meta["size"] == (camera.SIZE_PX, camera.SIZE_PX)
    # 200 frames at 100 fps: every second frame, 101 of them, played at 50 fps (2 s).
    assert meta["fps"] == 50.0
    assert imageio_ffmpeg.count_frames_and_secs(str(movie))[0] == 101
    assert (out / "preview.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


BLOCK_PREVIEW_PACKAGES = """
import runpy, sys
class Missing:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] in ("matplotlib", "imageio_ffmpeg"):
            raise ModuleNotFoundError(f"No module named {name!r}")
sys.meta_path.insert(0, Missing())
sys.argv = ["vornukit", *sys.argv[1:]]
runpy.run_module("vornukit", run_name="__main__")
"""


def test_without_the_preview_packages_the_run_goes_on_and_says_so_once(tmp_path):
    out = tmp_path / "out"
    run = subprocess.run([sys.executable, "-c", BLOCK_PREVIEW_PACKAGES, "simulate",
                          "data/scenes/flag_in_wind.json", "--frames", "3", "--out", str(out)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = [line for line in run.stderr.replace("\r", "\n").splitlines() if line.strip() and not line.startswith("[")]
    assert len(lines) == 1, run.stderr
    assert "matplotlib and imageio-ffmpeg" in lines[0] and "pip install matplotlib imageio-ffmpeg" in lines[0]
    assert (out / "flag.obj").exists() and (out / "state.vornu").exists()
    assert not (out / "preview.png").exists() and not (out / "preview.mp4").exists()


def test_colliders_are_drawn_by_kind_and_meshes_from_the_engine(vk, tmp_path):
    # The mesh's file is gone once loaded: its triangles must come from the engine, at its pose.
    mesh_file = tmp_path / "rock.obj"
    mesh_file.write_bytes(open("data/meshes/sphere_low.obj", "rb").read())
    world = vk.World()
    world.add_mesh_collider(str(mesh_file), 0.2, "rock")
    mesh_file.unlink()
    world.move_collider(0, [0, 1, 0], [0, 0, 0, 1])
    world.add_collider(vk.MeshCollider([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]], 0.2))  # no file at all
    world.add_collider(vk.MeshCollider([[0, 0, 0]], [], 0.2))  # nothing to draw
    world.add_plane_collider([0, -1, 0], [0, 2, 0], 0.2, "ground")
    world.add_sphere_collider([0, 0, 0], 0.5, 0.2, "ball")
    world.add_capsule_collider([0, 0, 0], [0, 1, 0], 0.5, 0.2, "round")
    drawn = content.scene_content(world, [])
    rock, triangle, ball, round_capsule = drawn.solids
    _, vertices, indices = vk.OBJLoader.load("data/meshes/sphere_low.obj")
    np.testing.assert_array_equal(rock.vertices, np.array(vertices) + [0, 1, 0])
    np.testing.assert_array_equal(rock.triangles.ravel(), indices)
    np.testing.assert_array_equal(triangle.triangles, [[0, 1, 2]])
    np.testing.assert_allclose(np.linalg.norm(ball.vertices, axis=1), 0.5)
    along = np.clip(round_capsule.vertices[:, 1], 0, 1)
    np.testing.assert_allclose(np.linalg.norm(round_capsule.vertices - np.outer(along, [0, 1, 0]), axis=1), 0.5)
    (ground,) = drawn.planes
    np.testing.assert_array_equal(ground.normal, [0, 1, 0])
