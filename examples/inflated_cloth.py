"""A closed cloth ball, held at its volume, dropped onto the floor.

Builds an icosphere (an icosahedron subdivided twice and projected onto a sphere) as a
mesh cloth, adds one volume constraint over its triangles, and drops it from a height onto
a plane. The ball lands, settles against the floor and keeps its volume throughout.
Prints the height of its lowest point and the enclosed volume against the rest volume
every quarter second.

Run with the built extension on the path, e.g. PYTHONPATH=build/dev python examples/inflated_cloth.py
"""
import numpy as np

import _vornukit_core as vk

FRAME = 1.0 / 60.0
RADIUS = 0.25
DROP_HEIGHT = 1.0


def icosphere(subdivisions):
    """Vertices on the unit sphere and outward-wound triangles."""
    t = (1.0 + 5.0 ** 0.5) / 2.0
    vertices = [np.array(v, float) / np.linalg.norm(v) for v in (
        (-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
        (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1))]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        midpoints = {}

        def midpoint(a, b):
            key = (min(a, b), max(a, b))
            if key not in midpoints:
                m = vertices[a] + vertices[b]
                vertices.append(m / np.linalg.norm(m))
                midpoints[key] = len(vertices) - 1
            return midpoints[key]

        refined = []
        for a, b, c in faces:
            ab, bc, ca = midpoint(a, b), midpoint(b, c), midpoint(c, a)
            refined += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = refined
    return vertices, faces


def enclosed_volume(positions, triangles):
    a, b, c = (positions[[getattr(t, k) for t in triangles]] for k in "abc")
    return abs(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0)


def build_scene():
    solver = vk.Solver()
    world = vk.World()
    vertices, faces = icosphere(2)
    ball = vk.Cloth("ball", vk.ClothMaterial(density=0.2, structural=1e-7, shear=1e-6, bending=1e-2))
    vk.ClothMesh().build_from_mesh([RADIUS * v for v in vertices], [i for f in faces for i in f], ball,
                                   solver, "", translation=[0.0, DROP_HEIGHT, 0.0])
    world.add_cloth(ball)
    triangles = ball.get_triangles_native()
    rest = solver.add_volume_constraint(triangles, solver.get_particles(), 0.0)
    world.add_plane_collider([0.0, 0.0, 0.0], [0.0, 1.0, 0.0], 0.4, "floor")
    world.add_force(vk.GravityForce(world.get_gravity()))
    return solver, world, triangles, rest


def main():
    solver, world, triangles, rest = build_scene()
    print(f"rest volume {rest:.5f} (a sphere of radius {RADIUS} holds {4 / 3 * np.pi * RADIUS ** 3:.5f})")
    for frame in range(1, 121):
        solver.update(world, FRAME)
        if frame % 15 == 0:
            positions = solver.get_positions()
            print(f"t = {solver.get_time():4.2f} s  lowest point y = {positions[:, 1].min():.3f}  "
                  f"volume / rest = {enclosed_volume(positions, triangles) / rest:.4f}")


if __name__ == "__main__":
    main()
