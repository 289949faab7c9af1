"""Surface contacts in the implicit solver: cloth kept the world's thickness away from itself
and from colliders by a barrier inside each step, so that no two triangles cross at the end
of any frame, however fast the cloth or thin the collider; friction between the surfaces;
resting cloth that stays still. Every check counts crossings with the exact finders
(find_self_intersections, find_collider_intersections)."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from test_fabric import LEVEL, cantilever_drop

COTTON = (0.15, 1500.0, 30.0, 2e-5, 0.2)


def implicit_scene(vk, thickness, steps=1, iterations=10):
    solver, world = vk.Solver(), vk.World()
    solver.set_method("implicit")
    solver.set_substeps(steps)
    solver.set_iterations(iterations)
    world.set_thickness(thickness)
    world.add_force(vk.GravityForce(world.get_gravity()))
    return solver, world


def add_sheet(vk, solver, world, n, spacing, centre, rotation=LEVEL, name="sheet"):
    """An n x n cotton grid, rotated, its middle moved to centre, at rest."""
    cloth = vk.Cloth(name, vk.ClothMaterial.physical(*COTTON))
    vk.ClothMesh().init_grid(n, n, spacing, cloth, solver, [0.0, 0.0, 0.0], rotation)
    world.add_cloth(cloth)
    indices = np.array(cloth.get_particle_indices())
    positions = solver.get_positions()
    positions[indices] += np.asarray(centre, float) - positions[indices].mean(axis=0)
    solver.set_positions(positions)
    solver.set_old_positions(positions)
    return cloth


def speeds(solver):
    return np.linalg.norm(solver.get_positions() - solver.get_old_positions(), axis=1) * 60 * solver.get_substeps()


def crossings(vk, solver, world):
    triangles = np.array([t for cloth in world.get_cloths() for t in cloth.get_triangles()], np.int64).reshape(-1, 3)
    positions = solver.get_positions()
    return (len(vk.find_self_intersections(positions, triangles)),
            len(vk.find_collider_intersections(positions, triangles, world.get_colliders())))


def run(vk, solver, world, frames):
    """Steps the frames; the most crossings of each kind any frame ended with."""
    worst = (0, 0)
    for _ in range(frames):
        solver.update(world, 1 / 60)
        worst = tuple(max(a, b) for a, b in zip(worst, crossings(vk, solver, world)))
    return worst


@pytest.mark.parametrize("shape, radius", [("sphere", 0.05), ("capsule", 0.01)])
def test_a_fast_sheet_stays_on_a_small_collider(vk, shape, radius):
    """A sheet meets a 5 cm sphere or a 1 cm capsule at 10 m/s: it wraps over it and never
    passes through, at one step per frame."""
    thickness = 0.005
    solver, world = implicit_scene(vk, thickness)
    if shape == "sphere":
        world.add_sphere_collider([0, 0, 0], radius, 0.5, "ball")
    else:
        world.add_capsule_collider([0, 0, -0.4], [0, 0, 0.4], radius, 0.5, "bar")
    add_sheet(vk, solver, world, 16, 0.02, [0.003, radius + 0.05, 0.001])
    velocities = np.zeros_like(solver.get_positions())
    velocities[:, 1] = -10.0
    solver.set_velocities(velocities)
    assert run(vk, solver, world, 40) == (0, 0)
    # Still over it: a sheet that went through would lie wholly below it.
    assert solver.get_positions()[:, 1].max() > radius


@pytest.mark.parametrize("shape, speed", [("sphere", 1.0), ("sphere", 10.0), ("capsule", 3.0), ("turning capsule", 0.0)])
def test_a_moving_collider_pushes_the_cloth_it_meets(vk, shape, speed):
    """A collider moved frame by frame through a sheet hanging from its top row (a 10 cm
    sphere, a 5 mm capsule, or a 20 cm capsule turning about its middle like a blade, its
    tips at 2.4 m/s): the sheet is
    pushed or wrapped around it and no triangle passes through it or through the sheet."""
    solver, world = implicit_scene(vk, 0.01)
    start = np.array([0.0, 0.5, 0.05 if shape == "turning capsule" else -0.3])
    if shape == "sphere":
        world.add_sphere_collider(start, 0.1, 0.5, "ball")
    else:
        world.add_capsule_collider(start - [0.1, 0, 0], start + [0.1, 0, 0], 0.005, 0.5, "bar")
    add_sheet(vk, solver, world, 16, 0.02, [0, 0.5, 0], rotation=[0, 0, 0, 1])
    positions = solver.get_positions()
    for index in np.flatnonzero(positions[:, 1] == positions[:, 1].max()):
        solver.add_pin(int(index), positions[index])
    for frame in range(1, 41):
        if shape == "turning capsule":
            # A sixteenth of a turn a frame about y, about its middle 5 cm before the sheet.
            world.move_collider(0, start, [0, np.sin(np.pi / 32), 0, np.cos(np.pi / 32)])
        else:
            world.move_collider(0, start + [0, 0, speed * frame / 60], [0, 0, 0, 1])
        solver.update(world, 1 / 60)
        assert crossings(vk, solver, world) == (0, 0), frame
    assert solver.get_positions()[:, 2].max() > 0.05  # pushed, not passed through


@pytest.mark.parametrize("thickness", [0.02, 0.005])
def test_cloth_folding_onto_itself_never_crosses(vk, thickness):
    """A hanging sheet let fall onto the ground folds into a pile; a second sheet drops
    across a first. No two triangles of either cross at the end of any frame."""
    solver, world = implicit_scene(vk, thickness)
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
    tilt = [np.sin(np.radians(5)), 0.0, 0.0, np.cos(np.radians(5))]
    add_sheet(vk, solver, world, 16, 0.02, [0, 0.16 + thickness, 0], tilt)
    add_sheet(vk, solver, world, 12, 0.02, [0.05, 0.5, 0.02], name="upper")
    assert run(vk, solver, world, 60) == (0, 0)


def test_a_draped_sheet_comes_to_rest(vk):
    """Over a sphere, settled: no particle moves faster than 1 mm/s, and none has come
    closer to the sphere than the surface (the barrier holds every triangle outside)."""
    solver, world = implicit_scene(vk, 0.01)
    world.add_sphere_collider([0, 0, 0], 0.1, 0.5, "ball")
    add_sheet(vk, solver, world, 16, 0.02, [0, 0.13, 0])
    run(vk, solver, world, 120)
    fastest = []
    for _ in range(30):
        solver.update(world, 1 / 60)
        fastest.append(speeds(solver).max())
    assert max(fastest) < 1e-3
    assert crossings(vk, solver, world) == (0, 0)


@pytest.mark.parametrize("spacing, thickness", [(0.002, 0.001), (0.02, 0.01)])
def test_thickness_is_a_distance_between_surfaces(vk, spacing, thickness):
    """A sheet resting on the ground keeps within the thickness of it and off it, whether
    the thickness is half the cell or far below a cell's size."""
    solver, world = implicit_scene(vk, thickness)
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
    add_sheet(vk, solver, world, 12, spacing, [0, 0.8 * thickness, 0])
    run(vk, solver, world, 60)
    heights = solver.get_positions()[:, 1]
    assert heights.min() > 0.0 and heights.max() < thickness


@pytest.mark.parametrize("cells, thickness", [(16, 0.003), (16, 0.02), (32, 0.003)])
def test_a_strip_bends_as_if_it_did_not_meet_itself(vk, cells, thickness):
    """A cantilever of cotton in the world, at a thickness from one to ten of its cells: its
    own nearby primitives lie within the thickness at rest, and must not stiffen it. Its tip
    drops as far as the same strip's out of the world."""
    material = vk.ClothMaterial.physical(*COTTON)
    length = 1.6 * (material.bending_rigidity / (material.density * 9.81)) ** (1 / 3)
    alone = cantilever_drop(vk, material, length, cells, True, "implicit")
    in_world = cantilever_drop(vk, material, length, cells, True, "implicit", thickness)
    assert in_world == pytest.approx(alone, rel=1e-3)


@pytest.mark.parametrize("friction", [0.6, 0.2, 0.0])
def test_friction_holds_or_lets_slide_on_a_slope(vk, friction):
    """A sheet laid on a 20 degree slope: with mu above tan 20 (0.36) it stays where it
    lies; below, it slides down with the acceleration g (sin 20 - mu cos 20)."""
    angle = np.radians(20)
    normal = np.array([0.0, np.cos(angle), np.sin(angle)])
    solver, world = implicit_scene(vk, 0.005, steps=2)
    world.add_plane_collider([0, 0, 0], normal, friction, "slope")
    turn = angle - np.pi / 2  # LEVEL turned further about x by the slope's angle
    cloth = add_sheet(vk, solver, world, 8, 0.02, 0.004 * normal, [np.sin(turn / 2), 0.0, 0.0, np.cos(turn / 2)])
    indices = cloth.get_particle_indices()
    start = solver.get_positions()[indices].mean(axis=0)
    seconds = 0.5
    run(vk, solver, world, round(60 * seconds))
    down_slope = np.array([0.0, -np.sin(angle), np.cos(angle)])
    travel = (solver.get_positions()[indices].mean(axis=0) - start) @ down_slope
    acceleration = 9.81 * (np.sin(angle) - friction * np.cos(angle))
    if acceleration > 0:
        assert travel == pytest.approx(acceleration * seconds**2 / 2, rel=0.1)
    else:
        assert abs(travel) < 1e-3


def test_contacts_are_the_same_on_any_number_of_threads(vk):
    script = textwrap.dedent("""
        import sys
        sys.path.insert(0, "tests")
        import _vornukit_core as vk
        from test_implicit_contacts import implicit_scene, add_sheet
        solver, world = implicit_scene(vk, 0.01)
        world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
        add_sheet(vk, solver, world, 16, 0.02, [0, 0.17, 0], [0.0436, 0.0, 0.0, 0.999])
        for _ in range(30):
            solver.update(world, 1 / 60)
        sys.stdout.write(solver.get_positions().tobytes().hex())
    """)
    outputs = set()
    for threads in (1, 2, 3):
        env = dict(os.environ, OMP_NUM_THREADS=str(threads))
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, check=True)
        outputs.add(result.stdout)
    assert len(outputs) == 1
