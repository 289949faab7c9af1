"""Drawing a preview frame: a picture of what does not move, made once, and each pose's
cloth triangles filled over it with a depth per pixel (``raster``).

What does not move is the backdrop (the box, its panes, ticks and names, the planes, the
title; ``backdrop``) with the solid colliders filled in: the camera and the colliders keep
still during a preview. It is made at twice the size and halved, so its edges are smooth,
and it keeps the depth of the planes and the solids at the final size, so that a cloth is
drawn only where it is nearer than they are (what lies below the ground stays hidden).
Each frame copies it, fills the cloths' triangles and writes the clock.
"""
from __future__ import annotations

from pathlib import Path

import numpy as np

from vornukit.preview.backdrop import draw_backdrop, font
from vornukit.preview.camera import DEFAULT_VIEW, SIZE_PX, Screen, View, plane_polygon
from vornukit.preview.content import SOLID_COLOUR, Content, colour_rows
from vornukit.preview.raster import DepthImage, pack_colours

ZOOM = 2  # the backdrop and the solids are drawn at this multiple of the size, then reduced
CLOCK_PX = 14  # the clock's font size, in pixels


def load_drawing() -> None:
    """Imports the drawing modules (Pillow's images, drawing and fonts), so that a run can
    load them before its first frame rather than once stepped."""
    import PIL.Image  # noqa: F401
    import PIL.ImageDraw  # noqa: F401
    import PIL.ImageFont  # noqa: F401


def _outward(vertices: np.ndarray, triangles: np.ndarray) -> np.ndarray:
    """The triangles of a closed mesh wound so that their normals point out of it (the
    enclosed volume is positive)."""
    corners = vertices[triangles]
    volume = np.einsum("ij,ij->i", corners[:, 0], np.cross(corners[:, 1], corners[:, 2])).sum()
    return triangles if volume >= 0 else triangles[:, ::-1]


class Renderer:
    """A fixed camera on a scene's content; draws cloth poses onto a picture of the rest."""

    def __init__(self, content: Content, bounds: tuple[np.ndarray, float], title: str,
                 view: View = DEFAULT_VIEW):
        self.content = content
        self.view = view
        self.screen = Screen(bounds, view)
        self.eye = view.eye()
        up = np.array([0.0, 1.0, 0.0])
        side = np.cross(up, self.eye)
        light = 0.6 * self.eye + up - 0.8 * side / max(np.linalg.norm(side), 1e-12)
        self.light = light / np.linalg.norm(light)
        self.scenery = self._scenery(bounds, title)
        self.clock = _Clock(SIZE_PX)
        # The frame being drawn: the scenery, with the pixels the last pose covered put back
        # before the next is drawn, rather than a whole copy of the scenery every frame.
        self.canvas = self.scenery.copy()
        self.drawn = np.empty(0, dtype=np.int64)
        self.shown: tuple[np.ndarray, float] | None = None  # the pose and time on the canvas

    def _scenery(self, bounds: tuple[np.ndarray, float], title: str) -> DepthImage:
        """The backdrop with the solid colliders filled in, halved from ``ZOOM`` times the
        size, with the depth of the planes and the solids."""
        centre, half = bounds
        fans = []
        for plane in self.content.planes:
            polygon = plane_polygon(plane, centre, half)
            if len(polygon):
                fans.append((polygon, np.array([(0, k, k + 1) for k in range(1, len(polygon) - 1)])))
        grey = colour_rows([SOLID_COLOUR])
        solids = []
        for solid in self.content.solids:
            triangles = _outward(solid.vertices, solid.triangles)
            solids.append((solid.vertices, triangles, pack_colours(self._shade(solid.vertices, triangles, grey, grey))))

        large = DepthImage(draw_backdrop(self.screen, bounds, self.content.planes, title, ZOOM).copy()
                           .view(np.uint32)[..., 0])
        final = DepthImage(np.empty((SIZE_PX, SIZE_PX), dtype=np.uint32))
        for image, zoom in ((large, ZOOM), (final, 1)):
            for polygon, fan in fans:
                image.fill(self.screen(polygon, zoom), fan, None)
            for vertices, triangles, colours in solids:
                image.fill(self.screen(vertices, zoom), triangles, colours if zoom == ZOOM else None)
        final.rgba()[:] = _reduce(large.rgba(), ZOOM)
        return final

    def _shade(self, vertices: np.ndarray, triangles: np.ndarray, front: np.ndarray,
               back: np.ndarray) -> np.ndarray:
        """Face colours of a triangle mesh: Lambert shading with a light above and beside the
        camera, from normals averaged over each face's corners so that a curved cloth does not
        show its triangulation. A face seen from behind takes the back colour, lit as if it
        faced the camera. Returns RGB rows."""
        if not len(triangles):
            return np.empty((0, 3))
        corners = vertices[triangles]
        face_normals = _cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
        corner_ids = triangles.reshape(-1)
        vertex_normals = np.column_stack([
            np.bincount(corner_ids, np.repeat(face_normals[:, k], 3), minlength=len(vertices)) for k in range(3)])
        normals = vertex_normals[triangles].sum(axis=1)
        normals /= np.maximum(np.linalg.norm(normals, axis=1), 1e-30)[:, None]
        facing = face_normals @ self.eye >= 0
        normals[~facing] *= -1
        intensity = 0.3 + 0.7 * np.clip(normals @ self.light, 0.0, 1.0)
        return np.where(facing[:, None], front, back) * intensity[:, None]

    def frame(self, positions: np.ndarray, time: float) -> np.ndarray:
        """The picture of one pose as an (H, W, 4) array of RGBA bytes: the renderer's own,
        valid until the next frame is drawn."""
        content, canvas = self.content, self.canvas
        canvas.restore(self.scenery, self.drawn)
        canvas.restore(self.scenery, self.clock.rows)
        if len(content.triangles):
            points = positions.astype(float)
            colours = self._shade(points, content.triangles, content.front, content.back)
            self.drawn = canvas.fill(self.screen(points), content.triangles, pack_colours(colours))
        rgba = canvas.rgba()
        self.clock.draw(rgba, time)
        self.shown = (positions, time)
        return rgba

    def save_still(self, path: Path, positions: np.ndarray, time: float) -> None:
        """Writes the picture of a pose as a PNG; the pose just drawn (a movie's last frame)
        is written as it is on the canvas."""
        from PIL import Image

        shown = self.shown is not None and self.shown[0] is positions and self.shown[1] == time
        picture = Image.fromarray(self.canvas.rgba() if shown else self.frame(positions, time))
        picture.save(path, format="png", compress_level=1)  # fast; a preview of flat colours packs well anyway


def _cross(a: np.ndarray, b: np.ndarray) -> np.ndarray:
    """Row by row cross products of two (N, 3) arrays (``np.cross`` without its overhead,
    which counts for a few hundred rows drawn every frame)."""
    (a0, a1, a2), (b0, b1, b2) = a.T, b.T
    return np.column_stack([a1 * b2 - a2 * b1, a2 * b0 - a0 * b2, a0 * b1 - a1 * b0])


def _reduce(rgba: np.ndarray, factor: int) -> np.ndarray:
    """The image ``factor`` times smaller, each pixel the mean of the block it covers."""
    from PIL import Image

    return np.asarray(Image.fromarray(rgba).reduce(factor))


class _Clock:
    """The simulated time in the top left corner, in black, composed from glyphs rendered
    once: a frame blends a dozen small masks instead of laying out and rendering text."""

    TEXT = "t = {:.2f} s"

    def __init__(self, width: int):
        from PIL import Image, ImageDraw

        face = font(CLOCK_PX)
        self.left = 0.03 * width
        # The line's middle 24 pixels down, as the title's; glyphs are placed on its baseline.
        self.baseline = 24.0 + face.getbbox("0", anchor="lm")[1] - face.getbbox("0", anchor="ls")[1]
        self.glyphs = {}
        top, bottom = 0, 0
        for char in set(self.TEXT.format(-1234567890.0)):
            left, glyph_top, right, glyph_bottom = face.getbbox(char, anchor="ls")
            mask = Image.new("L", (max(right - left, 0), max(glyph_bottom - glyph_top, 0)))
            ImageDraw.Draw(mask).text((-left, -glyph_top), char, font=face, fill=255, anchor="ls")
            self.glyphs[char] = (left, glyph_top, 1 - np.asarray(mask, dtype=np.float32)[..., None] / 255,
                                 face.getlength(char))
            top, bottom = min(top, glyph_top), max(bottom, glyph_bottom)
        self.rows = slice(int(self.baseline + top) - 1, int(self.baseline + bottom) + 2)  # the rows it writes

    def draw(self, rgba: np.ndarray, time: float) -> None:
        """Writes the clock into the frame (an (H, W, 4) array of bytes; the clock lies well
        inside any frame of the preview's size)."""
        x = self.left
        for char in self.TEXT.format(time):
            left, top, keep, advance = self.glyphs[char]
            column, row = int(round(x + left)), int(round(self.baseline + top))
            x += advance
            region = rgba[row:row + keep.shape[0], column:column + keep.shape[1], :3]
            region[:] = region * keep
