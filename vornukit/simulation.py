"""The host loop of a typical run: load a scene, add its forces and pins, step it, write the
outputs.

The run is honest about what it made: a state that stops being finite ends the run at that
frame with nothing written, and the outputs appear together or not at all (``atomic.py``).
"""
from __future__ import annotations

import contextlib
import os
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import numpy as np

import _vornukit_core as core
from vornukit import loading
from vornukit import outputs as names
from vornukit.atomic import OutputSet
from vornukit.engine_output import captured_engine_output
from vornukit.limits import check_step_counts
from vornukit.preview import (INSTALL_HINT, FrameSampler, missing_preview_packages, renderer_for, write_movie,
                              write_still)
from vornukit.scene_file import SceneFile

SceneSource = str | os.PathLike | SceneFile

ProgressCallback = Callable[[int, int, float, float], None]
FrameCallback = Callable[[int, core.Solver], None]


class Diverged(RuntimeError):
    """The state stopped being finite: the run blew up."""

    def __init__(self, frame: int):
        super().__init__(f"diverged at frame {frame}: positions are not finite")
        self.frame = frame


@dataclass
class SimulationResult:
    """What one run produced and how long it took."""

    particles: int
    constraints: int
    frames: int
    wall_time: float
    outputs: list[Path] = field(default_factory=list)
    interrupted: bool = False

    @property
    def frames_per_second(self) -> float:
        return self.frames / self.wall_time if self.wall_time > 0 else float("inf")

    def summary(self) -> str:
        return (f"particles: {self.particles}, constraints: {self.constraints}, frames: {self.frames}, "
                f"wall time: {self.wall_time:.2f} s, {self.frames_per_second:.1f} frames/s")


@dataclass
class SceneSetup:
    """A loaded scene with its forces and pins in place."""

    solver: core.Solver
    world: core.World
    cloths: list[core.Cloth]


def load_scene(scene: SceneSource, substeps: int | None = None, iterations: int | None = None,
               wind: bool = True) -> SceneSetup:
    """Build the scene file into a new world and solver with gravity, wind and pins as
    ``vornukit.load_scene`` adds them, then override the substep and iteration counts where
    given."""
    loaded = loading.load_scene(_path(scene), wind=wind)
    if substeps is not None:
        loaded.solver.set_substeps(substeps)
    if iterations is not None:
        loaded.solver.set_iterations(iterations)
    return SceneSetup(loaded.solver, loaded.world, loaded.cloths)


def simulate_scene(scene: SceneSource, frames: int = 120, fps: float = 60.0,
                   out_dir: str | os.PathLike = "out", substeps: int | None = None,
                   iterations: int | None = None, wind: bool = True, preview: bool = True,
                   alembic: bool = False, progress: ProgressCallback | None = None,
                   on_frame: FrameCallback | None = None) -> SimulationResult:
    """Simulate a scene file (its path, or the ``SceneFile`` read from it) for ``frames``
    frames of 1/``fps`` s and write the outputs.

    Under ``out_dir``: one OBJ per cloth of the last frame (``<cloth name>.obj``), a state
    snapshot (``state.vornu``), with ``preview`` a movie of the run (``preview.mp4``) and a
    picture of the last frame (``preview.png``), and with ``alembic`` the animation of all
    cloths (``animation.abc``). The previews need Pillow and imageio-ffmpeg (dependencies
    of the package); where either cannot be imported, ``preview`` raises ``ImportError``
    before anything runs.

    The outputs are staged in a hidden folder of ``out_dir`` and put in place together once
    all are complete (``atomic.OutputSet``), so a failed or killed run leaves the previous
    run's files as they were; leftovers of earlier killed runs are cleared first, and a
    folder that cannot be written is an ``atomic.OutputError`` before the scene is loaded, as
    is any output that cannot be written. A state that is no longer finite ends the run
    with ``Diverged`` naming the frame, and nothing is written. Ctrl-C ends the frame being
    stepped: the outputs of the state reached are still written, and the result counts the
    frames completed and says it was interrupted. Substeps or iterations beyond their limits
    are a ValueError.

    ``on_frame(frame, solver)`` is called once the scene is loaded (frame 0) and after each
    frame; an exception it raises ends the run, and nothing is written.
    """
    if preview:
        _require_preview_packages()
    check_step_counts(substeps, iterations)
    with OutputSet(out_dir) as outputs:
        with captured_engine_output():  # the OBJ reader's notes on meshes the check has read already
            setup = load_scene(scene, substeps, iterations, wind)
        check_step_counts(setup.solver.get_substeps(), setup.solver.get_iterations())
        recorder = _AnimationRecorder(outputs, setup, 1.0 / fps) if alembic else None
        try:
            sampler = FrameSampler(frames, fps) if preview else None
            _check_finite(setup.solver, 0)
            if on_frame:
                on_frame(0, setup.solver)
            if sampler:
                sampler.offer(0, setup.solver)
            done, interrupted, wall = _step(setup, frames, 1.0 / fps,
                                            _FrameObservers(recorder, sampler, on_frame), progress)
            written = _write_outputs(outputs, setup)
            if recorder:
                written.append(recorder.finish())
            if sampler:
                written += _write_previews(outputs, sampler, setup, _scene_name(scene))
        finally:
            if recorder:
                recorder.abandon()
        try:
            outputs.commit()
        except KeyboardInterrupt:
            interrupted = True  # arrived while the outputs were put in place: they are
    particles = len(setup.solver.get_positions())
    return SimulationResult(particles, setup.solver.get_constraint_count(), done, wall, written, interrupted)


@dataclass
class _FrameObservers:
    """What sees each frame once it is stepped: the caller's callback, the archive and the
    preview's sampler."""

    recorder: _AnimationRecorder | None
    sampler: FrameSampler | None
    on_frame: FrameCallback | None

    def __call__(self, frame: int, solver: core.Solver) -> None:
        if self.on_frame:
            self.on_frame(frame, solver)
        if self.recorder:
            self.recorder.write(solver)
        if self.sampler:
            self.sampler.offer(frame, solver)


def _step(setup: SceneSetup, frames: int, delta: float, observe: _FrameObservers,
          progress: ProgressCallback | None) -> tuple[int, bool, float]:
    """Steps the frames; Ctrl-C ends the frame being stepped and the stepping. Returns the
    frames completed, whether it was interrupted, and the wall time."""
    started, done = time.perf_counter(), 0
    try:
        for frame in range(1, frames + 1):
            setup.solver.update(setup.world, delta)
            _check_finite(setup.solver, frame)
            observe(frame, setup.solver)
            done = frame
            if progress:
                progress(frame, frames, setup.solver.get_time(), time.perf_counter() - started)
    except KeyboardInterrupt:
        return done, True, time.perf_counter() - started
    return done, False, time.perf_counter() - started


def _check_finite(solver: core.Solver, frame: int) -> None:
    """Diverged when a position or a previous position (the velocity) is no longer finite."""
    if not (np.isfinite(solver.get_positions()).all() and np.isfinite(solver.get_old_positions()).all()):
        raise Diverged(frame)


class _AnimationRecorder:
    """Records every cloth of the scene into one animation archive, one sample per frame of
    ``frame_time`` seconds."""

    def __init__(self, outputs: OutputSet, setup: SceneSetup, frame_time: float):
        self.outputs = outputs
        self.exporter = core.AlembicExporter()
        self.exporter.set_frame_time(frame_time)
        cloth_names = names.cloth_names([cloth.get_name() for cloth in setup.cloths])
        faces = [cloth.get_triangles() for cloth in setup.cloths]
        indices = [cloth.get_particle_indices() for cloth in setup.cloths]
        # Texture coordinates per face corner, as the archive stores them.
        uvs = [cloth.get_uvs()[cloth.get_uv_indices()].reshape(-1, 2) if len(cloth.get_uvs()) else None
               for cloth in setup.cloths]
        with outputs.writing(names.ANIMATION) as path, captured_engine_output():
            if not self.exporter.open(str(path), cloth_names, setup.solver.get_positions(), faces, indices, uvs):
                raise RuntimeError("could not be opened")

    def write(self, solver: core.Solver) -> None:
        with self.outputs.writing(names.ANIMATION):
            self.exporter.write_frame(solver.get_positions(), solver.get_time())

    def finish(self) -> Path:
        """Completes the archive; returns its final path."""
        with self.outputs.writing(names.ANIMATION):
            self.exporter.close()
        return self.outputs.final(names.ANIMATION)

    def abandon(self) -> None:
        """Closes an archive that will not be kept, saying nothing of what that costs."""
        with contextlib.suppress(RuntimeError), captured_engine_output():
            self.exporter.close()


def _require_preview_packages() -> None:
    missing = missing_preview_packages()
    if missing:
        raise ImportError(f"the previews need {' and '.join(missing)}: {INSTALL_HINT}")


def _path(scene: SceneSource) -> str:
    return scene.path if isinstance(scene, SceneFile) else os.fspath(scene)


def _scene_name(scene: SceneSource) -> str:
    """The movie's title: the scene's name, as read for its check."""
    return (scene if isinstance(scene, SceneFile) else SceneFile.read(scene)).name


def _write_previews(outputs: OutputSet, sampler: FrameSampler, setup: SceneSetup, title: str) -> list[Path]:
    """The movie and the still into the staged set; their final paths. A run stopped before
    its first sampled frame has none."""
    if not sampler.positions:
        return []
    renderer = renderer_for(sampler, setup.world, setup.cloths, title)
    for name, write in ((names.MOVIE, write_movie), (names.STILL, write_still)):
        with outputs.writing(name) as path:
            write(path, renderer, sampler)
    return [outputs.final(names.MOVIE), outputs.final(names.STILL)]


def _write_outputs(outputs: OutputSet, setup: SceneSetup) -> list[Path]:
    """Writes the last frame's OBJs and snapshot into the staged set; returns their final
    paths."""
    written: list[Path] = []
    for name, cloth in zip(names.cloth_names([cloth.get_name() for cloth in setup.cloths]), setup.cloths):
        with outputs.writing(name + names.CLOTH_SUFFIX) as path:
            core.OBJExporter.export_obj(str(path), cloth, setup.solver)
        written.append(outputs.final(name + names.CLOTH_SUFFIX))
    with outputs.writing(names.SNAPSHOT) as path:
        if not core.StateSerializer.save(str(path), setup.solver, setup.world):
            raise RuntimeError("could not be written")
    written.append(outputs.final(names.SNAPSHOT))
    return written
