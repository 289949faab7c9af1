"""Which frames of a run the movie shows."""
from __future__ import annotations

import math

import numpy as np

import _vornukit_core as core

MAX_SAMPLES = 150
# The movie's highest frame rate: a preview shows the motion as well at 30 frames a second
# as at 60, for half the drawing and encoding.
MAX_FPS = 30.0


class FrameSampler:
    """Keeps the cloth positions of evenly spaced frames of a run of ``frames`` frames: every
    ``stride``-th frame, counted back from the last one so that the movie ends on the final
    pose, and at most ``limit`` of them. The movie plays them at ``fps`` / ``stride``, so in
    real time, at most ``MAX_FPS`` and never faster than the simulation's own frame rate."""

    def __init__(self, frames: int, fps: float, limit: int = MAX_SAMPLES):
        if limit < 2:
            raise ValueError("a preview needs room for at least 2 frames")
        self.stride = max(1, math.ceil(frames / (limit - 1)), math.ceil(fps / MAX_FPS - 1e-9))
        self.first = frames % self.stride
        self.fps = fps / self.stride
        self.positions: list[np.ndarray] = []
        self.times: list[float] = []

    def offer(self, frame: int, solver: core.Solver) -> None:
        """Records the solver's positions if ``frame`` is one of the sampled frames."""
        if frame >= self.first and (frame - self.first) % self.stride == 0:
            with np.errstate(over="ignore"):  # a pose beyond single precision is drawn as far as it goes
                self.positions.append(solver.get_positions().astype(np.float32))
            self.times.append(solver.get_time())
