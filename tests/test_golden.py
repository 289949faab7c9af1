"""Golden trajectories: small scenes, each stepped a fixed number of frames, must reproduce
stored positions bit for bit. Between them they drive every part of the step: gravity and
wind, pins and attachments, stitches and a volume constraint, each collider kind at rest and
moving, self-contacts that really fire, and a grid whose constraint groups are large enough
to be solved by the whole team of threads; and cloths of the physical fabric model (hinges,
damping rates, real masses) hanging, stitched, folded onto themselves, as a curved mesh and as a
grid large enough that one thread walks it tile by tile; and the physical cloths again under
the implicit solver. Any change that alters a result, even in the last
bit, shows here; performance work must leave these hashes as they are.

The table is checked in this process (the default thread count) and again in a child process
on one thread, so a parallel phase whose result depends on the thread count shows here too."""
import hashlib
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

SPACING = 0.02
DT = 1 / 60
IDENTITY = [0.0, 0.0, 0.0, 1.0]


def turn(axis, angle):
    """The quaternion (x, y, z, w) of a turn by `angle` about the unit `axis`."""
    s = np.sin(angle / 2)
    return [axis[0] * s, axis[1] * s, axis[2] * s, np.cos(angle / 2)]


def gravity_scene(vk, substeps=15, thickness=0.02):
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(substeps)
    solver.set_iterations(2)
    world.set_thickness(thickness)
    world.add_force(vk.GravityForce(world.get_gravity()))
    return solver, world


def grid(vk, solver, world, n, translation, rotation=IDENTITY, material=(0.1, 1e-6, 1e-6, 0.01), spacing=SPACING):
    cloth = vk.Cloth("grid", vk.ClothMaterial(*material))
    vk.ClothMesh().init_grid(n, n, spacing, cloth, solver, translation, rotation)
    world.add_cloth(cloth)
    return cloth


def pin_top_corners(solver, cloth, n):
    positions = solver.get_positions()
    for index in (cloth.get_particle_id(n - 1, 0), cloth.get_particle_id(n - 1, n - 1)):
        solver.add_pin(index, positions[index])


def hanging_grid(vk, n, substeps=15, thickness=0.02):
    solver, world = gravity_scene(vk, substeps, thickness)
    cloth = grid(vk, solver, world, n, [-(n - 1) * SPACING / 2, 1.0, 0.0])
    pin_top_corners(solver, cloth, n)
    return solver, world, None


def sphere_drape(vk, n):
    solver, world, _ = hanging_grid(vk, n)
    world.add_sphere_collider([0.0, 1.1, 0.09], 0.1, 0.5, "ball")
    return solver, world, None


def strip_held_along_its_middle(vk, material, in_world=False):
    """A horizontal strip held along its middle row: both halves swing down and hang face
    to face, pressed together by self-contacts (of its surface too, when it is in the
    world)."""
    rows, cols = 24, 8
    solver, world = gravity_scene(vk, thickness=0.03)
    cloth = vk.Cloth("strip", material)
    vk.ClothMesh().init_grid(rows, cols, 0.025, cloth, solver, translation=[0, 1, 0],
                             rotation=turn([1, 0, 0], np.pi / 2))
    if in_world:
        world.add_cloth(cloth)
    for col in range(cols):
        held = cloth.get_particle_id(rows // 2, col)
        solver.add_pin(held, solver.get_particles()[held].get_position())
    return solver, world, None


def folded_strip(vk):
    return strip_held_along_its_middle(vk, vk.ClothMaterial(0.1, 1e-8, 1e-7, 1e-3))


def lying_grid(vk, n=16):
    """A grid lying flat above the origin, centred on the y axis."""
    solver, world = gravity_scene(vk)
    half = (n - 1) * SPACING / 2
    grid(vk, solver, world, n, [-half, 0.3, -half], turn([1, 0, 0], np.pi / 2))
    return solver, world


def on_plane(vk):
    solver, world = lying_grid(vk)
    world.add_plane_collider([0.0, 0.1, 0.0], [0.3, 1.0, 0.1], 0.4, "slope")
    return solver, world, None


def on_sphere(vk):
    solver, world = lying_grid(vk)
    world.add_sphere_collider([0.03, 0.1, -0.02], 0.12, 0.6, "ball")
    return solver, world, None


def on_capsule(vk):
    solver, world = lying_grid(vk)
    world.add_capsule_collider([-0.3, 0.15, 0.05], [0.3, 0.2, -0.05], 0.05, 0.5, "bar")
    return solver, world, None


def on_mesh(vk):
    solver, world = lying_grid(vk)
    world.add_mesh_collider("data/meshes/sphere_low.obj", 0.5, "ball")
    world.move_collider(0, [0.02, -0.3, 0.01], IDENTITY)
    return solver, world, None


def under_moving_colliders(vk):
    """A capsule rolls under the cloth while turning about its axis, and a mesh ball rises
    into it: contacts with friction against surfaces that move every frame."""
    solver, world = lying_grid(vk)
    world.add_capsule_collider([-0.1, 0.2, -0.3], [-0.1, 0.2, 0.3], 0.04, 0.8, "roller")
    world.add_mesh_collider("data/meshes/sphere_low.obj", 0.6, "ball")

    def move(frame):
        world.move_collider(0, [-0.1 + 0.004 * frame, 0.2, 0.0], turn([0, 0, 1], 0.05 * frame))
        world.move_collider(1, [0.1, -0.45 + 0.004 * frame, 0.0], turn([0, 1, 0], 0.02 * frame))
    return solver, world, move


def pinned_and_attached(vk):
    """A hanging grid held by a stiff and a soft pin, a point turning with a moving sphere,
    and a vertex of a moving mesh ball at a rest length."""
    n = 12
    solver, world = gravity_scene(vk)
    cloth = grid(vk, solver, world, n, [-(n - 1) * SPACING / 2, 1.0, 0.0])
    positions = solver.get_positions()
    left, right = cloth.get_particle_id(n - 1, 0), cloth.get_particle_id(n - 1, n - 1)
    solver.add_pin(left, positions[left])
    solver.add_pin(right, positions[right] + [0.01, 0.0, 0.0], 1e-4)
    world.add_sphere_collider([0.0, 1.3, 0.0], 0.01, 0.0, "hub")
    world.add_mesh_collider("data/meshes/sphere_low.obj", 0.0, "ball")
    hub, ball = world.get_colliders()
    middle = cloth.get_particle_id(n - 1, n // 2)
    solver.add_attachment_local(middle, hub, positions[middle] - [0.0, 1.3, 0.0], 1e-6)
    solver.add_attachment(cloth.get_particle_id(0, 0), ball, 1, 0.0, 0.05)
    solver.add_attachment(cloth.get_particle_id(0, n - 1), ball, 10**6)  # no such vertex: the ball's position

    def move(frame):
        world.move_collider(0, [0.005 * frame, 1.3, 0.0], turn([0, 0, 1], 0.03 * frame))
        world.move_collider(1, [0.01 * frame, 0.01 * frame - 0.2, 0.0], turn([0, 1, 0], 0.04 * frame))
    return solver, world, move


def stitched_panels(vk):
    """Two hanging panels with a gap between them, pulled together by stiff and soft stitches."""
    n, gap = 10, 0.03
    solver, world = gravity_scene(vk)
    width = (n - 1) * SPACING
    left = grid(vk, solver, world, n, [0.0, 1.0, 0.0])
    right = grid(vk, solver, world, n, [width + gap, 1.0, 0.0])
    for row in range(n):
        solver.add_stitch(left.get_particle_id(row, n - 1), right.get_particle_id(row, 0), 0.0 if row % 2 else 1e-6)
    pin_top_corners(solver, left, n)
    pin_top_corners(solver, right, n)
    return solver, world, None


def inflated_ball(vk):
    """A closed mesh cloth held at its volume, dropped onto a floor."""
    solver, world = gravity_scene(vk)
    loaded, vertices, indices = vk.OBJLoader.load("data/meshes/sphere_low.obj")
    assert loaded
    ball = vk.Cloth("ball", vk.ClothMaterial(0.2, 1e-7, 1e-6, 1e-2))
    vk.ClothMesh().build_from_mesh([v * 0.5 for v in vertices], indices, ball, solver, "sphere_low.obj",
                                   translation=[0.0, 0.35, 0.0], rotation=turn(np.array([1, 1, 0]) / np.sqrt(2), 0.3))
    world.add_cloth(ball)
    solver.add_volume_constraint(ball.get_triangles_native(), solver.get_particles(), 1e-7)
    world.add_plane_collider([0.0, 0.0, 0.0], [0.0, 1.0, 0.0], 0.4, "floor")
    return solver, world, None


def flag(vk):
    """A 32 x 32 flag in gusting wind: 1,922 aerodynamic faces."""
    n = 32
    solver, world, _ = hanging_grid(vk, n)
    faces = world.get_cloths()[0].get_aerofaces()
    world.add_force(vk.AerodynamicForce(faces, [6.0, 0.0, 2.0], 1.2))
    return solver, world, None


def large_grid(vk):
    """A 150 x 150 hanging grid: its constraint groups hold over 2,048 constraints on average,
    so the passes run on the whole team."""
    return hanging_grid(vk, 150, substeps=4)


def cotton(vk):
    return vk.ClothMaterial.physical(0.15, 1500.0, 30.0, 2e-5, 0.2)


def physical_hanging(vk, n, substeps=15):
    """A hanging grid of the physical cotton: its hinges join the distance rows in every pass."""
    solver, world = gravity_scene(vk, substeps)
    cloth = vk.Cloth("cotton", cotton(vk))
    vk.ClothMesh().init_grid(n, n, SPACING, cloth, solver, [-(n - 1) * SPACING / 2, 1.0, 0.0])
    world.add_cloth(cloth)
    pin_top_corners(solver, cloth, n)
    return solver, world, None


def physical_folded_strip(vk, in_world=False):
    """folded_strip in cotton: its halves meet and press together through self-contacts of
    particles with real masses. The implicit solver's contacts are between the surfaces of
    the world's cloths, so its strip is added to the world."""
    return strip_held_along_its_middle(vk, cotton(vk), in_world)


def physical_ball(vk):
    """A closed cotton mesh dropped onto a floor: every hinge starts at its own rest angle."""
    solver, world = gravity_scene(vk)
    loaded, vertices, indices = vk.OBJLoader.load("data/meshes/sphere_low.obj")
    assert loaded
    ball = vk.Cloth("ball", cotton(vk))
    vk.ClothMesh().build_from_mesh([v * 0.5 for v in vertices], indices, ball, solver, "sphere_low.obj",
                                   translation=[0.0, 0.3, 0.0], rotation=turn(np.array([1, 0, 1]) / np.sqrt(2), 0.4))
    world.add_cloth(ball)
    world.add_plane_collider([0.0, 0.0, 0.0], [0.1, 1.0, 0.0], 0.4, "floor")
    return solver, world, None


def physical_stitched(vk):
    """Two cotton panels stitched across a gap: hinges beside constraints that stay objects."""
    n, gap = 10, 0.03
    solver, world = gravity_scene(vk)
    width = (n - 1) * SPACING
    panels = []
    for x in (0.0, width + gap):
        panel = vk.Cloth("panel", cotton(vk))
        vk.ClothMesh().init_grid(n, n, SPACING, panel, solver, [x, 1.0, 0.0])
        world.add_cloth(panel)
        pin_top_corners(solver, panel, n)
        panels.append(panel)
    for row in range(n):
        solver.add_stitch(panels[0].get_particle_id(row, n - 1), panels[1].get_particle_id(row, 0), 1e-7)
    return solver, world, None


def implicit(build):
    """A scene stepped by the implicit solver with the defaults a scene file gives it."""
    def built(vk):
        solver, world, move = build(vk)
        solver.set_method("implicit")
        solver.set_substeps(1)
        solver.set_iterations(10)
        return solver, world, move
    return built


CASES = {
    "hanging 16": (lambda vk: hanging_grid(vk, 16), 30,
                   "af7463228531b4817a57fe8399e85909eff09efc5a87055a1ea2e46c647962bd"),
    "sphere drape 16": (lambda vk: sphere_drape(vk, 16), 30,
                        "2e36c5b033a5a006d33b1911b81031e1e67d1e8174f37f2136ebecca6fba8549"),
    "hanging 64": (lambda vk: hanging_grid(vk, 64), 30,
                   "596b8cf51ab82dbbfaab4806206da7a7bce83077abf390f8bb1d3e533061e838"),
    # Contacts made inert by a tiny thickness: the contact lists are taken afresh every substep.
    "hanging 64, contacts inert": (lambda vk: hanging_grid(vk, 64, thickness=1e-6), 20,
                                   "9d300b595892486238598d89c45b6df95d0e67e07bd127b07db91506641e929b"),
    "folded strip": (folded_strip, 90,
                     "0c061b70555e67d684418aa8393c2451fc07e2b4a5afe9a0eb752fe0596b757d"),
    "on plane": (on_plane, 40,
                 "10041d8016ac5f2e31d53546d977070986237b7d2da9c767fe440ef4206e829f"),
    "on sphere": (on_sphere, 40,
                  "8e92548f67b87f88e3eaa259a27eda42b592ba0582bf7569fbcabbf2ebb6530c"),
    "on capsule": (on_capsule, 40,
                   "2cdb724e5ee087aacc33f1e2eb116b11fb43bab7cb2c1ff6cfe4f04e6cb42dc4"),
    "on mesh": (on_mesh, 40,
                "b98c5378ba621af426e491046d08645c0c645758f552ef7b2ea76679a330c952"),
    "under moving colliders": (under_moving_colliders, 40,
                               "4dcc05f2c2447fc6ba0bfb874dcddb1cda935472aea4b3583ec1216e0664378f"),
    "pinned and attached": (pinned_and_attached, 40,
                            "4ebe6343845852c2473076efad6d9ed4fa41e7e9504c3b6f42920b58c20f069f"),
    "stitched panels": (stitched_panels, 40,
                        "2ec47f8368665d3669826d21402e966c2b236c3baed5a4e029cf2d5c5ff01f0e"),
    "inflated ball": (inflated_ball, 40,
                      "c0cadc58d39eeeb08b5c08f5e0e76b9b698a61f723c1ddb1dac8715caa97fb44"),
    "flag": (flag, 30,
             "f5fbde747bd0142374323797a6fc04c88d8cd61451e85f38968ced147b5fd2c1"),
    "large grid": (large_grid, 2,
                   "46fea8a04d3c3be8619bded9e2eb51b1613b3f1fa165a48a9b1875c15d4ee50e"),
    "physical hanging 64": (lambda vk: physical_hanging(vk, 64), 30,
                            "0421a47a11951611295bda1f0582a614feaa8b58bdef3f7fb19bfc971c9cdf10"),
    "physical folded strip": (physical_folded_strip, 90,
                              "1dbd440277aed360af6df71bdce7fca3b8f024f7196a6bcb8154e794a69e8284"),
    "physical ball": (physical_ball, 40,
                      "e94aa6a2ab2c0ff642b5e590e65396694ad20b7d71fe9d30599e7238f106bcfd"),
    "physical stitched": (physical_stitched, 40,
                          "d37c4c7f52f135eff03bf010a26b84175b13ce339acbe3fdc616061843e30aab"),
    # Past the size from which one thread walks the passes tile by tile.
    "physical hanging 184": (lambda vk: physical_hanging(vk, 184, substeps=4), 2,
                             "53a74c5b88d782a49a158dd4a89bc17286fe9b5de29f49989bc411e02b594173"),
    "implicit hanging 32": (implicit(lambda vk: physical_hanging(vk, 32)), 30,
                           "1f04a5e9118f6bb55961f513f8168ffa8f3c8d91b9ac8d48584e2e6677241511"),
    "implicit folded strip": (implicit(lambda vk: physical_folded_strip(vk, in_world=True)), 60,
                             "32c7bb1dc55a762ee32ceb985a89cd90ff81d76511ba5d47f23014cf720f1ea9"),
    "implicit ball": (implicit(physical_ball), 40,
                     "37c93c55ce64162d32c65fe75762d7004bbb495960e1ab96df88a5ce7c926903"),
    "implicit stitched": (implicit(physical_stitched), 40,
                         "1d2ac11903fe81f991732d8efcf4df7257bc0ca4cda2b38140467c51977377e5"),
}


def trajectory_hash(vk, name):
    build, frames, _ = CASES[name]
    solver, world, move = build(vk)
    for frame in range(frames):
        if move:
            move(frame + 1)
        solver.update(world, DT)
    positions = np.ascontiguousarray(solver.get_positions(), dtype="<f8")
    assert np.isfinite(positions).all()
    return hashlib.sha256(positions.tobytes()).hexdigest()


@pytest.mark.parametrize("name", CASES)
def test_scene_reproduces_its_stored_trajectory(vk, name):
    assert trajectory_hash(vk, name) == CASES[name][2]


def test_one_thread_reproduces_the_stored_trajectories(vk):
    path = os.pathsep.join([os.path.dirname(vk.__file__), str(Path(__file__).parent), os.environ.get("PYTHONPATH", "")])
    env = dict(os.environ, OMP_NUM_THREADS="1", PYTHONPATH=path)
    code = ("import json, _vornukit_core as vk, test_golden as g\n"
            "print(json.dumps({name: g.trajectory_hash(vk, name) for name in g.CASES}))")
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=900,
                          check=True, cwd=Path(__file__).resolve().parent.parent)
    assert json.loads(done.stdout) == {name: case[2] for name, case in CASES.items()}


if __name__ == "__main__":
    # Prints each scene's hash, to record the table after a deliberate change of the trajectories.
    import _vornukit_core
    for case in sys.argv[1:] or CASES:
        print(f"{case!r}: {trajectory_hash(_vornukit_core, case)}")
