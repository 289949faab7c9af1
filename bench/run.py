"""Benchmark entry: the baseline engine and the current one, measured in the same run.

    .venv/bin/python bench/run.py [--frames 60] [--warmup 10] [--profile] [--baseline a7b1862]
                                  [--only frames,large,peer] [--skip-large-baseline]

Both engines are built first (bench/engines.py: the baseline from a git archive of its commit
into build/bench-baseline-<commit>/, the working tree into build/bench-current/). Every case
runs in a fresh process, so its peak memory is its own and its thread count is set before the
engine starts. The tables, in order:

- frames: the standard scenes (bench/scenes.py), ms per frame (median, p10-p90), S1 at
  N = 32 to 256 and at 1 and 2 threads at N = 64 and 128, S5 at 1 and 2 threads at N = 64,
  and ns per particle-substep;
- memory: peak resident memory of S1 at N = 256 above the interpreter's own (numpy and the
  module imported, nothing built), per particle;
- large: a 1,000 x 1,000 grid written as an OBJ file (1M vertices, 2M triangles, in
  build/bench-data/, generated on first use), read with OBJLoader, built with build_from_mesh,
  and stepped one frame: seconds for each and the peak memory;
- peer: the hanging grid on pypbd and on ours (bench/peer.py), when pypbd is installed.

With --profile, the profile builds (-DVORNU_PROFILE=ON) give each row's time split by phase.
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

BENCH = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

from engines import BASELINE_COMMIT, BUILD, Engine, engines  # noqa: E402

PHASES = ["forces", "integration", "constraints", "pins", "colliders", "self_contacts", "hash", "coloring"]
# (scene, N, threads); None runs on the machine's default thread count.
FRAME_CASES = [("S1", 32, None), ("S1", 64, None), ("S1", 128, None), ("S1", 256, None),
               ("S2", 64, None), ("S3", 64, None), ("S4", 64, None),
               ("S1", 64, 1), ("S1", 64, 2), ("S1", 128, 1), ("S1", 128, 2), ("S5", 64, 1), ("S5", 64, 2)]
LARGE_GRID = 1000
LARGE_OBJ = BUILD / "bench-data" / f"grid_{LARGE_GRID}_spacing_0.02.obj"


def peak_mb() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def child_frames(scene: str, n: int, frames: int, warmup: int) -> dict:
    import numpy  # noqa: F401  (part of the interpreter's baseline, as in any host)
    import _vornukit_core as vk
    from scenes import build

    baseline_mb = peak_mb()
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
    median = statistics.median(times)
    deciles = statistics.quantiles(times, n=10)
    result = {
        "scene": scene, "n": n, "particles": particles, "median_ms": median, "p10_ms": deciles[0],
        "p90_ms": deciles[-1], "ns_per_particle_substep": median * 1e6 / (particles * setup.solver.get_substeps()),
        "peak_mb": peak_mb(), "above_baseline_mb": peak_mb() - baseline_mb,
    }
    if profiler:
        result["phases_ms"] = {k: v / frames for k, v in vk._profile_times().items()}
    return result


def write_large_obj(path: Path, n: int) -> None:
    """An n x n grid in the x-z plane, two triangles per cell, at the spacing of the S1 grid
    (0.02, the world's default thickness)."""
    import numpy as np
    path.parent.mkdir(parents=True, exist_ok=True)
    j, i = np.meshgrid(np.arange(n), np.arange(n))
    vertices = np.stack([j.ravel() * 0.02, np.zeros(n * n), i.ravel() * 0.02], axis=1)
    a = (i[:-1, :-1] * n + j[:-1, :-1]).ravel() + 1  # OBJ indices count from 1
    quads = np.stack([a, a + 1, a + n + 1, a + n], axis=1)
    faces = np.concatenate([quads[:, [0, 1, 2]], quads[:, [0, 2, 3]]])
    partial = path.with_suffix(".partial")
    with open(partial, "w") as out:
        np.savetxt(out, vertices, fmt="v %.6f %.6f %.6f")
        np.savetxt(out, faces, fmt="f %d %d %d")
    partial.rename(path)


def child_large(path: str) -> dict:
    import numpy  # noqa: F401
    import _vornukit_core as vk

    baseline_mb = peak_mb()
    start = time.perf_counter()
    loaded, vertices, indices = vk.OBJLoader.load(path)
    assert loaded, path
    load_s = time.perf_counter() - start

    start = time.perf_counter()
    solver, world = vk.Solver(), vk.World()
    cloth = vk.Cloth("large", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().build_from_mesh(vertices, indices, cloth, solver, path, [0.0, 1.0, 0.0])
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
    build_s = time.perf_counter() - start
    del vertices, indices

    start = time.perf_counter()
    solver.update(world, 1 / 60)
    frame_s = time.perf_counter() - start
    return {"vertices": len(solver.get_positions()), "load_s": load_s, "build_s": build_s,
            "first_frame_s": frame_s, "total_s": load_s + build_s + frame_s,
            "peak_mb": peak_mb(), "above_baseline_mb": peak_mb() - baseline_mb}


def spawn(engine_dir: Path | None, threads: int | None, args: list[str], timeout: float | None = None) -> dict:
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    if engine_dir:
        env["PYTHONPATH"] = os.pathsep.join([str(engine_dir), str(BENCH)])
    out = subprocess.run([sys.executable, __file__, "--child", *args], env=env, check=True, capture_output=True,
                         text=True, timeout=timeout).stdout
    result = json.loads(out.strip().splitlines()[-1])
    result["threads"] = threads or os.cpu_count()
    result["default_threads"] = threads is None
    return result


def frame_rows(engine: Engine, frames: int, warmup: int, profile: bool) -> list[dict]:
    rows = []
    for scene, n, threads in FRAME_CASES:
        folder = engine.profile_dir if profile else engine.build_dir
        # Large grids are slow on the baseline: fewer frames, same statistics.
        count = max(10, frames // 4) if n >= 256 else frames
        row = spawn(folder, threads, ["frames", scene, str(n), str(count), str(min(warmup, count))])
        row["engine"] = engine.label
        rows.append(row)
        print(f"  {engine.label}: {scene} {n} x{row['threads']}: {row['median_ms']:.2f} ms", file=sys.stderr, flush=True)
    return rows


def print_frames(rows: list[dict]) -> None:
    print("| engine | scene | N | particles | threads | median ms/frame | p10-p90 ms | ns/particle-substep | peak MB |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['engine']} | {r['scene']} | {r['n']} | {r['particles']} | {r['threads']} | {r['median_ms']:.2f} | "
              f"{r['p10_ms']:.2f}-{r['p90_ms']:.2f} | {r['ns_per_particle_substep']:.0f} | {r['peak_mb']:.0f} |")


def print_scaling(rows: list[dict]) -> None:
    print("\n| engine | N | 1 thread ms | 2 threads ms | speed-up |\n|---|---|---|---|---|")
    for engine in dict.fromkeys(r["engine"] for r in rows):
        for n in (64, 128):
            one, two = ([r for r in rows if r["engine"] == engine and r["n"] == n and r["scene"] == "S1"
                         and not r["default_threads"] and r["threads"] == t] for t in (1, 2))
            if one and two:
                print(f"| {engine} | {n} | {one[0]['median_ms']:.2f} | {two[0]['median_ms']:.2f} | "
                      f"{one[0]['median_ms'] / two[0]['median_ms']:.2f} |")
    print("\n| engine | ns per particle-substep, S1 at N = 32 / 64 / 128 / 256 | largest / smallest |\n|---|---|---|")
    for engine in dict.fromkeys(r["engine"] for r in rows):
        # The size sweep's own rows, not the thread-count rows measured again at 64 and 128.
        costs = [r["ns_per_particle_substep"] for n in (32, 64, 128, 256) for r in rows
                 if r["engine"] == engine and r["scene"] == "S1" and r["n"] == n and r["default_threads"]]
        if costs:
            print(f"| {engine} | {' / '.join(f'{c:.0f}' for c in costs)} | {max(costs) / min(costs):.2f} |")


def print_memory(rows: list[dict]) -> None:
    print("\n| engine | S1 N = 256: peak above the interpreter, MB | bytes per particle |\n|---|---|---|")
    for r in rows:
        if r["scene"] == "S1" and r["n"] == 256 and r["default_threads"]:
            print(f"| {r['engine']} | {r['above_baseline_mb']:.1f} | {r['above_baseline_mb'] * 1048576 / r['particles']:.0f} |")


def print_phases(rows: list[dict]) -> None:
    print("\nPhase split, ms per frame (profile builds):\n")
    print("| engine | scene | N | threads | " + " | ".join(PHASES) + " |")
    print("|---|---|---|---|" + "---|" * len(PHASES))
    for r in rows:
        phases = r.get("phases_ms", {})
        print(f"| {r['engine']} | {r['scene']} | {r['n']} | {r['threads']} | "
              + " | ".join(f"{phases.get(p, 0.0):.2f}" for p in PHASES) + " |")


def large_rows(built: list[Engine], skip_baseline: bool) -> list[dict]:
    if not LARGE_OBJ.exists():
        print(f"writing {LARGE_OBJ} ...", file=sys.stderr, flush=True)
        write_large_obj(LARGE_OBJ, LARGE_GRID)
    rows = []
    for engine in built:
        if skip_baseline and engine is built[0]:
            continue
        row = spawn(engine.build_dir, None, ["large", str(LARGE_OBJ)])
        row["engine"] = engine.label
        rows.append(row)
        print(f"  {engine.label}: large mesh {row['total_s']:.1f} s", file=sys.stderr, flush=True)
    return rows


def print_large(rows: list[dict]) -> None:
    print("\n| engine | vertices | load s | build s | first frame s | total s | peak MB | above interpreter MB |")
    print("|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['engine']} | {r['vertices']} | {r['load_s']:.2f} | {r['build_s']:.2f} | {r['first_frame_s']:.2f} | "
              f"{r['total_s']:.2f} | {r['peak_mb']:.0f} | {r['above_baseline_mb']:.0f} |")


def main() -> None:
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        kind, rest = sys.argv[2], sys.argv[3:]
        if kind == "frames":
            result = child_frames(rest[0], int(rest[1]), int(rest[2]), int(rest[3]))
        else:
            result = child_large(rest[0])
        print(json.dumps(result))
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--warmup", type=int, default=10)
    parser.add_argument("--profile", action="store_true", help="also measure the per-phase split")
    parser.add_argument("--baseline", default=BASELINE_COMMIT, help="commit of the baseline engine")
    parser.add_argument("--only", default="frames,large,peer", help="comma-separated: frames, large, peer")
    parser.add_argument("--skip-large-baseline", action="store_true",
                        help="do not run the large mesh on the baseline (it takes minutes there)")
    args = parser.parse_args()
    parts = set(args.only.split(","))

    built = engines(args.baseline, profile=args.profile)
    print(f"# Benchmarks, {time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} CPUs, load average "
          f"{os.getloadavg()[0]:.2f} at the start\n")
    if "frames" in parts:
        rows = [row for engine in built for row in frame_rows(engine, args.frames, args.warmup, False)]
        print_frames(rows)
        print_scaling(rows)
        print_memory(rows)
        if args.profile:
            print_phases([row for engine in built for row in frame_rows(engine, args.frames, args.warmup, True)])
    if "large" in parts:
        print_large(large_rows(built, args.skip_large_baseline))
    if "peer" in parts:
        import peer
        print()
        peer.report([(engine.label, engine.build_dir) for engine in built], args.frames, args.warmup)
    print(f"\nload average at the end: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
