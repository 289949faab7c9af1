"""Golden trajectories: two gravity-only scenes stepped 30 frames must reproduce stored
positions bit for bit. Any change to the step that alters a result (even in the last bit)
shows here; performance work must leave these hashes as they are."""
import hashlib

import numpy as np
import pytest

SPACING = 0.02
FRAMES = 30


def hanging_grid(vk, n):
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(15)
    solver.set_iterations(2)
    world.set_thickness(0.02)
    cloth = vk.Cloth("grid", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().init_grid(n, n, SPACING, cloth, solver, [-(n - 1) * SPACING / 2, 1.0, 0.0])
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
    positions = solver.get_positions()
    for index in (cloth.get_particle_id(n - 1, 0), cloth.get_particle_id(n - 1, n - 1)):
        solver.add_pin(index, positions[index])
    return solver, world


def sphere_drape(vk, n):
    solver, world = hanging_grid(vk, n)
    world.add_sphere_collider([0.0, 1.1, 0.09], 0.1, 0.5, "ball")
    return solver, world


def trajectory_hash(solver, world):
    for _ in range(FRAMES):
        solver.update(world, 1 / 60)
    positions = np.ascontiguousarray(solver.get_positions(), dtype="<f8")
    return hashlib.sha256(positions.tobytes()).hexdigest()


# The 64 x 64 grid is large enough for the step's parallel loops to run on several threads.
@pytest.mark.parametrize("build, n, expected", [
    (hanging_grid, 16, "af7463228531b4817a57fe8399e85909eff09efc5a87055a1ea2e46c647962bd"),
    (sphere_drape, 16, "2e36c5b033a5a006d33b1911b81031e1e67d1e8174f37f2136ebecca6fba8549"),
    (hanging_grid, 64, "596b8cf51ab82dbbfaab4806206da7a7bce83077abf390f8bb1d3e533061e838"),
])
def test_gravity_scenes_reproduce_their_stored_trajectories(vk, build, n, expected):
    assert trajectory_hash(*build(vk, n)) == expected
