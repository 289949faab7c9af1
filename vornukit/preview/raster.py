"""Filling triangles into an image with a depth per pixel, in NumPy.

Each pixel keeps the nearest surface drawn over it, so a large triangle (a table top, a
torso, the ground) and a small one in front of it come out right however their centres
compare, which a sort of whole triangles cannot promise.

A triangle covers the pixels whose centres lie inside it. Its barycentric coordinates and
its depth are planes over the image, so on each pixel row it crosses, the centres inside
form one run of columns whose ends follow from the three coordinates' planes. The work
goes in two vectorised expansions, with no loop over triangles: each triangle into its
rows, each row into its run of pixels; so the cost follows the pixels covered, whatever
the triangles' sizes. Where fragments of several triangles land on one pixel, the nearest
wins (``np.minimum.at`` on the depths, then the fragments at that depth write their colour).

Screen coordinates: column and row in pixels (rows downwards, a pixel's centre at +0.5),
and a depth that grows away from the camera.
"""
from __future__ import annotations

import numpy as np

# A pixel centre this far (in barycentric terms) outside a triangle still counts as inside:
# a centre on an edge shared by two triangles goes to one of them or both, never to neither.
_EDGE_SLACK = 1e-7


def pack_colours(rgb: np.ndarray) -> np.ndarray:
    """Rows of red, green, blue in [0, 1] as opaque RGBA pixels in one 32-bit word each (the
    byte order of an (H, W, 4) RGBA image viewed as 32-bit words)."""
    channels = np.clip(np.rint(np.asarray(rgb, dtype=float) * 255), 0, 255).astype(np.uint32)
    words = channels[..., 0] | channels[..., 1] << 8 | channels[..., 2] << 16 | np.uint32(255) << 24
    return words.astype("<u4").view(np.uint32)


class DepthImage:
    """An RGBA image (one 32-bit word a pixel) with a depth per pixel; unset depth is +inf."""

    def __init__(self, pixels: np.ndarray, depth: np.ndarray | None = None):
        self.height, self.width = pixels.shape
        self.pixels = pixels
        self.depth = depth if depth is not None else np.full(pixels.shape, np.inf, dtype=np.float32)

    def copy(self) -> DepthImage:
        return DepthImage(self.pixels.copy(), self.depth.copy())

    def rgba(self) -> np.ndarray:
        """The image as an (H, W, 4) array of bytes (a view)."""
        return self.pixels.view(np.uint8).reshape(self.height, self.width, 4)

    def fill(self, screen: np.ndarray, triangles: np.ndarray, colours: np.ndarray | None) -> np.ndarray:
        """Draws the triangles (rows of three indices into ``screen``, rows of column, row,
        depth) where they are nearer than what is there. ``colours`` holds one packed colour
        a triangle; without it only the depth is written (a surface that hides what lies
        behind it, its look already in the image). Returns the flat indices of the pixels
        written (some more than once)."""
        pixel, depth, triangle = fragments(screen, triangles, self.width, self.height)
        flat_depth = self.depth.reshape(-1)
        np.minimum.at(flat_depth, pixel, depth)
        won = depth == flat_depth[pixel]
        if colours is not None:
            self.pixels.reshape(-1)[pixel[won]] = colours[triangle[won]]
        return pixel[won]

    def restore(self, source: DepthImage, pixels: np.ndarray | slice) -> None:
        """Puts back ``source``'s colour and depth at the given flat pixel indices, or rows."""
        if isinstance(pixels, slice):
            self.pixels[pixels], self.depth[pixels] = source.pixels[pixels], source.depth[pixels]
        else:
            self.pixels.reshape(-1)[pixels] = source.pixels.reshape(-1)[pixels]
            self.depth.reshape(-1)[pixels] = source.depth.reshape(-1)[pixels]


def fragments(screen: np.ndarray, triangles: np.ndarray, width: int,
              height: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The pixels the triangles cover inside a ``width`` x ``height`` image: their flat
    indices, the depth there (float32) and the triangle's index."""
    planes = _Planes(np.asarray(screen, dtype=float)[np.asarray(triangles, dtype=np.int64).reshape(-1, 3)])
    rows = planes.rows(height)
    row = np.arange(rows.sum()) + np.repeat(planes.top - (np.cumsum(rows) - rows), rows)
    centre = row + 0.5

    def per_row(values: np.ndarray) -> np.ndarray:
        return np.repeat(values, rows)

    first, count = _runs([(per_row(a), per_row(b), per_row(c)) for a, b, c in planes.barycentric], centre, width)
    # Each row's run of columns: one element per pixel from here on, the k-th of them all
    # lying ``k - before`` pixels into its row's run (``before``: the pixels of earlier runs).
    d_col, d_row, d_0 = map(per_row, planes.depth)
    k = np.arange(count.sum())
    before = np.cumsum(count) - count
    pixel = k + np.repeat(row * width + first - before, count)
    depth = np.repeat(d_col * (first - before + 0.5) + d_row * centre + d_0, count) + np.repeat(d_col, count) * k
    return pixel, depth.astype(np.float32), np.repeat(per_row(np.arange(len(rows))), count)


_Plane = tuple[np.ndarray, np.ndarray, np.ndarray]


class _Planes:
    """Each triangle's barycentric coordinates (of its three corners) and depth as planes
    over the image: ``(a, b, c)`` with value ``a * x + b * y + c`` at the point (x, y)."""

    def __init__(self, corners: np.ndarray):
        finite = np.isfinite(corners).all(axis=(1, 2))
        corners = np.where(finite[:, None, None], corners, 0.0)
        x, y, z = corners[..., 0], corners[..., 1], corners[..., 2]
        dx1, dy1 = x[:, 1] - x[:, 0], y[:, 1] - y[:, 0]
        dx2, dy2 = x[:, 2] - x[:, 0], y[:, 2] - y[:, 0]
        area = dx1 * dy2 - dx2 * dy1
        # Triangles seen edge on, or not finite (a pose that blew up), cover nothing.
        self.drawn = finite & (np.abs(area) > 1e-9)
        inverse = np.where(self.drawn, 1 / np.where(self.drawn, area, 1.0), 0.0)
        u_x, u_y = dy2 * inverse, -dx2 * inverse
        v_x, v_y = -dy1 * inverse, dx1 * inverse
        u = (u_x, u_y, -(u_x * x[:, 0] + u_y * y[:, 0]))
        v = (v_x, v_y, -(v_x * x[:, 0] + v_y * y[:, 0]))
        w = (-u[0] - v[0], -u[1] - v[1], 1 - u[2] - v[2])
        self.barycentric: tuple[_Plane, _Plane, _Plane] = (w, u, v)
        dz1, dz2 = z[:, 1] - z[:, 0], z[:, 2] - z[:, 0]
        d_x, d_y = u[0] * dz1 + v[0] * dz2, u[1] * dz1 + v[1] * dz2
        self.depth = (d_x, d_y, z[:, 0] - d_x * x[:, 0] - d_y * y[:, 0])
        self.top = np.clip(np.ceil(y.min(axis=1) - 0.5), 0, None)
        self.bottom = np.floor(y.max(axis=1) - 0.5)

    def rows(self, height: int) -> np.ndarray:
        """How many pixel rows of the image each triangle crosses; ``top`` becomes the first."""
        self.top = np.minimum(self.top, height).astype(np.int64)
        bottom = np.minimum(self.bottom, height - 1).astype(np.int64)
        return np.where(self.drawn, np.maximum(bottom - self.top + 1, 0), 0)


def _runs(barycentric: list[_Plane], y: np.ndarray,
          width: int) -> tuple[np.ndarray, np.ndarray]:
    """Each row's first covered column and count: the pixel centres on the line ``y`` where
    all three barycentric coordinates (planes given row by row) are at least 0; each one
    bounds the columns on one side, by the sign of its slope along the row."""
    low = np.full(len(y), -np.inf)
    high = np.full(len(y), np.inf)
    empty = np.zeros(len(y), dtype=bool)
    for slope, b, c in barycentric:
        value = b * y + c + _EDGE_SLACK
        with np.errstate(divide="ignore", invalid="ignore"):
            bound = -value / slope
        low = np.where(slope > 0, np.maximum(low, bound), low)
        high = np.where(slope < 0, np.minimum(high, bound), high)
        empty |= (slope == 0) & (value < 0)
    first = np.clip(np.ceil(low - 0.5), 0, width)
    last = np.clip(np.floor(high - 0.5), -1, width - 1)
    count = np.where(empty, 0, np.maximum(last - first + 1, 0))
    return first.astype(np.int64), count.astype(np.int64)
