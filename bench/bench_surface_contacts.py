"""The surface-contact kernels on the cloth the contact issue budgets (a 48 x 48 grid of
cells: 2,401 vertices, 4,608 triangles), per Newton iteration: the candidate search over the
swept boxes, the barrier's active terms, one energy evaluation and the step bound.

    .venv/bin/python bench/bench_surface_contacts.py [--rounds 3] [--repeats 100] [--n 48]

Builds the C++ benchmark bench/surface_contact_bench.cpp (CMake target surface_contact_bench,
Release) into build/bench-contacts/, then runs it at 1 and 2 threads alternately, `rounds`
times, each run timing every phase `repeats` times. Prints, per state (flat, pile, crumpled:
see the C++ source), phase and thread count, the median over the rounds of each run's median
wall time and processor time (ms per call), with the load average before and after: on a
shared machine the processor time is the steadier figure at one thread; at two, only an idle
machine gives a true wall time.
"""
from __future__ import annotations

import argparse
import datetime
import os
import platform
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench-contacts"


def build() -> Path:
    env = dict(os.environ, PATH=f"{Path(sys.executable).parent}{os.pathsep}{os.environ.get('PATH', '')}")
    if not (BUILD / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", f"-DPython_EXECUTABLE={sys.executable}",
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, capture_output=True, env=env)
    subprocess.run(["cmake", "--build", str(BUILD), "-j2", "--target", "surface_contact_bench"], check=True,
                   capture_output=True, env=env)
    return BUILD / "surface_contact_bench"


def run(program: Path, threads: int, n: int, repeats: int) -> dict[tuple[str, str], tuple[float, float, str]]:
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    out = subprocess.run([str(program), str(n), str(repeats)], check=True, capture_output=True, text=True, env=env)
    figures = {}
    for line in out.stdout.splitlines()[2:]:
        state, phase, wall, _p10, _p90, cpu, what, value = line.split()
        figures[(state, phase)] = (float(wall), float(cpu), f"{what} {value}")
    return figures


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repeats", type=int, default=100)
    parser.add_argument("--n", type=int, default=48)
    args = parser.parse_args()
    program = build()
    load_before = os.getloadavg()
    runs: dict[int, list] = {1: [], 2: []}
    for _ in range(args.rounds):
        for threads in (1, 2):
            runs[threads].append(run(program, threads, args.n, args.repeats))
    load_after = os.getloadavg()
    print(f"{datetime.date.today()}, {platform.processor() or platform.machine()}, {os.cpu_count()} processors; "
          f"load average before {load_before[0]:.2f}, after {load_after[0]:.2f}")
    print(f"{args.n} x {args.n} cells, {args.rounds} rounds of {args.repeats} calls per phase; ms per call, "
          "median over the rounds of each round's median")
    print("| state | phase | 1 thread wall | 1 thread cpu | 2 threads wall | 2 threads cpu | count |")
    print("|---|---|---|---|---|---|---|")
    for key in runs[1][0]:
        cells = []
        for threads in (1, 2):
            cells.append(statistics.median(r[key][0] for r in runs[threads]))
            cells.append(statistics.median(r[key][1] for r in runs[threads]))
        print(f"| {key[0]} | {key[1]} | " + " | ".join(f"{c:.3f}" for c in cells) + f" | {runs[1][0][key][2]} |")


if __name__ == "__main__":
    main()
