"""Cost of AlembicExporter.write_frame for one 128 x 128 cloth (16,384 particles).

    .venv/bin/python bench/bench_alembic.py [--n 128] [--frames 300] [--warmup 10]

Times write_frame alone, with the positions already in a float64 (N, 3) array as
Solver.get_positions returns them, in two cases: a moving cloth (every frame a new sample to
hash and write) and a still one (every frame equal to the last, so only hashed). Prints the
median and 90th percentile per frame and the size of the finished archive.
"""
from __future__ import annotations

import argparse
import statistics
import tempfile
import time
from pathlib import Path

import numpy as np

import _vornukit_core as vk


def grid(n: int) -> tuple[np.ndarray, list[int]]:
    xs, zs = np.meshgrid(np.arange(n) * 0.02, np.arange(n) * 0.02)
    points = np.stack([xs.ravel(), np.ones(n * n), zs.ravel()], axis=1)
    faces: list[int] = []
    for r in range(n - 1):
        for c in range(n - 1):
            a = r * n + c
            faces += [a, a + 1, a + n, a + 1, a + n + 1, a + n]
    return points, faces


def time_frames(path: Path, n: int, frames: int, warmup: int, moving: bool) -> tuple[list[float], int]:
    points, faces = grid(n)
    exporter = vk.AlembicExporter()
    if not exporter.open(str(path), ["cloth"], points, [faces], [list(range(len(points)))]):
        raise RuntimeError(f"could not open {path}")
    step = np.array([0.0, -0.001, 0.0]) if moving else np.zeros(3)
    poses = [points + k * step for k in range(1, warmup + frames + 1)]
    times = []
    for k, pose in enumerate(poses):
        start = time.perf_counter()
        exporter.write_frame(pose, k / 60)
        if k >= warmup:
            times.append((time.perf_counter() - start) * 1000.0)
    exporter.close()
    return times, path.stat().st_size


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=128)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--warmup", type=int, default=10)
    args = parser.parse_args()

    print(f"write_frame, {args.n} x {args.n} cloth, {args.frames} frames")
    print(f"{'case':<8} {'median ms':>10} {'p90 ms':>8} {'archive MB':>11}")
    with tempfile.TemporaryDirectory() as folder:
        for name, moving in (("moving", True), ("still", False)):
            times, size = time_frames(Path(folder) / f"{name}.abc", args.n, args.frames,
                                      args.warmup, moving)
            p90 = statistics.quantiles(times, n=10)[-1]
            print(f"{name:<8} {statistics.median(times):>10.3f} {p90:>8.3f} {size / 1e6:>11.2f}")


if __name__ == "__main__":
    main()
