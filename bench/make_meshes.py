"""Icosphere meshes for the collider tests, the drape example and the benchmark.

An icosahedron's 20 faces are split into four per subdivision level, with the new
vertices pushed out to the sphere: level n has 20 * 4**n triangles. Running this file
writes the two meshes shipped in data/meshes:

    sphere_low.obj    level 2,   320 triangles, radius 0.5
    sphere_dense.obj  level 4, 5,120 triangles, radius 0.5
"""
from __future__ import annotations

import math
from pathlib import Path

MESH_DIR = Path(__file__).resolve().parent.parent / "data" / "meshes"

Vertex = tuple[float, float, float]
Face = tuple[int, int, int]


def _unit(v: Vertex) -> Vertex:
    length = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return (v[0] / length, v[1] / length, v[2] / length)


def _icosahedron() -> tuple[list[Vertex], list[Face]]:
    t = (1.0 + math.sqrt(5.0)) / 2.0
    raw = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0),
           (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
           (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11),
             (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6), (7, 1, 8),
             (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9),
             (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    return [_unit(v) for v in raw], faces


def icosphere(subdivisions: int, radius: float = 0.5,
              center: Vertex = (0.0, 0.0, 0.0)) -> tuple[list[Vertex], list[Face]]:
    """Vertices and outward-wound triangles of a subdivided icosahedron."""
    vertices, faces = _icosahedron()
    for _ in range(subdivisions):
        midpoints: dict[tuple[int, int], int] = {}

        def midpoint(i: int, j: int) -> int:
            key = (min(i, j), max(i, j))
            if key not in midpoints:
                a, b = vertices[i], vertices[j]
                vertices.append(_unit(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2)))
                midpoints[key] = len(vertices) - 1
            return midpoints[key]

        split = []
        for a, b, c in faces:
            ab, bc, ca = midpoint(a, b), midpoint(b, c), midpoint(c, a)
            split += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = split
    placed = [(center[0] + radius * x, center[1] + radius * y, center[2] + radius * z) for x, y, z in vertices]
    return placed, faces


def write_obj(path: Path, vertices: list[Vertex], faces: list[Face]) -> None:
    with open(path, "w", encoding="ascii") as out:
        for x, y, z in vertices:
            out.write(f"v {x:.7g} {y:.7g} {z:.7g}\n")
        for a, b, c in faces:
            out.write(f"f {a + 1} {b + 1} {c + 1}\n")


def main() -> None:
    MESH_DIR.mkdir(parents=True, exist_ok=True)
    write_obj(MESH_DIR / "sphere_low.obj", *icosphere(2))
    write_obj(MESH_DIR / "sphere_dense.obj", *icosphere(4))


if __name__ == "__main__":
    main()
