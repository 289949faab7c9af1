"""The picture behind every frame of a preview: the box the camera looks into, with its
three far sides shaded and ruled at the ticks, one edge per axis carrying the ticks, their
values and the axis' name; the planes cut to the box with their grid; and the title.

It is drawn once per preview with Pillow, ``zoom`` times the image's size so that it can be
halved into smooth lines and text (the solid colliders are filled into it at that size
too, see ``drawing``).
"""
from __future__ import annotations

import math
from functools import lru_cache
from typing import Any

import numpy as np

from vornukit.preview.camera import SIZE_PX, Screen, box_corners, plane_lines, plane_polygon
from vornukit.preview.content import PLANE_COLOUR, PLANE_LINES, Plane

PANE, PANE_RULES, AXIS, TEXT = (242, 242, 242), (214, 214, 214), (80, 80, 80), (0, 0, 0)
AXIS_NAMES = ("x", "y (up)", "z")
# Font sizes in pixels of the final image: the title, the axes' names, their numbers.
TITLE_PX, NAME_PX, NUMBER_PX = 17, 14, 10
TICK_PX = 5  # length of a tick mark


@lru_cache(maxsize=None)
def font(size: int) -> Any:
    """Pillow's own scalable font at ``size`` pixels."""
    from PIL import ImageFont

    return ImageFont.load_default(size)


def draw_backdrop(screen: Screen, bounds: tuple[np.ndarray, float], planes: list[Plane], title: str,
                  zoom: int) -> np.ndarray:
    """The backdrop as an RGBA image ``zoom`` times the preview's size."""
    from PIL import Image, ImageDraw

    centre, half = bounds
    picture = Image.new("RGBA", (SIZE_PX * zoom, SIZE_PX * zoom), (255, 255, 255, 255))
    draw = ImageDraw.Draw(picture)
    values = [ticks(centre[k] - half, centre[k] + half) for k in range(3)]
    for axis, side in _far_sides(screen.eye):
        _pane(draw, screen, centre, half, axis, side, values, zoom)
    for plane in planes:
        polygon = plane_polygon(plane, centre, half)
        if len(polygon):
            draw.polygon([tuple(p) for p in screen(polygon, zoom)[:, :2]], fill=PLANE_COLOUR)
        for segment in plane_lines(plane, centre, half):
            draw.line([tuple(p) for p in screen(segment, zoom)[:, :2]], fill=PLANE_LINES, width=zoom // 2 or 1)
    for axis in range(3):
        _axis(draw, screen, centre, half, axis, values[axis], zoom)
    if title:
        draw.text((SIZE_PX * zoom / 2, 24 * zoom), title, fill=TEXT, font=font(TITLE_PX * zoom), anchor="mm")
    return np.asarray(picture)


def ticks(low: float, high: float, most: int = 7) -> list[float]:
    """Round values between ``low`` and ``high``, evenly spaced by 1, 2, 2.5 or 5 times a
    power of ten, at most ``most`` of them."""
    raw = (high - low) / (most - 1)
    power = 10.0 ** math.floor(math.log10(raw))
    step = next(m * power for m in (1, 2, 2.5, 5, 10) if m * power >= raw)
    first = math.ceil(low / step - 1e-9)
    return [k * step for k in range(first, math.floor(high / step + 1e-9) + 1)]


def tick_label(value: float, step: float) -> str:
    """A tick's value with as many decimals as its step needs, never "-0"."""
    decimals = max(0, -math.floor(math.log10(step) + 1e-9))
    if round(step / 10.0 ** -decimals, 6) % 1:
        decimals += 1  # steps of 2.5, 0.25, ...
    text = f"{value:.{decimals}f}"
    return text[1:] if text.startswith("-") and float(text) == 0 else text


def _far_sides(eye: np.ndarray) -> list[tuple[int, float]]:
    """The box's sides turned away from the camera, as (axis, side): the panes."""
    return [(axis, -math.copysign(1.0, eye[axis])) for axis in range(3) if abs(eye[axis]) > 1e-9]


def _pane(draw: Any, screen: Screen, centre: np.ndarray, half: float, axis: int, side: float,
          values: list[list[float]], zoom: int) -> None:
    corners = box_corners(centre, half)
    face = corners[np.isclose(corners[:, axis], centre[axis] + side * half)]
    # The face's four corners in order round it: by angle about its middle.
    picture = screen(face, zoom)[:, :2]
    middle = picture.mean(axis=0)
    picture = picture[np.argsort(np.arctan2(*(picture - middle).T[::-1]))]
    draw.polygon([tuple(p) for p in picture], fill=PANE)
    for other in range(3):
        if other == axis:
            continue
        third = 3 - axis - other
        for value in values[other]:
            ends = np.tile(centre, (2, 1))
            ends[:, axis] = centre[axis] + side * half
            ends[:, other] = value
            ends[:, third] = [centre[third] - half, centre[third] + half]
            draw.line([tuple(p) for p in screen(ends, zoom)[:, :2]], fill=PANE_RULES, width=zoom)


def _axis(draw: Any, screen: Screen, centre: np.ndarray, half: float, axis: int, values: list[float],
          zoom: int) -> None:
    """The edge along ``axis`` on the box's outline (the lowest one; the leftmost for the
    vertical), with its ticks, their values and the axis' name outside the box."""
    ends = _outline_edge(screen, centre, half, axis)
    picture = screen(ends, zoom)[:, :2]
    along = picture[1] - picture[0]
    if np.linalg.norm(along) < zoom:
        return  # seen end on
    outward = np.array([-along[1], along[0]]) / np.linalg.norm(along)
    if outward @ (picture.mean(axis=0) - screen(centre, zoom)[:2]) < 0:
        outward = -outward
    draw.line([tuple(p) for p in picture], fill=AXIS, width=zoom)
    anchor = _anchor(outward)
    numbers = font(NUMBER_PX * zoom)
    step = values[1] - values[0] if len(values) > 1 else 1.0
    widest = 0.0
    for value in values:
        point = ends[0].copy()
        point[axis] = value
        foot = screen(point, zoom)[:2]
        draw.line([tuple(foot), tuple(foot + outward * TICK_PX * zoom)], fill=AXIS, width=zoom)
        text = tick_label(value, step)
        draw.text(tuple(foot + outward * (TICK_PX + 3) * zoom), text, fill=TEXT, font=numbers, anchor=anchor)
        box = numbers.getbbox(text)
        widest = max(widest, abs(outward[0]) * (box[2] - box[0]) + abs(outward[1]) * (box[3] - box[1]))
    name_at = picture.mean(axis=0) + outward * ((TICK_PX + 10) * zoom + widest)
    draw.text(tuple(name_at), AXIS_NAMES[axis], fill=TEXT, font=font(NAME_PX * zoom), anchor=anchor)


def _outline_edge(screen: Screen, centre: np.ndarray, half: float, axis: int) -> np.ndarray:
    """The two ends of the edge along ``axis`` that the axis is drawn on: of the edges where
    a side facing the camera meets one turned away, the lowest on the screen, or for the
    vertical axis the leftmost."""
    others = [k for k in range(3) if k != axis]
    edges = []
    for signs in ((-1, -1), (-1, 1), (1, -1), (1, 1)):
        facing = [sign * screen.eye[k] > 0 for sign, k in zip(signs, others)]
        ends = np.tile(centre, (2, 1)).astype(float)
        ends[:, axis] = [centre[axis] - half, centre[axis] + half]
        for sign, k in zip(signs, others):
            ends[:, k] = centre[k] + sign * half
        edges.append((facing[0] != facing[1], ends))
    outline = [ends for on_outline, ends in edges if on_outline] or [ends for _, ends in edges]
    middle = [screen(ends.mean(axis=0)) for ends in outline]
    best = (min(range(len(outline)), key=lambda i: middle[i][0]) if axis == 1
            else max(range(len(outline)), key=lambda i: middle[i][1]))
    return outline[best]


def _anchor(outward: np.ndarray) -> str:
    """Pillow's text anchor that puts a label beside its point on the ``outward`` side."""
    if abs(outward[0]) > abs(outward[1]):
        return "rm" if outward[0] < 0 else "lm"
    return "mt" if outward[1] > 0 else "mb"
