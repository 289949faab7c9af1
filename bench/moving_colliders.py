"""A collider moved through a hanging sheet under the implicit solver: the most intersecting
pairs over the frames (cloth triangles meeting the collider, plus crossing cloth triangle
pairs) and where the sheet ended. A 24 x 24 sheet of the shipped cotton (2 cm cells) hangs
from its pinned top row in the x-y plane at thickness 0.01 m; a 10 cm sphere, or a 5 mm
capsule lying across it, is moved along +z from 0.4 m in front of it, frame by frame.

    PYTHONPATH=build/dev .venv/bin/python bench/moving_colliders.py --shape sphere --speed 1
"""
from __future__ import annotations

import argparse
import time

import numpy as np

import count_intersections as scenes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shape", choices=("sphere", "capsule"), default="sphere")
    parser.add_argument("--speed", type=float, default=1.0, help="m/s")
    parser.add_argument("--frames", type=int, default=90)
    args = parser.parse_args()
    import _vornukit_core as vk

    solver, world = vk.Solver(), vk.World()
    solver.set_method("implicit")
    solver.set_substeps(1)
    solver.set_iterations(10)
    world.set_thickness(0.01)
    world.add_force(vk.GravityForce(world.get_gravity()))
    start = np.array([0.0, 0.5, -0.4])
    if args.shape == "sphere":
        world.add_sphere_collider(start, 0.1, 0.5, "ball")
    else:
        world.add_capsule_collider(start - [0.1, 0, 0], start + [0.1, 0, 0], 0.005, 0.5, "bar")
    cloth = scenes.add_sheet(vk, solver, world, "sheet", [0, 0, 0, 1], [0, 0.5, 0], 24)
    positions = solver.get_positions()
    for index in np.flatnonzero(positions[:, 1] == positions[:, 1].max()):
        solver.add_pin(int(index), positions[index])
    triangles = cloth.get_triangles_array().astype(np.int64)
    worst, seconds = 0, time.perf_counter()
    for frame in range(1, args.frames + 1):
        world.move_collider(0, start + [0, 0, args.speed * frame / 60], [0, 0, 0, 1])
        solver.update(world, 1 / 60)
        positions = solver.get_positions()
        worst = max(worst, len(vk.find_collider_intersections(positions, triangles, world.get_colliders()))
                    + len(vk.find_self_intersections(positions, triangles)))
    print(f"{args.shape} at {args.speed} m/s: most pairs {worst}, the sheet's mean z at the end "
          f"{solver.get_positions()[:, 2].mean():.3f} m, {time.perf_counter() - seconds:.1f} s")


if __name__ == "__main__":
    main()
