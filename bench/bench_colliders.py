"""Cost of the collider pass: a 64 x 64 cloth draped over a sphere of 5,120 triangles.

    PYTHONPATH=build/dev .venv/bin/python bench/bench_colliders.py [--frames 40] [--drape 90]

First a 64 x 64 grid (spacing 0.02) falls for --drape frames onto the mesh sphere of
data/meshes/sphere_dense.obj (radius 0.5), so that most of the cloth touches it. Its
particles are then copied, as free particles at rest, into one solver per collider case;
the particles do not move any more, so every frame does the same work. Each case is timed
for --frames frames (interleaved, to spread the machine's load over all cases), and the
collider pass is the median frame time of the case minus that of the case without a
collider. Cases: the analytic sphere, the mesh sphere at 1,280, 5,120 and 20,480 triangles.
The query cost is the mesh collider pass per particle per substep.
"""
from __future__ import annotations

import argparse
import statistics
import time

import numpy as np

import _vornukit_core as vk
from make_meshes import icosphere

FRAME = 1.0 / 60.0
GRID = 64
SPACING = 0.02
RADIUS = 0.5
QUARTER_TURN_ABOUT_X = [0.7071068, 0.0, 0.0, 0.7071068]  # rows run along +z: the grid lies flat


def mesh_sphere(level: int) -> vk.MeshCollider:
    vertices, faces = icosphere(level, RADIUS)
    return vk.MeshCollider([list(v) for v in vertices], [list(f) for f in faces], 0.5)


def draped_positions(frames: int) -> np.ndarray:
    solver, world = vk.Solver(), vk.World()
    cloth = vk.Cloth("drape", vk.ClothMaterial(density=0.2, structural=1e-7, shear=1e-6, bending=0.05))
    half = (GRID - 1) * SPACING / 2
    vk.ClothMesh().init_grid(GRID, GRID, SPACING, cloth, solver, translation=[-half, RADIUS + 0.1, -half],
                             rotation=QUARTER_TURN_ABOUT_X)
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
    world.add_mesh_collider("data/meshes/sphere_dense.obj", 0.5, "ball")
    for _ in range(frames):
        solver.update(world, FRAME)
    return np.array([p.get_position() for p in solver.get_particles()])


def probe_case(positions: np.ndarray, collider: vk.Collider | None) -> tuple[vk.Solver, vk.World]:
    solver, world = vk.Solver(), vk.World()
    for p in positions:
        solver.add_particle(vk.Particle(p))
    if collider is not None:
        world.add_collider(collider)
    for _ in range(3):  # let the collider settle the particles it touches
        solver.update(world, FRAME)
    return solver, world


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=40)
    parser.add_argument("--drape", type=int, default=90)
    args = parser.parse_args()

    positions = draped_positions(args.drape)
    touching = np.sum(np.linalg.norm(positions, axis=1) < RADIUS + 0.03)
    print(f"{GRID} x {GRID} cloth after {args.drape} frames: {touching} of {len(positions)} particles "
          f"within 0.03 of the sphere")

    cases = {
        "none": None,
        "sphere": vk.SphereCollider([0, 0, 0], RADIUS, 0.5),
        "mesh 1280": mesh_sphere(3),
        "mesh 5120": mesh_sphere(4),
        "mesh 20480": mesh_sphere(5),
    }
    scenes = {name: probe_case(positions, collider) for name, collider in cases.items()}
    times: dict[str, list[float]] = {name: [] for name in cases}
    for _ in range(args.frames):
        for name, (solver, world) in scenes.items():
            start = time.perf_counter()
            solver.update(world, FRAME)
            times[name].append((time.perf_counter() - start) * 1000.0)

    substeps = scenes["none"][0].get_substeps()
    queries = len(positions) * substeps
    base = statistics.median(times["none"])
    print(f"{'case':<11} {'frame ms':>9} {'collider ms':>12} {'us/query':>9}")
    for name, samples in times.items():
        frame_ms = statistics.median(samples)
        collider_ms = frame_ms - base
        per_query = "" if name == "none" else f"{collider_ms * 1000.0 / queries:9.3f}"
        print(f"{name:<11} {frame_ms:9.2f} {collider_ms if name != 'none' else 0.0:12.2f} {per_query}")
    print(f"({len(positions)} particles x {substeps} substeps = {queries} queries per frame)")


if __name__ == "__main__":
    main()
