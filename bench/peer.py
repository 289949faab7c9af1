"""The hanging grid on pypbd (PyPI, optional: `pip install .[bench]`) and on our engine, in the
same run: an N x N grid hung from two corners under gravity with the same constraint set on
both (our grid builder's: distance constraints along both grid directions and both diagonals of
every cell, one dihedral bending constraint per cell), 15 substeps x 2 iterations at 60 Hz,
at 1 and 2 threads, N = 64 and 100. Ours runs with self-contacts live (thickness 0.02) and
inert (thickness 1e-6). Best of two runs of `frames` frames, ms per frame.

    .venv/bin/python bench/peer.py [--frames 60] [--warmup 10]

Run alone, it measures the engine on the import path; bench/run.py calls it for both engines.
"""
from __future__ import annotations

import argparse
import importlib.util
import json
import os
import subprocess
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
SIZES = (64, 100)
THREADS = (1, 2)
RUNS = 2


def time_frames(step, frames: int, warmup: int) -> float:
    for _ in range(warmup):
        step()
    start = time.perf_counter()
    for _ in range(frames):
        step()
    return (time.perf_counter() - start) * 1000.0 / frames


def grid_constraints(n: int) -> tuple[list[tuple[int, int]], list[tuple[int, int, int, int]]]:
    """The constraint set our grid builder (ClothMesh.init_grid) gives an n x n grid, with
    particles numbered row by row: distance constraints along both grid directions and both
    diagonals of every cell, and one dihedral bending constraint per cell across its diagonal
    (shared edge first, then the two wings)."""
    def at(r: int, c: int) -> int:
        return r * n + c

    distance, bending = [], []
    for r in range(n):
        for c in range(n):
            if c < n - 1:
                distance.append((at(r, c), at(r, c + 1)))
            if r < n - 1:
                distance.append((at(r, c), at(r + 1, c)))
            if r < n - 1 and c < n - 1:
                distance.append((at(r, c), at(r + 1, c + 1)))
                distance.append((at(r, c + 1), at(r + 1, c)))
                bending.append((at(r, c), at(r + 1, c + 1), at(r, c + 1), at(r + 1, c)))
    return distance, bending


def pypbd_grid(n: int):
    """The same grid on pypbd, with our constraint set added one by one (its own cloth and
    bending builders would add a constraint per triangle edge and a bending constraint per
    inner edge: 12,033 distance and 11,781 bending constraints at 64 x 64 where ours has
    16,002 and 3,969)."""
    import numpy as np
    import pypbd as pbd

    sim = pbd.Simulation.getCurrent()
    sim.initDefault()
    model = sim.getModel()
    width = (n - 1) * 0.02
    model.addRegularTriangleModel(n, n, [0.0, 1.0, 0.0], np.identity(3), [width, width])
    particles = model.getParticles()
    particles.setMass(0, 0.0)
    particles.setMass(n - 1, 0.0)
    distance, bending = grid_constraints(n)
    for i, j in distance:
        model.addDistanceConstraint(i, j, 1.0)
    for a, b, c, d in bending:
        model.addDihedralConstraint(c, d, a, b, 0.01)  # pypbd takes the wings first, then the edge
    step = sim.getTimeStep()
    step.setValueUInt(pbd.TimeStepController.NUM_SUB_STEPS, 15)
    step.setValueUInt(pbd.TimeStepController.MAX_ITERATIONS, 2)
    pbd.TimeManager.getCurrent().setTimeStepSize(1 / 60)
    return lambda: step.step(model)


def our_grid(n: int, thickness: float):
    from scenes import hanging_grid

    scene = hanging_grid(n)
    scene.world.set_thickness(thickness)
    return lambda: scene.solver.update(scene.world, 1 / 60)


def child(kind: str, n: int, frames: int, warmup: int) -> float:
    step = pypbd_grid(n) if kind == "pypbd" else our_grid(n, float(kind))
    return time_frames(step, frames, warmup)


def spawn(kind: str, n: int, threads: int, frames: int, warmup: int, engine_dir: Path | None) -> float:
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    if engine_dir:
        env["PYTHONPATH"] = os.pathsep.join([str(engine_dir), str(BENCH)])
    best = float("inf")
    for _ in range(RUNS):
        out = subprocess.run([sys.executable, __file__, "--child", kind, str(n), str(frames), str(warmup)], env=env,
                             check=True, capture_output=True, text=True).stdout
        best = min(best, json.loads(out.strip().splitlines()[-1]))
    return best


def report(engines: list[tuple[str, Path | None]], frames: int, warmup: int) -> None:
    have_peer = importlib.util.find_spec("pypbd") is not None
    if not have_peer:
        print("pypbd is not installed (pip install .[bench]): the peer columns are skipped.\n")
    rows = []
    if have_peer:
        rows.append(("pypbd 2.2", [spawn("pypbd", n, t, frames, warmup, None) for n in SIZES for t in THREADS]))
    for label, folder in engines:
        for thickness, name in (("1e-6", "self-contacts inert"), ("0.02", "self-contacts live")):
            rows.append((f"{label}, {name}",
                         [spawn(thickness, n, t, frames, warmup, folder) for n in SIZES for t in THREADS]))
        print(f"  peer: {label} done", file=sys.stderr, flush=True)
    columns = [f"{n}x{n}, {t} thr" for n in SIZES for t in THREADS]
    print("Hanging grid, ms per frame (best of two runs):\n")
    print("| engine | " + " | ".join(columns) + " |")
    print("|---|" + "---|" * len(columns))
    for label, values in rows:
        print(f"| {label} | " + " | ".join(f"{v:.2f}" for v in values) + " |")
    if have_peer:
        peer = rows[0][1]
        print("\nOurs over pypbd (goal: at most 0.5):\n")
        print("| engine | " + " | ".join(columns) + " |")
        print("|---|" + "---|" * len(columns))
        for label, values in rows[1:]:
            print(f"| {label} | " + " | ".join(f"{v / p:.2f}" for v, p in zip(values, peer)) + " |")


def main() -> None:
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        kind, n, frames, warmup = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        print(json.dumps(child(kind, n, frames, warmup)))
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--warmup", type=int, default=10)
    args = parser.parse_args()
    sys.path.insert(0, str(BENCH))
    report([("ours", None)], args.frames, args.warmup)


if __name__ == "__main__":
    main()
