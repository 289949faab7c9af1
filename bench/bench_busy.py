"""Default threads against one thread on a busy machine, in one run.

    .venv/bin/python bench/bench_busy.py [--repeat 2] [--only flag,cloth150,grid64]

Times `vornukit simulate` (no previews) of three scenes at the default thread count and with
`--threads 1`, alternately, first with the machine as it is and then with one busy loop per
core running, which the script starts itself and stops at the end (also when interrupted):

- flag: the shipped flag in wind (data/scenes/flag_in_wind.json), 60 frames;
- cloth150: a 150 x 150 cotton cloth (1 cm spacing) hanging from its top corners, 5 frames;
- grid64: the bench grid S1 (bench/scenes.py) as a scene file, 60 frames.

The engine is the one on the import path (PYTHONPATH), as the command line would find it;
OMP_NUM_THREADS is removed from the runs' environment, so "default" is the engine's own
choice. Each figure is the best of the repeats, in seconds of wall time of the whole command;
the ratio is default over one thread (goal: at most 1.3 with the loads, and the idle figures
unchanged).
"""
from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
COTTON = "data/configs/materials/cotton.json"


def hanging_scene(name: str, n: int, spacing: float, material: object, substeps: int) -> dict:
    return {
        "type": "scene", "version": "2.0", "name": name,
        "physics": {"type": "physics", "substeps": substeps, "iterations": 2, "collision": {"thickness": 0.02}},
        "fabrics": [{"type": "grid", "name": name, "rows": n, "cols": n, "spacing": spacing, "material": material,
                     "translation": [-(n - 1) * spacing / 2, 1.0, 0.0], "pins": {"mode": "top_corners"}}],
    }


def scenes(folder: Path) -> dict[str, tuple[Path, int]]:
    """Scene file and frame count of each case."""
    written = {
        "cloth150": (hanging_scene("cloth150", 150, 0.01, str(ROOT / COTTON), 15), 5),
        "grid64": (hanging_scene("grid64", 64, 0.02, {"density": 0.1, "compliance": {
            "stretch": 1e-6, "shear": 1e-6, "bending": 0.01}}, 15), 60),
    }
    cases = {"flag": (ROOT / "data" / "scenes" / "flag_in_wind.json", 60)}
    for name, (document, frames) in written.items():
        path = folder / f"{name}.json"
        path.write_text(json.dumps(document))
        cases[name] = (path, frames)
    return cases


def simulate(scene: Path, frames: int, threads: int | None, out: Path) -> float:
    env = {k: v for k, v in os.environ.items() if k != "OMP_NUM_THREADS"}
    command = [sys.executable, "-m", "vornukit", "simulate", str(scene), "--frames", str(frames), "--no-preview",
               "--out", str(out)]
    if threads:
        # Set beforehand as well, so the command line does not start itself again to set it.
        env["OMP_NUM_THREADS"] = str(threads)
        command += ["--threads", str(threads)]
    start = time.perf_counter()
    subprocess.run(command, env=env, cwd=ROOT, check=True, capture_output=True)
    return time.perf_counter() - start


def start_loads() -> list[subprocess.Popen]:
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 1)]


def stop_loads(loads: list[subprocess.Popen]) -> None:
    for load in loads:
        load.kill()
    for load in loads:
        load.wait()


def measure(cases: dict, repeat: int, folder: Path) -> dict[tuple[str, str], list[float]]:
    times: dict[tuple[str, str], list[float]] = {}
    for r in range(repeat):
        for name, (scene, frames) in cases.items():
            order = (None, 1) if r % 2 == 0 else (1, None)
            for threads in order:
                label = "default" if threads is None else "1 thread"
                seconds = simulate(scene, frames, threads, folder / "out")
                times.setdefault((name, label), []).append(seconds)
                print(f"  {name} {label}: {seconds:.2f} s", file=sys.stderr, flush=True)
    return times


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--only", default="flag,cloth150,grid64")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temporary:
        folder = Path(temporary)
        cases = {k: v for k, v in scenes(folder).items() if k in args.only.split(",")}
        print(f"load before: {os.getloadavg()[0]:.2f}", file=sys.stderr)
        idle = measure(cases, args.repeat, folder)
        loads = start_loads()
        try:
            time.sleep(1.0)
            busy = measure(cases, args.repeat, folder)
        finally:
            stop_loads(loads)
    print("| scene | frames | load | default s | --threads 1 s | default / 1 thread |")
    print("|---|---|---|---|---|---|")
    for name, (_, frames) in cases.items():
        for load, times in (("as found", idle), (f"+ {os.cpu_count()} busy loops", busy)):
            default, one = min(times[(name, "default")]), min(times[(name, "1 thread")])
            print(f"| {name} | {frames} | {load} | {default:.2f} | {one:.2f} | {default / one:.2f} |")
    print(f"\n(best of {args.repeat}; medians: " + ", ".join(
        f"{name} {load} {statistics.median(t[(name, 'default')]):.2f}/{statistics.median(t[(name, '1 thread')]):.2f}"
        for name in cases for load, t in (("idle", idle), ("busy", busy))) + ")")


if __name__ == "__main__":
    main()
