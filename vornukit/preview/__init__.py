"""Previews of a run: ``preview.mp4``, the cloths moving through evenly sampled frames, and
``preview.png``, the last frame.

Both are drawn by one renderer with one fixed camera (orthographic, y up, facing the cloths'
broad side over the run) whose box holds every sampled frame. The parts: ``sampler`` picks
the frames, ``content`` turns cloths and colliders into what is drawn, ``camera`` chooses
the view and cuts planes to its box, ``backdrop`` draws the box, its axes, the planes and
the title, ``raster`` fills triangles with a depth per pixel, ``drawing`` shades and draws
a frame, ``writers`` writes the files. They need Pillow and
``imageio-ffmpeg``, which the package depends on; where either cannot be imported, a run
goes on without previews.
"""
from __future__ import annotations

import os
from pathlib import Path
from typing import Sequence

import _vornukit_core as core
from vornukit.preview.camera import bounds, facing_view
from vornukit.preview.content import scene_content
from vornukit.preview.drawing import Renderer, load_drawing
from vornukit.preview.sampler import MAX_SAMPLES, FrameSampler
from vornukit.preview.writers import INSTALL_HINT, missing_preview_packages, write_movie, write_still

__all__ = ["FrameSampler", "MAX_SAMPLES", "INSTALL_HINT", "missing_preview_packages", "load_drawing", "renderer_for",
           "write_movie", "write_still", "write_previews"]


def renderer_for(sampler: FrameSampler, world: core.World, cloths: Sequence[core.Cloth], title: str = "") -> Renderer:
    """The renderer of a run's previews: the scene's content, with the camera's box around
    every sampled frame, facing the cloths' broad side. The colliders are drawn in their
    current pose."""
    content = scene_content(world, cloths)
    view = facing_view(sampler.positions, content.particles())
    return Renderer(content, bounds(content, sampler.positions), title, view)


def write_previews(out_dir: str | os.PathLike, sampler: FrameSampler, world: core.World,
                   cloths: Sequence[core.Cloth], title: str = "", still: bool = True,
                   movie: bool = True) -> list[Path]:
    """Writes ``preview.png`` (the last sampled frame) and ``preview.mp4`` (every sampled
    frame) under ``out_dir``; returns the paths written. The colliders are drawn in their
    current pose."""
    if not sampler.positions:
        return []
    renderer = renderer_for(sampler, world, cloths, title)
    out = Path(out_dir)
    written = []
    if movie:
        written.append(write_movie(out / "preview.mp4", renderer, sampler))
    if still:
        written.append(write_still(out / "preview.png", renderer, sampler))
    return written
