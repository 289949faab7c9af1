"""Speeds at rest under the implicit solver with surface contacts: the largest and the median
particle speed every 30 frames of a sheet dropped onto the ground, a sheet draped over a
15 cm sphere, or a hanging sheet let fall into a pile (the pile of count_intersections.py),
at a given grid size, cell and thickness; one step a frame, at most 10 Newton iterations.

    PYTHONPATH=build/dev .venv/bin/python bench/rest_speeds.py sphere --n 48 --spacing 0.01 --thickness 0.02 --frames 360
"""
from __future__ import annotations

import argparse
import time

import numpy as np

import count_intersections as scenes


def build(vk, kind, n, thickness):
    solver, world = vk.Solver(), vk.World()
    solver.set_method("implicit")
    solver.set_substeps(1)
    solver.set_iterations(10)
    world.set_thickness(thickness)
    world.add_force(vk.GravityForce(world.get_gravity()))
    if kind == "ground":
        world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
        scenes.add_sheet(vk, solver, world, "sheet", scenes.LEVEL, [0, 0.05, 0], n)
    elif kind == "sphere":
        world.add_sphere_collider([0, 0, 0], 0.15, 0.5, "ball")
        scenes.add_sheet(vk, solver, world, "sheet", scenes.LEVEL, [0.003, 0.2, 0.007], n)
    else:
        world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
        half = (n - 1) * scenes.SPACING / 2
        scenes.add_sheet(vk, solver, world, "sheet", scenes.quaternion([1, 0, 0], np.radians(10)), [0, half + 0.01, 0], n)
    return solver, world


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scene", choices=("ground", "sphere", "pile"))
    parser.add_argument("--n", type=int, default=24)
    parser.add_argument("--spacing", type=float, default=0.02)
    parser.add_argument("--thickness", type=float, default=0.01)
    parser.add_argument("--frames", type=int, default=360)
    args = parser.parse_args()
    import _vornukit_core as vk

    scenes.SPACING = args.spacing
    solver, world = build(vk, args.scene, args.n, args.thickness)
    start = time.process_time()
    marks = []
    for frame in range(1, args.frames + 1):
        solver.update(world, 1 / 60)
        if frame % 30 == 0:
            speed = np.linalg.norm(solver.get_velocities(), axis=1)
            marks.append(f"{frame}: {1e3 * speed.max():.1f} / {1e3 * np.median(speed):.2f}")
    print(f"{args.scene} {args.n} x {args.n}, {args.spacing} m cells, thickness {args.thickness} m: "
          f"largest / median mm/s  " + "  ".join(marks)
          + f"  ({1e3 * (time.process_time() - start) / args.frames:.0f} ms processor a frame)")


if __name__ == "__main__":
    main()
