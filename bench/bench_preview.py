"""Cost of the previews (preview.mp4 and preview.png) against the simulation they show.

    .venv/bin/python bench/bench_preview.py [--scene data/scenes/obstacle_course.json] [--frames 120]
        [--runs 3] [--against OTHER] [--end-to-end]

Each run is a fresh process: it simulates the scene as `vornukit simulate` does at 60 frames
per second, keeping the sampled frames (timed: the simulation), then times everything the
previews add to a run: the import of the drawing modules and imageio-ffmpeg, the renderer's set-up
(the scene's content, the camera, the scenery), the movie and the still. Prints each run's
split, wall and processor time (the encoder's own process counted once it has finished),
and the previews' total over the simulation's time.

`--end-to-end` times the command instead, as a user meets it: `vornukit simulate SCENE
--frames N` with `--no-preview` and without, one after the other in fresh processes (wall
and processor time, the encoder's included), and what the previews add against the run
without them.

`--against OTHER` names a folder holding another version of the `vornukit` package (a
checkout, or an export of one commit): its runs alternate with this tree's, on the same
engine, so that both meet the same load. Prints the medians of each.
"""
from __future__ import annotations

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


class _Clock:
    """Wall time and processor time (this process and its finished children) since start."""

    def __init__(self) -> None:
        self.wall, self.cpu = time.perf_counter(), self._cpu()

    @staticmethod
    def _cpu() -> float:
        own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
        return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime

    def lap(self) -> tuple[float, float]:
        wall, cpu = time.perf_counter(), self._cpu()
        lap = (wall - self.wall, cpu - self.cpu)
        self.wall, self.cpu = wall, cpu
        return lap


def run_once(scene: str, frames: int) -> dict:
    """Runs in the child process."""
    from vornukit import preview
    from vornukit.preview import writers
    from vornukit.simulation import load_scene

    setup = load_scene(scene)
    sampler = preview.FrameSampler(frames, 60.0)
    sampler.offer(0, setup.solver)
    clock = _Clock()
    for frame in range(1, frames + 1):
        setup.solver.update(setup.world, 1 / 60)
        sampler.offer(frame, setup.solver)
    laps = {"simulation": clock.lap()}

    with tempfile.TemporaryDirectory() as out:
        # What the previews load before their first frame, as the command line does.
        import imageio_ffmpeg
        imageio_ffmpeg.get_ffmpeg_exe()
        preview.load_drawing()
        laps["import"] = clock.lap()
        renderer = preview.renderer_for(sampler, setup.world, setup.cloths, "bench")
        laps["set-up"] = clock.lap()
        writers.write_movie(Path(out) / "preview.mp4", renderer, sampler)
        laps["movie"] = clock.lap()
        writers.write_still(Path(out) / "preview.png", renderer, sampler)
        laps["still"] = clock.lap()
    return {"samples": len(sampler.positions), "fps": sampler.fps, "laps": laps}


def _env(tree: Path) -> dict:
    """The environment with ``tree`` first on the path, every entry absolute (the command
    runs in a folder of its own)."""
    env = dict(os.environ)
    paths = [str(tree)] + [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(paths)
    return env


def _command(tree: Path, args: argparse.Namespace, previews: bool) -> tuple[float, float]:
    """Wall and processor time of one `vornukit simulate` in a fresh process."""
    with tempfile.TemporaryDirectory() as out:  # also the working folder: `-m` looks there first
        clock = _Clock()
        subprocess.run([sys.executable, "-m", "vornukit", "simulate", str(ROOT / args.scene), "--frames",
                        str(args.frames), "--out", out] + ([] if previews else ["--no-preview"]),
                       cwd=out, env=_env(tree), check=True, capture_output=True)
        return clock.lap()


def _end_to_end(label: str, tree: Path, args: argparse.Namespace) -> tuple[float, float]:
    without, with_previews = _command(tree, args, False), _command(tree, args, True)
    added = [w - o for w, o in zip(with_previews, without)]
    print(f"{label}: without previews {without[0]:.2f} s (cpu {without[1]:.2f}), with {with_previews[0]:.2f} s "
          f"(cpu {with_previews[1]:.2f}); the previews add {added[0]:.2f} s (cpu {added[1]:.2f}), "
          f"{added[0] / without[0]:.2f} (cpu {added[1] / without[1]:.2f}) times the run without them")
    return added[0] / without[0], added[1] / without[1]


def _child(tree: Path, args: argparse.Namespace) -> dict:
    env = _env(tree)
    child = subprocess.run([sys.executable, __file__, "--child", "--scene", args.scene, "--frames", str(args.frames)],
                           cwd=ROOT, env=env, check=True, capture_output=True, text=True)
    return json.loads(child.stdout.strip().splitlines()[-1])


def _line(label: str, result: dict) -> tuple[float, float]:
    laps = result["laps"]
    wall = sum(laps[k][0] for k in laps if k != "simulation")
    cpu = sum(laps[k][1] for k in laps if k != "simulation")
    split = ", ".join(f"{k} {laps[k][0]:.2f} (cpu {laps[k][1]:.2f})" for k in ("import", "set-up", "movie", "still"))
    print(f"{label}: {result['samples']} frames at {result['fps']:g} fps; simulation {laps['simulation'][0]:.2f} s "
          f"(cpu {laps['simulation'][1]:.2f}); previews {split}, total {wall:.2f} s (cpu {cpu:.2f}); "
          f"previews / simulation {wall / laps['simulation'][0]:.2f} (cpu {cpu / laps['simulation'][1]:.2f})")
    return wall / laps["simulation"][0], cpu / laps["simulation"][1]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scene", default="data/scenes/obstacle_course.json")
    parser.add_argument("--frames", type=int, default=120)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--against", type=Path, help="a folder holding another version of the vornukit package")
    parser.add_argument("--end-to-end", action="store_true", help="time the command with and without previews")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(run_once(args.scene, args.frames)))
        return
    trees = [("this tree", ROOT)] + ([("against", args.against.resolve())] if args.against else [])
    ratios: dict[str, list[tuple[float, float]]] = {label: [] for label, _ in trees}
    for _ in range(args.runs):
        for label, tree in trees:
            ratios[label].append(_end_to_end(label, tree, args) if args.end_to_end else _line(label, _child(tree, args)))
    against = "the run without them" if args.end_to_end else "simulation"
    for label, values in ratios.items():
        print(f"{label}: median previews / {against} {statistics.median(v[0] for v in values):.2f} wall, "
              f"{statistics.median(v[1] for v in values):.2f} cpu, over {len(values)} runs")


if __name__ == "__main__":
    main()
