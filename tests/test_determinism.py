"""Determinism: a scene replays bitwise, whatever the number of threads."""
import os
import subprocess
import sys
import textwrap

import numpy as np

SCENE = textwrap.dedent("""
    import sys
    import numpy as np
    import _vornukit_core as vk

    def build(rows=12, cols=12, spacing=0.05):
        solver = vk.Solver()
        rng = np.random.default_rng(7)
        index = lambda r, c: r * cols + c
        for r in range(rows):
            for c in range(cols):
                p = vk.Particle([c * spacing, 1.0 - r * spacing, 0.0])
                # A crumpling start: every particle gets its own initial velocity.
                p.set_old_position(p.get_position() - rng.normal(0, 0.01, 3))
                solver.add_particle(p)
        for r in range(rows):
            for c in range(cols):
                if c + 1 < cols:
                    solver.add_distance_constraint(index(r, c), index(r, c + 1), 1e-7)
                if r + 1 < rows:
                    solver.add_distance_constraint(index(r, c), index(r + 1, c), 1e-7)
                if r + 1 < rows and c + 1 < cols:
                    solver.add_distance_constraint(index(r, c), index(r + 1, c + 1), 1e-6)
                    solver.add_distance_constraint(index(r, c + 1), index(r + 1, c), 1e-6)
                    solver.add_bending_constraint(index(r, c), index(r + 1, c + 1), index(r, c + 1),
                                                  index(r + 1, c), 0.0, 1e-4)
        for c in range(cols):
            solver.add_pin(index(0, c), solver.get_particles()[index(0, c)].get_position())
        solver.add_stitch(index(rows - 1, 0), index(rows - 1, cols - 1), 1e-6)
        return solver

    def run(size=12, frames=20, substeps=15):
        solver = build(size, size)
        solver.set_substeps(substeps)
        world = vk.World()
        world.set_thickness(0.03)
        for _ in range(frames):
            solver.update(world, 1 / 60)
        return solver.get_positions()

    if __name__ == "__main__":
        # Big enough that the constraint groups are solved by the whole team of threads.
        sys.stdout.write(run(size=72, frames=2, substeps=4).tobytes().hex())
""")


def scene_namespace():
    namespace = {"__name__": "scene"}
    exec(SCENE, namespace)
    return namespace


def test_same_scene_replays_bitwise():
    run = scene_namespace()["run"]
    first, second = run(), run()
    assert np.isfinite(first).all()
    assert first.tobytes() == second.tobytes()
    # The scene really moves and crumples, so the comparison means something.
    assert np.abs(first - scene_namespace()["build"]().get_positions()).max() > 0.01


def run_with_threads(vk, threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads),
               PYTHONPATH=os.pathsep.join([os.path.dirname(vk.__file__), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, "-c", SCENE], env=env, capture_output=True, text=True,
                          timeout=300, check=True)
    return done.stdout


def test_thread_count_does_not_change_the_result(vk):
    single = run_with_threads(vk, 1)
    assert len(single) == 72 * 72 * 3 * 8 * 2
    assert run_with_threads(vk, 2) == single
