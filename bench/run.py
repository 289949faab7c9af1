"""Benchmark entry: time the standard scenes and print a table.

    .venv/bin/python bench/run.py [--frames 60] [--warmup 10] [--profile]

Each case runs in a fresh process (so its peak memory is its own and its thread count is set
before the engine starts). With --profile, a second build of the engine with per-phase timers
(cmake -DVORNU_PROFILE=ON, in build/bench-profile) is made and used for the phase split; the
normal build carries no timers.
"""
from __future__ import annotations

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROFILE_BUILD = ROOT / "build" / "bench-profile"
CASES = [("S1", 32, None), ("S1", 64, None), ("S1", 128, None), ("S2", 64, None), ("S3", 64, None),
         ("S4", 64, None), ("S1", 64, 1), ("S1", 64, 2)]
PHASES = ["forces", "integration", "constraints", "pins", "colliders", "self_contacts", "hash", "coloring"]


def run_case(scene: str, n: int, frames: int, warmup: int) -> dict:
    """Runs in the child process: build, warm up, time `frames` frames."""
    sys.path.insert(0, str(ROOT / "bench"))
    import _vornukit_core as vk
    from scenes import build

    setup = build(scene, n)
    for _ in range(warmup):
        setup.solver.update(setup.world, 1 / 60)
    profiler = getattr(vk, "_profile_reset", None)
    if profiler:
        profiler()
    times = []
    for _ in range(frames):
        start = time.perf_counter()
        setup.solver.update(setup.world, 1 / 60)
        times.append((time.perf_counter() - start) * 1000.0)
    particles = len(setup.solver.get_positions())
    result = {
        "scene": scene, "n": n, "particles": particles,
        "median_ms": statistics.median(times),
        "p10_ms": statistics.quantiles(times, n=10)[0], "p90_ms": statistics.quantiles(times, n=10)[-1],
        "particle_substeps_per_s": particles * setup.solver.get_substeps() / (statistics.median(times) / 1000.0),
        "peak_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0,
    }
    if profiler:
        result["phases_ms"] = {k: v / frames for k, v in vk._profile_times().items()}
    return result


def spawn(scene: str, n: int, threads: int | None, frames: int, warmup: int, pythonpath: Path | None) -> dict:
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    if pythonpath:
        env["PYTHONPATH"] = f"{pythonpath}{os.pathsep}{env.get('PYTHONPATH', '')}"
    out = subprocess.run([sys.executable, __file__, "--child", scene, str(n), str(frames), str(warmup)],
                         env=env, check=True, capture_output=True, text=True).stdout
    result = json.loads(out.strip().splitlines()[-1])
    result["threads"] = threads or os.cpu_count()
    return result


def build_profile_engine() -> Path:
    python = sys.executable
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(PROFILE_BUILD), "-G", "Ninja", "-DVORNU_PROFILE=ON",
                    f"-DPython_EXECUTABLE={python}"], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(PROFILE_BUILD), "-j2"], check=True, capture_output=True)
    return PROFILE_BUILD


def print_table(results: list[dict]) -> None:
    print("| scene | N | particles | threads | median ms/frame | p10-p90 ms | particle-substeps/s | peak MB |")
    print("|---|---|---|---|---|---|---|---|")
    for r in results:
        print(f"| {r['scene']} | {r['n']} | {r['particles']} | {r['threads']} | {r['median_ms']:.2f} | "
              f"{r['p10_ms']:.2f}-{r['p90_ms']:.2f} | {r['particle_substeps_per_s']:.3g} | {r['peak_mb']:.0f} |")


def print_phases(results: list[dict]) -> None:
    print("\nPhase split, ms per frame (profile build):\n")
    print("| scene | N | " + " | ".join(PHASES) + " |")
    print("|---|---|" + "---|" * len(PHASES))
    for r in results:
        phases = r.get("phases_ms", {})
        print(f"| {r['scene']} | {r['n']} | " + " | ".join(f"{phases.get(p, 0.0):.2f}" for p in PHASES) + " |")


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        scene, n, frames, warmup = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        print(json.dumps(run_case(scene, n, frames, warmup)))
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--warmup", type=int, default=10)
    parser.add_argument("--profile", action="store_true", help="also measure the per-phase split")
    args = parser.parse_args()

    results = [spawn(s, n, t, args.frames, args.warmup, None) for s, n, t in CASES]
    print_table(results)
    if args.profile:
        engine = build_profile_engine()
        split = [spawn(s, n, t, args.frames, args.warmup, engine) for s, n, t in CASES if t is None]
        print_phases(split)


if __name__ == "__main__":
    main()
