"""What a preview draws: the cloths' triangles with their colours, the solid colliders as
triangle meshes and the planes.

Each collider kind has its own shape maker, chosen by the collider's class: a mesh collider
is its own triangles at its current pose (both taken from the engine), a sphere or a capsule
is tessellated, a plane stays a plane (drawn clipped to the camera's box). A kind without a
shape maker is not drawn.
"""
from __future__ import annotations

from dataclasses import dataclass, field
from typing import Callable, Sequence

import numpy as np

import _vornukit_core as core

# Front and back colours of successive cloths, then the colliders' and the planes' colours.
CLOTH_COLOURS = [("#f07f2e", "#b34a5a"), ("#2e9bd6", "#3e5fa8"), ("#59b35a", "#2f7d6b"),
                 ("#c46fd1", "#7b4aa8")]
SOLID_COLOUR = "#a7b1bd"
PLANE_COLOUR, PLANE_LINES = "#e6e1d8", "#b8b0a2"


@dataclass
class Solid:
    """A collider drawn as a closed triangle mesh."""

    vertices: np.ndarray
    triangles: np.ndarray


@dataclass
class Plane:
    origin: np.ndarray
    normal: np.ndarray


@dataclass
class Content:
    """Cloth triangles (global particle indices) with their colours, solid colliders and planes."""

    triangles: np.ndarray
    front: np.ndarray
    back: np.ndarray
    solids: list[Solid] = field(default_factory=list)
    planes: list[Plane] = field(default_factory=list)

    def particles(self) -> np.ndarray:
        """The particles the cloth triangles use, in order. (Counted rather than found with
        ``np.unique``, whose first call imports ``numpy.ma``, a tenth of a preview's set-up.)"""
        return np.flatnonzero(np.bincount(self.triangles.reshape(-1)))


def scene_content(world: core.World, cloths: Sequence[core.Cloth]) -> Content:
    triangles, front, back = [], [], []
    for i, cloth in enumerate(cloths):
        faces = np.asarray(cloth.get_triangles(), dtype=np.int64).reshape(-1, 3)
        colours = CLOTH_COLOURS[i % len(CLOTH_COLOURS)]
        triangles.append(faces)
        front += [colours[0]] * len(faces)
        back += [colours[1]] * len(faces)
    content = Content(np.concatenate(triangles) if triangles else np.empty((0, 3), np.int64),
                      colour_rows(front), colour_rows(back))
    for collider in world.get_colliders():
        shape_of = next((_SHAPES[kind] for kind in type(collider).__mro__ if kind in _SHAPES), None)
        shape = shape_of(collider) if shape_of else None
        if isinstance(shape, Plane):
            content.planes.append(shape)
        elif shape is not None:
            content.solids.append(shape)
    return content


def colour_rows(colours: list[str]) -> np.ndarray:
    """Colours written ``#rrggbb`` as rows of red, green and blue in [0, 1]."""
    table = {c: [int(c[k:k + 2], 16) / 255 for k in (1, 3, 5)] for c in set(colours)}
    return np.array([table[c] for c in colours], dtype=float).reshape(-1, 3)


def _plane(collider: core.PlaneCollider) -> Plane | None:
    normal = collider.get_normal()
    length = np.linalg.norm(normal)
    return Plane(collider.get_origin(), normal / length) if length > 0 else None


def _sphere(collider: core.SphereCollider) -> Solid:
    return capsule_mesh(collider.get_center(), collider.get_center(), collider.get_radius())


def _capsule(collider: core.CapsuleCollider) -> Solid:
    return capsule_mesh(collider.get_start(), collider.get_end(), collider.get_radius())


def _mesh(collider: core.MeshCollider) -> Solid | None:
    """The collider's triangles at its current pose; nothing for a mesh without triangles."""
    vertices = np.asarray(collider.get_world_vertices(), dtype=float).reshape(-1, 3)
    triangles = np.asarray(collider.get_triangles(), dtype=np.int64).reshape(-1, 3)
    return Solid(vertices, triangles) if len(triangles) else None


_SHAPES: dict[type, Callable] = {
    core.PlaneCollider: _plane,
    core.SphereCollider: _sphere,
    core.CapsuleCollider: _capsule,
    core.MeshCollider: _mesh,
}


def capsule_mesh(start: np.ndarray, end: np.ndarray, radius: float, segments: int = 32,
                 rings: int = 16) -> Solid:
    """A sphere of ``radius`` split at its equator, the upper half moved to ``end`` and the
    lower half to ``start`` (a sphere when they coincide)."""
    axis = np.asarray(end, dtype=float) - np.asarray(start, dtype=float)
    length = np.linalg.norm(axis)
    w = axis / length if length > 0 else np.array([0.0, 1.0, 0.0])
    u = np.cross(w, [1.0, 0.0, 0.0] if abs(w[0]) < 0.9 else [0.0, 0.0, 1.0])
    u /= np.linalg.norm(u)
    v = np.cross(w, u)
    # Rings from the lower pole to the upper one; the equator appears twice so that the
    # cylinder between the two halves is a band of its own.
    polar = np.concatenate([np.linspace(np.pi, np.pi / 2, rings // 2 + 1), np.linspace(np.pi / 2, 0, rings // 2 + 1)])
    centres = [start] * (rings // 2 + 1) + [end] * (rings // 2 + 1)
    around = np.linspace(0, 2 * np.pi, segments, endpoint=False)
    vertices = np.array([np.asarray(c) + radius * (np.sin(p) * (np.cos(a) * u + np.sin(a) * v) + np.cos(p) * w)
                         for p, c in zip(polar, centres) for a in around])
    triangles = []
    for r in range(len(polar) - 1):
        for s in range(segments):
            a, b = r * segments + s, r * segments + (s + 1) % segments
            triangles += [(a, b, b + segments), (a, b + segments, a + segments)]
    return Solid(vertices, np.asarray(triangles, dtype=np.int64))
