"""Determinism and self-contact in whole cloth scenes: a scene replays bitwise whatever the
number of threads, and a cloth folded onto itself keeps its layers apart."""
import hashlib
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

SCENE = textwrap.dedent("""
    import sys
    import numpy as np
    import _vornukit_core as vk

    def build(size):
        solver = vk.Solver()
        world = vk.World()
        world.set_thickness(0.03)
        cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 1e-7, 1e-6, 1e-4))
        # Held by two corners, tilted out of the vertical so it swings and crumples; its
        # triangles enclose a non-zero cone volume with the origin.
        vk.ClothMesh().init_grid(size, size, 0.04, cloth, solver, translation=[0.1, 0.5, 0.3],
                                 rotation=[0.5, 0.1, 0.0, 0.8602325267])
        world.add_cloth(cloth)
        world.add_force(vk.GravityForce(world.get_gravity()))
        for col in (0, size - 1):
            corner = cloth.get_particle_id(size - 1, col)
            solver.add_pin(corner, solver.get_particles()[corner].get_position())
        # One constraint that writes every particle, among thousands that write a few.
        solver.add_volume_constraint(cloth.get_triangles_native(), solver.get_particles(), 1e-3)
        return solver, world

    def run(size=12, frames=20, substeps=15):
        solver, world = build(size)
        solver.set_substeps(substeps)
        for _ in range(frames):
            solver.update(world, 1 / 60)
        return solver.get_positions()

    if __name__ == "__main__":
        # Big enough that the integration and colouring loops run on the whole team of threads.
        sys.stdout.write(run(size=72, frames=2, substeps=4).tobytes().hex())
""")


# A 64 x 64 flag hanging from its top row in a strong gusting wind: enough faces that the
# aerodynamic force runs on the whole team of threads, and every interior particle shared by
# six faces whose contributions must be added in one order.
def pinned_run(setup, pinned):
    """A child script: `setup` builds `solver`, `world` and `cloth`; the particles of the
    cloth's grid cells `pinned` (row, column) are pinned, and after 3 frames of 4 substeps
    the positions go to standard output."""
    return textwrap.dedent("""
        import sys
        import _vornukit_core as vk

        solver, world = vk.Solver(), vk.World()
    """) + textwrap.dedent(setup) + textwrap.dedent(f"""
        for row, col in {pinned!r}:
            held = cloth.get_particle_id(row, col)
            solver.add_pin(held, solver.get_particles()[held].get_position())
        solver.set_substeps(4)
        for _ in range(3):
            solver.update(world, 1 / 60)
        sys.stdout.write(solver.get_positions().tobytes().hex())
    """)


FLAG_IN_WIND = pinned_run("""
    world.set_thickness(0.015)
    cloth = vk.Cloth("flag", vk.ClothMaterial(0.1, 1e-6, 1e-6, 1e-4))
    vk.ClothMesh().init_grid(64, 64, 0.03, cloth, solver, translation=[-0.9, 1.0, 0.0])
    world.add_force(vk.GravityForce(world.get_gravity()))
    world.add_force(vk.AerodynamicForce(cloth.get_aerofaces(), [3.0, 0.0, 18.0], 1.225))
""", [(63, col) for col in range(64)])


# A grid of 184 x 184 rows only, past the size from which one thread walks the passes tile
# by tile while a team walks them group by group: the two orders must give the same bits.
LARGE_GRID = pinned_run("""
    world.set_thickness(0.02)
    cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 1e-6, 1e-6, 1e-2))
    vk.ClothMesh().init_grid(184, 184, 0.02, cloth, solver, translation=[-1.8, 1.0, 0.0],
                             rotation=[0.2, 0.0, 0.0, 0.9797958971])
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
""", [(183, 0), (183, 183)])


# A 64 x 64 grid of the physical cotton under the implicit solver, large enough that its
# multigrid has several levels and its assembly runs on the whole team of threads.
IMPLICIT_COTTON = pinned_run("""
    solver.set_method("implicit")
    solver.set_iterations(10)
    world.set_thickness(0.02)
    cloth = vk.Cloth("cotton", vk.ClothMaterial.physical(0.15, 1500.0, 30.0, 2e-5, 0.2))
    vk.ClothMesh().init_grid(64, 64, 0.02, cloth, solver, translation=[-0.63, 1.0, 0.0],
                             rotation=[0.2, 0.0, 0.0, 0.9797958971])
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
""", [(63, 0), (63, 63)])


# Self-contacts live on every substep: a grid at 1 cm spacing and a thickness of 2 cm, every
# particle within reach of its second ring, so the contact walk solves thousands of contacts
# a pass, shared over the team; and the same grid 5 cm thick, whose contacts push so far
# within a pass that the candidate lists stop standing and a shared walk is given up and
# taken again serially.
def live_contacts(thickness):
    return pinned_run(f"""
        world.set_thickness({thickness})
        cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
        vk.ClothMesh().init_grid(64, 64, 0.01, cloth, solver, translation=[-0.315, 1.0, 0.0])
        world.add_cloth(cloth)
        world.add_force(vk.GravityForce(world.get_gravity()))
    """, [(63, 0), (63, 63)])


LIVE_CONTACTS = live_contacts(0.02)
THICK_CONTACTS = live_contacts(0.05)


def scene_namespace():
    namespace = {"__name__": "scene"}
    exec(SCENE, namespace)
    return namespace


def test_same_scene_replays_bitwise():
    scene = scene_namespace()
    first, second = scene["run"](), scene["run"]()
    assert np.isfinite(first).all()
    assert first.tobytes() == second.tobytes()
    start = scene["build"](12)[0].get_positions()
    assert np.abs(first - start).max() > 0.05  # it really moves


# Prepended to a child script: every frame runs on another team (3, 1, 2, ...), set through
# the OpenMP runtime the engine runs on, as the solver itself shrinks and grows its team on a
# busy machine. The plans for each team size are made and dropped again in the middle of
# the run.
CHANGING_TEAMS = textwrap.dedent("""
    import ctypes
    import itertools
    import _vornukit_core

    _runtime = ctypes.CDLL("libgomp.so.1")
    _teams = itertools.cycle([3, 1, 2])
    _update = _vornukit_core.Solver.update

    def _update_on_next_team(solver, world, delta_time):
        _runtime.omp_set_num_threads(next(_teams))
        _update(solver, world, delta_time)

    _vornukit_core.Solver.update = _update_on_next_team
""")


def run_with_threads(vk, threads, script):
    path = os.pathsep.join([os.path.dirname(vk.__file__), os.environ.get("PYTHONPATH", "")])
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), PYTHONPATH=path)
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                          timeout=600, check=True)
    return done.stdout


@pytest.mark.parametrize("script, particles",
                         [(SCENE, 72 * 72), (FLAG_IN_WIND, 64 * 64), (LARGE_GRID, 184 * 184),
                          (IMPLICIT_COTTON, 64 * 64), (LIVE_CONTACTS, 64 * 64), (THICK_CONTACTS, 64 * 64)],
                         ids=["pinned-sheet", "flag-in-wind", "large-grid", "implicit-cotton", "live-contacts",
                              "thick-contacts"])
def test_thread_count_does_not_change_the_result(vk, script, particles):
    single = run_with_threads(vk, 1, script)
    assert len(single) == particles * 3 * 8 * 2
    # An odd team, and on a two-core machine one with more threads than cores, whose threads
    # then wait for a descheduled one.
    for threads in (2, 3):
        assert run_with_threads(vk, threads, script) == single, f"{threads} threads"
    assert run_with_threads(vk, 3, CHANGING_TEAMS + script) == single, "a team changing between frames"


@pytest.mark.parametrize("script, expected", [
    (LIVE_CONTACTS, "28bce172bc31e6938f6cbb64108588d7386279325adfcf12304f65d060df8066"),
    (THICK_CONTACTS, "de7e56e4423fd385b9610f679dcbf5c575ca1b05c5205ddd1a5b424951a9b2d4"),
], ids=["live-contacts", "thick-contacts"])
def test_live_contacts_keep_the_serial_walks_trajectory(vk, script, expected):
    # The positions the contact walk gave when it was serial, particle by particle: sharing it
    # over the team, and any faster way of finding a particle's partners, keeps them.
    positions = bytes.fromhex(run_with_threads(vk, 1, script))
    assert hashlib.sha256(positions).hexdigest() == expected


def test_cloth_folded_onto_itself_keeps_its_layers_apart(vk):
    # A horizontal strip held along its middle row: both halves swing down and end up
    # hanging face to face. Only self-contacts keep them from passing through each other.
    rows, cols, spacing, thickness = 24, 8, 0.025, 0.03
    solver, world = vk.Solver(), vk.World()
    world.set_thickness(thickness)
    cloth = vk.Cloth("strip", vk.ClothMaterial(0.1, 1e-8, 1e-7, 1e-3))
    vk.ClothMesh().init_grid(rows, cols, spacing, cloth, solver, translation=[0, 1, 0],
                             rotation=[0.7071067811865476, 0, 0, 0.7071067811865476])
    world.add_force(vk.GravityForce([0, -9.81, 0]))
    middle = rows // 2
    for col in range(cols):
        held = cloth.get_particle_id(middle, col)
        solver.add_pin(held, solver.get_particles()[held].get_position())

    row_of = np.arange(rows * cols) // cols
    near_half, far_half = np.where(row_of < middle - 2)[0], np.where(row_of > middle + 2)[0]
    closest = np.inf
    for frame in range(150):
        solver.update(world, 1 / 60)
        if frame % 10 == 9:
            positions = solver.get_positions()
            gaps = np.linalg.norm(positions[near_half][:, None] - positions[far_half][None], axis=-1)
            closest = min(closest, gaps.min())
    positions = solver.get_positions()
    assert positions[:, 1].min() < 1 - 0.25  # both halves hang down...
    assert np.ptp(positions[:, 2]) < 2.5 * thickness  # ...face to face
    assert closest > 0.95 * thickness
