"""The previews: which frames the movie keeps, what the renderer puts in front, the ground
kept inside the box, and the movie file itself."""
import subprocess
import sys

import numpy as np
import pytest

from vornukit import preview
from vornukit.preview import camera, content, drawing, raster

pytest.importorskip("PIL")


@pytest.mark.parametrize("frames, fps, limit, kept, movie_fps", [
    (180, 60.0, 150, list(range(0, 181, 2)), 30.0),  # 3 s at 60 fps: every second frame
    (120, 60.0, 150, list(range(0, 121, 2)), 30.0),  # fits, but the movie keeps to 30 fps
    (120, 30.0, 150, list(range(121)), 30.0),        # fits: every frame, never faster than the run
    (149, 24.0, 150, list(range(150)), 24.0),
    (150, 24.0, 150, list(range(0, 151, 2)), 12.0),
    (200, 100.0, 150, list(range(0, 201, 4)), 25.0),  # the frame rate sets the stride, not the count
    (7, 24.0, 3, [3, 7], 6.0),                        # counted back from the last frame
    (0, 60.0, 150, [0], 30.0),
])
def test_sampler_keeps_evenly_spaced_frames_ending_on_the_last(vk, frames, fps, limit, kept, movie_fps):
    solver = vk.Solver()
    solver.add_particle(vk.Particle([0, 0, 0]))
    sampler = preview.FrameSampler(frames, fps, limit)
    for frame in range(frames + 1):
        solver.set_positions(np.array([[frame, 0.0, 0.0]]))
        sampler.offer(frame, solver)
    seen = [int(p[0, 0]) for p in sampler.positions]
    assert seen == kept and len(seen) <= limit
    assert sampler.fps == movie_fps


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


def test_triangles_sharing_edges_cover_their_union_without_holes():
    """A jittered grid of triangles over a rectangle that runs off the image: every pixel
    whose centre lies in the rectangle is covered, and no other."""
    rng = np.random.default_rng(0)
    xs, ys = np.linspace(-40.0, 100.0, 15), np.linspace(10.3, 77.7, 12)
    points = np.array([[x, y, rng.random()] for y in ys for x in xs])
    inner = (np.abs(points[:, 0] - 30) < 70) & (points[:, 1] > 11) & (points[:, 1] < 77)
    points[inner, :2] += rng.uniform(-3, 3, (inner.sum(), 2))
    corners = [(r * 15 + c, r * 15 + c + 1, (r + 1) * 15 + c + 1, (r + 1) * 15 + c) for r in range(11) for c in range(14)]
    triangles = np.array([t for a, b, c, d in corners for t in ((a, b, c), (a, c, d))])
    pixel, _, _ = raster.fragments(points, triangles, 64, 96)
    covered = np.zeros(64 * 96, dtype=bool)
    covered[pixel] = True
    rows = (np.arange(96) + 0.5)[:, None]
    expected = np.broadcast_to((rows > 10.3) & (rows < 77.7), (96, 64))
    np.testing.assert_array_equal(covered.reshape(96, 64), expected)


def test_the_nearer_surface_wins_pixel_by_pixel():
    """Two rectangles through each other, drawn together: the flat one is nearer on the
    left half, the tilted one on the right, whichever comes first."""
    flat = np.array([[0, 0, 0.0], [40, 0, 0.0], [40, 20, 0.0], [0, 20, 0.0]])
    tilted = flat + np.array([[0, 0, 1.0], [0, 0, -1.0], [0, 0, -1.0], [0, 0, 1.0]])
    quads = np.array([[0, 1, 2], [0, 2, 3], [4, 5, 6], [4, 6, 7]])
    red, blue = raster.pack_colours([[1, 0, 0], [0, 0, 1]])
    for first, second, colours in (flat, tilted, [red, blue]), (tilted, flat, [blue, red]):
        image = raster.DepthImage(np.zeros((20, 40), dtype=np.uint32))
        image.fill(np.vstack([first, second]), quads, np.repeat(colours, 2))
        assert (image.pixels[:, :20] == red).all() and (image.pixels[:, 20:] == blue).all()


QUARTER_TURN_ABOUT_X = [0.7071068, 0.0, 0.0, 0.7071068]  # a grid's rows along +z: it lies flat


def _sheet(vk, solver, world, centre, facing):
    """A 5 x 5 cloth 0.4 wide centred on ``centre``, lying flat or facing the camera."""
    cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().init_grid(5, 5, 0.1, cloth, solver, [0, 0, 0], QUARTER_TURN_ABOUT_X)
    positions = solver.get_positions()
    positions -= positions.mean(axis=0)
    if facing == "camera":  # turn the flat sheet (facing +y) to face the eye
        eye = camera.DEFAULT_VIEW.eye()
        axis = np.cross([0, 1.0, 0], eye)
        angle = np.arccos(eye[1])
        axis /= np.linalg.norm(axis)
        positions = (positions * np.cos(angle) + np.cross(axis, positions) * np.sin(angle)
                     + np.outer(positions @ axis, axis) * (1 - np.cos(angle)))
    solver.set_positions(positions + centre)
    world.add_cloth(cloth)
    return cloth


def _table_top(vk):
    """One horizontal triangle 18 m across at y = 0, holding the origin, its centre 2 m from
    the origin towards the camera: drawn as a whole by its centre, it would cover the sheet."""
    toward = camera.DEFAULT_VIEW.eye() * [1, 0, 1]
    centre = 2 * toward / np.linalg.norm(toward)
    corners = [centre + 6 * np.array([np.cos(a), 0, np.sin(a)]) for a in np.radians([0, 120, 240])]
    return vk.MeshCollider(corners, [[0, 1, 2]], 0.2)


def _what_shows(pixel):
    red, _, blue = (int(c) for c in pixel[:3])
    if red - blue > 40:
        return "cloth"  # orange in front, plum behind
    if blue > red:
        return "solid"  # blue grey
    return "plane"  # warm light grey


@pytest.mark.parametrize("sheet_at, facing, collider, shows", [
    ([0, 0, 0], "camera", "ball", "solid"),                 # inside the ball: hidden
    ("eye 0.6", "camera", "ball", "cloth"),                 # between the ball and the camera
    ("eye -0.6", "camera", "ball", "solid"),                # behind the ball
    ([0, 0.05, 0], "up", "table top", "cloth"),             # lying on a large triangle
    ([0, -0.05, 0], "up", "table top", "solid"),            # just under it
    ([0, -0.05, 0], "up", "ground", "plane"),               # just under the ground
    ([0, 0.05, 0], "up", "ground", "cloth"),
])
def test_what_is_nearer_the_camera_hides_what_is_behind(vk, sheet_at, facing, collider, shows):
    solver, world = vk.Solver(), vk.World()
    if isinstance(sheet_at, str):
        sheet_at = float(sheet_at.split()[1]) * camera.DEFAULT_VIEW.eye()
    cloth = _sheet(vk, solver, world, np.asarray(sheet_at, float), facing)
    colliders = {"ball": lambda: vk.SphereCollider([0, 0, 0], 0.3, 0.5), "table top": lambda: _table_top(vk),
                 "ground": lambda: vk.PlaneCollider([0, 0, 0], [0, 1, 0], 0.5)}
    world.add_collider(colliders[collider]())
    drawn = content.scene_content(world, [cloth])
    positions = solver.get_positions()
    renderer = drawing.Renderer(drawn, camera.bounds(drawn, [positions]), "", camera.DEFAULT_VIEW)
    image = renderer.frame(positions, 0.0)
    column, row, _ = renderer.screen(np.asarray(sheet_at, float))
    assert _what_shows(image[int(row), int(column)]) == shows


def test_a_frame_keeps_nothing_of_the_one_before(vk):
    """The renderer puts back only what the last pose covered: a pose drawn after another
    (a sheet that moved past a ball, a clock that grew a digit) comes out as drawn first."""
    solver, world = vk.Solver(), vk.World()
    cloth = _sheet(vk, solver, world, 0.6 * camera.DEFAULT_VIEW.eye(), "camera")
    world.add_collider(vk.SphereCollider([0, 0, 0], 0.3, 0.5))
    drawn = content.scene_content(world, [cloth])
    first = solver.get_positions()
    second = first + [0.3, -0.2, 0.0]
    box = camera.bounds(drawn, [first, second])
    renderer = drawing.Renderer(drawn, box, "title")
    renderer.frame(first, 9.99)
    after_another = renderer.frame(second, 10.0).copy()
    alone = drawing.Renderer(drawn, box, "title").frame(second, 10.0)
    np.testing.assert_array_equal(after_another, alone)
    assert not np.array_equal(after_another, drawing.Renderer(drawn, box, "title").frame(first, 9.99))


def _sheet_points(normal, across):
    """A 1 m square sheet's points, about its centre, with the given normal."""
    normal = np.asarray(normal, float) / np.linalg.norm(normal)
    across = np.asarray(across, float)
    along = np.cross(normal, across)
    grid = np.linspace(-0.5, 0.5, 11)
    return np.array([a * across + b * along for a in grid for b in grid])


@pytest.mark.parametrize("points, faces", [
    (_sheet_points([0, 1, 0], [1, 0, 0]), [0, 1, 0]),              # lying flat: from above
    (_sheet_points([0, 0, 1], [1, 0, 0]), [0, 0, 1]),              # a curtain across x
    (_sheet_points([1, 0, 0], [0, 0, 1]), [1, 0, 0]),              # a curtain across z
    (_sheet_points([0, 0, -1], [1, 0, 0]) + [0, 0, 3], [0, 0, 1]),  # seen from the side nearer the usual view
    (_sheet_points([np.sin(0.9), np.cos(0.9), 0], [0, 0, 1]), [np.sin(0.9), np.cos(0.9), 0]),  # a slope
    (np.random.default_rng(1).normal(size=(200, 3)), None),          # a ball: no broad side
])
def test_the_camera_faces_the_cloths_broad_side(points, faces):
    # The run's poses: the sheet drifting sideways; particle 0 belongs to no triangle and is not looked at.
    samples = [np.vstack([[50.0, 50.0, 50.0], points + [0.01 * k, 0, 0]]) for k in range(5)]
    view = camera.facing_view(samples, np.arange(1, len(points) + 1))
    if faces is None:
        assert view == camera.DEFAULT_VIEW
        return
    eye = view.eye()
    assert eye @ faces > 0.85  # within about 30 degrees of square on
    assert camera.LOWEST <= view.elevation <= camera.HIGHEST  # y stays up on the screen


def test_simulate_writes_a_movie_of_the_sampled_frames(tmp_path):
    imageio_ffmpeg = pytest.importorskip("imageio_ffmpeg")
    out = tmp_path / "out"
    run = subprocess.run([sys.executable, "-m", "vornukit", "simulate", "data/scenes/flag_in_wind.json",
                          "--frames", "200", "--fps", "100", "--out", str(out)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    movie = out / "preview.mp4"
    meta = next(imageio_ffmpeg.read_frames(str(movie)))
    assert meta["codec"] == "h264" and meta["size"] == (camera.SIZE_PX, camera.SIZE_PX)
    # 200 frames at 100 fps: every fourth frame, 51 of them, played at 25 fps (2 s).
    assert meta["fps"] == 25.0
    assert imageio_ffmpeg.count_frames_and_secs(str(movie))[0] == 51
    assert (out / "preview.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


BLOCK_PREVIEW_PACKAGES = """
import runpy, sys
class Missing:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] in ("PIL", "imageio_ffmpeg"):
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
    assert "Pillow and imageio-ffmpeg" in lines[0] and "pip install pillow imageio-ffmpeg" in lines[0]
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
