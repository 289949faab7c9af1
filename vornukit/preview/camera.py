"""The preview's one fixed camera: an orthographic view, y up, onto a cube that holds every
sampled frame, turned to face the cloths' broad side; and the planes, which are infinite,
cut to that cube."""
from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Sequence

import numpy as np

from vornukit.preview.content import Content, Plane

SIZE_PX = 640  # square, a multiple of the encoder's 16-pixel blocks
# The box's picture fills this part of the image (left, top, right and bottom, in pixels);
# around it go the title, the clock and the axes' numbers and names.
AREA = (72, 64, SIZE_PX - 44, SIZE_PX - 52)


@dataclass(frozen=True)
class View:
    """Where the camera looks from, in degrees: its height above the horizontal, and its
    direction about the vertical, measured from +z towards +x."""

    elevation: float
    azimuth: float

    def eye(self) -> np.ndarray:
        """The unit vector from the scene towards the camera (scene coordinates)."""
        elevation, azimuth = math.radians(self.elevation), math.radians(self.azimuth)
        return np.array([math.cos(elevation) * math.sin(azimuth), math.sin(elevation),
                         math.cos(elevation) * math.cos(azimuth)])


# From above and in front: the view of a scene whose cloths have no broad side.
DEFAULT_VIEW = View(22.0, 35.0)
# The camera stays between these heights: from at least a little above (the ground shows,
# and a hanging cloth's top edge), and never straight down, where "up" would have no
# direction on the screen.
LOWEST, HIGHEST = 20.0, 60.0
# A cloth seen squarely shows no relief and the box's sides collapse into lines: the camera
# turns this far about the vertical from facing it.
TURN = 20.0
# The cloths have a broad side when their spread across it is at most this fraction of the
# next smallest (standard deviations along the principal axes).
FLATNESS = 0.8
# Points taken from the sampled poses to find it, at most.
_POINTS = 200_000


def facing_view(samples: Sequence[np.ndarray], particles: np.ndarray) -> View:
    """The view that faces the cloths' broad side over the run: the camera looks along the
    axis in which the ``particles`` of every sampled pose spread least (the principal axis
    of least variance), from the side nearer ``DEFAULT_VIEW``, raised and turned as above.
    Cloths that spread alike in every direction (a ball) keep ``DEFAULT_VIEW``."""
    if not len(particles) or not samples:
        return DEFAULT_VIEW
    stride = max(1, len(samples) * len(particles) // _POINTS)
    points = np.concatenate([pose[particles] for pose in samples[::stride]]).astype(float)
    points = points[np.isfinite(points).all(axis=1)]
    if len(points) < 3:
        return DEFAULT_VIEW
    variances, axes = np.linalg.eigh(np.cov(points.T))
    if not variances[1] > 0 or variances[0] > FLATNESS ** 2 * variances[1]:
        return DEFAULT_VIEW
    normal = axes[:, 0] if axes[:, 0] @ DEFAULT_VIEW.eye() >= 0 else -axes[:, 0]
    elevation = math.degrees(math.asin(float(np.clip(normal[1], -1.0, 1.0))))
    if elevation >= HIGHEST:
        return View(HIGHEST, DEFAULT_VIEW.azimuth)  # lying flat: seen from above, as by default
    return View(max(elevation, LOWEST), math.degrees(math.atan2(normal[0], normal[2])) + TURN)


class Screen:
    """The orthographic camera as an affine map from the scene to the image: a point's
    column and row in pixels (rows downwards, y up on the screen) and its depth along the
    line of sight from the box's centre (nearer is smaller). Scaled so that the box's eight
    corners fill ``AREA``, centred in it."""

    def __init__(self, bounds: tuple[np.ndarray, float], view: View):
        centre, half = bounds
        self.eye = view.eye()
        right = np.cross([0.0, 1.0, 0.0], self.eye)
        length = np.linalg.norm(right)
        # Straight down, "right" is the image's x: the one view where y cannot be up.
        right = right / length if length > 1e-9 else np.array([1.0, 0.0, 0.0])
        up = np.cross(self.eye, right)
        corners = box_corners(np.zeros(3), half)
        left, top, right_end, bottom = AREA
        scale = min((right_end - left) / np.ptp(corners @ right), (bottom - top) / np.ptp(corners @ up))
        self.axes = np.column_stack([scale * right, -scale * up, -self.eye])
        self.origin = np.array([(left + right_end) / 2, (top + bottom) / 2, 0.0]) - centre @ self.axes

    def __call__(self, points: np.ndarray, zoom: float = 1.0) -> np.ndarray:
        """Rows of column, row and depth of the scene points, in an image ``zoom`` times
        the size."""
        screen = np.asarray(points, dtype=float) @ self.axes + self.origin
        if zoom != 1.0:
            screen[..., :2] *= zoom
        return screen


def bounds(content: Content, samples: Sequence[np.ndarray]) -> tuple[np.ndarray, float]:
    """Centre and half size of a cube that holds every sampled cloth pose and every solid
    collider, extended to reach each plane below the rest (so the ground shows)."""
    used = content.particles()
    stacked = np.concatenate([s[used] for s in samples]) if len(used) else np.empty((0, 3))
    points = [stacked] + [solid.vertices for solid in content.solids]
    points = [p for p in points if len(p)]
    everything = np.concatenate(points) if points else np.zeros((1, 3))
    low, high = everything.min(axis=0), everything.max(axis=0)
    centre = (low + high) / 2
    for plane in content.planes:
        foot = centre - np.dot(centre - plane.origin, plane.normal) * plane.normal
        low, high = np.minimum(low, foot), np.maximum(high, foot)
    half = max(float((high - low).max()) / 2, 1e-3) * 1.04
    return (low + high) / 2, half


def box_corners(centre: np.ndarray, half: float) -> np.ndarray:
    signs = np.array([[x, y, z] for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)], dtype=float)
    return centre + half * signs


def plane_polygon(plane: Plane, centre: np.ndarray, half: float) -> np.ndarray:
    """The part of ``plane`` inside the box, as a convex polygon in order (empty if the plane
    misses the box)."""
    corners = box_corners(centre, half)
    distance = (corners - plane.origin) @ plane.normal
    points = []
    for i in range(8):
        for j in range(i + 1, 8):
            if bin(i ^ j).count("1") != 1:
                continue  # not an edge of the box
            di, dj = distance[i], distance[j]
            if di == 0:
                points.append(corners[i])
            elif di * dj < 0:
                points.append(corners[i] + di / (di - dj) * (corners[j] - corners[i]))
    if len(points) < 3:
        return np.empty((0, 3))
    polygon = np.array(list(dict.fromkeys(map(tuple, np.round(points, 12)))))  # a box corner on the plane, once
    u, v = _plane_basis(plane.normal)
    middle = polygon.mean(axis=0)
    angles = np.arctan2((polygon - middle) @ v, (polygon - middle) @ u)
    return polygon[np.argsort(angles)]


def _plane_basis(normal: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    helper = np.array([1.0, 0.0, 0.0]) if abs(normal[0]) < 0.9 else np.array([0.0, 0.0, 1.0])
    u = np.cross(normal, helper)
    u /= np.linalg.norm(u)
    return u, np.cross(normal, u)


def _clip_to_box(point: np.ndarray, direction: np.ndarray, centre: np.ndarray,
                 half: float) -> np.ndarray | None:
    """The segment of the line ``point + t * direction`` inside the box, or None."""
    low, high = -np.inf, np.inf
    for k in range(3):
        if abs(direction[k]) < 1e-12:
            if abs(point[k] - centre[k]) > half:
                return None
            continue
        a = (centre[k] - half - point[k]) / direction[k]
        b = (centre[k] + half - point[k]) / direction[k]
        low, high = max(low, min(a, b)), min(high, max(a, b))
    if high - low <= 1e-9:
        return None
    return np.array([point + low * direction, point + high * direction])


def plane_lines(plane: Plane, centre: np.ndarray, half: float, count: int = 10) -> list[np.ndarray]:
    """A square grid on the plane, about ``count`` lines across the box, clipped to it."""
    u, v = _plane_basis(plane.normal)
    step = 2 * half / count
    foot = centre - np.dot(centre - plane.origin, plane.normal) * plane.normal
    anchor = plane.origin + u * np.round(np.dot(foot - plane.origin, u) / step) * step \
        + v * np.round(np.dot(foot - plane.origin, v) / step) * step
    lines = []
    reach = int(math.ceil(2 * half * math.sqrt(3) / step))
    for along, across in ((u, v), (v, u)):
        for k in range(-reach, reach + 1):
            segment = _clip_to_box(anchor + k * step * across, along, centre, half)
            if segment is not None:
                lines.append(segment)
    return lines
