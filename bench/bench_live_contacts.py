"""The self-contact pass with contacts live and inert, on one and two threads, two engines
alternately in one run.

The scene: a 64 x 64 grid at 1 cm spacing hanging from its top corners, 15 substeps x 2
iterations at 60 Hz. At thickness 0.02 (the default) every particle has its second ring of
neighbours within the thickness, so the pass solves contacts on every substep ("live"); at
0.004 no pair comes within reach ("inert"). With --peer, also the peer comparison's grid
(bench/peer.py: 2 cm spacing, thickness 1e-6 and 0.02) on both engines.

    .venv/bin/python bench/bench_live_contacts.py [--baseline COMMIT] [--rounds 3]
        [--frames 60] [--warmup 10] [--profile] [--callgrind] [--peer]

Engines: the baseline commit and the working tree, built by bench/engines.py. Rounds run the
engines one after the other for every case, so both see the same load; the table gives the
best and the median over the rounds of each case's median frame. --profile adds the split
by phase (profile builds); --callgrind the instructions of the first 4 frames on one thread
in Solver::update, the self-contact pass and the constraint passes (--rounds 0 leaves the
timed rounds out).
"""
from __future__ import annotations

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

from engines import engines  # noqa: E402

SIZE = 64
SPACING = 0.01
THICKNESS = {"live": 0.02, "inert": 0.004}
PHASES = ["integration", "constraints", "colliders", "self_contacts", "hash"]
# Callgrind's inclusive counts of these functions (the constraint passes: integration and
# projections of the packed routes).
COUNTED = {"update": "Vornu::Solver::update", "self_contacts": "Vornu::SelfContactPass::run",
           "constraints": "Vornu::PackedPasses::run"}


def build_grid(thickness: float):
    import _vornukit_core as vk

    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(15)
    solver.set_iterations(2)
    world.set_thickness(thickness)
    cloth = vk.Cloth("grid", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().init_grid(SIZE, SIZE, SPACING, cloth, solver, [-(SIZE - 1) * SPACING / 2, 1.0, 0.0])
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
    positions = solver.get_positions()
    for index in (cloth.get_particle_id(SIZE - 1, 0), cloth.get_particle_id(SIZE - 1, SIZE - 1)):
        solver.add_pin(index, positions[index])
    return solver, world


def child(case: str, frames: int, warmup: int) -> dict:
    import _vornukit_core as vk

    solver, world = build_grid(THICKNESS[case])
    for _ in range(warmup):
        solver.update(world, 1 / 60)
    profiler = getattr(vk, "_profile_reset", None)
    if profiler:
        profiler()
    times = []
    for _ in range(frames):
        start = time.perf_counter()
        solver.update(world, 1 / 60)
        times.append((time.perf_counter() - start) * 1000.0)
    result = {"median_ms": statistics.median(times), "checksum": float(abs(solver.get_positions()).sum())}
    if profiler:
        result["phases_ms"] = {k: v / frames for k, v in vk._profile_times().items()}
    return result


def spawn(folder: Path, threads: int, case: str, frames: int, warmup: int) -> dict:
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), PYTHONPATH=os.pathsep.join([str(folder), str(BENCH)]))
    out = subprocess.run([sys.executable, __file__, "--child", case, str(frames), str(warmup)], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def instructions(folder: Path, case: str) -> dict:
    """Callgrind's inclusive instruction counts of the first 4 frames on one thread."""
    env = dict(os.environ, OMP_NUM_THREADS="1", PYTHONPATH=os.pathsep.join([str(folder), str(BENCH)]))
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        "--toggle-collect=Vornu::Solver::update*", sys.executable, __file__, "--child", case, "4", "0"],
                       env=env, check=True, capture_output=True)
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", str(out)], check=True, capture_output=True,
                              text=True).stdout
    counts = {}
    for key, name in COUNTED.items():
        for line in text.splitlines():
            match = re.match(r"\s*([\d,]+)\s.*" + re.escape(name) + r"\(", line)
            if match:
                counts[key] = int(match.group(1).replace(",", ""))
                break
    return counts


def print_times(built: list, cases: list, times: dict) -> None:
    print("64 x 64 at 1 cm, ms per frame (best / median of the rounds' medians):\n")
    print("| engine | live 1 thr | live 2 thr | inert 1 thr | inert 2 thr | live / inert, 1 thr | live 1 / 2 thr |")
    print("|---|---|---|---|---|---|---|")
    for e in built:
        best = {(c, t): min(times[e.label, c, t]) for c, t in cases}
        cells = [f"{best[c, t]:.2f} / {statistics.median(times[e.label, c, t]):.2f}" for c, t in cases]
        print(f"| {e.label} | " + " | ".join(cells) +
              f" | {best['live', 1] / best['inert', 1]:.2f} | {best['live', 1] / best['live', 2]:.2f} |")


def main() -> None:
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        print(json.dumps(child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))))
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--baseline", default="0f4f99f", help="commit of the engine to compare against")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--warmup", type=int, default=10)
    parser.add_argument("--profile", action="store_true", help="also the split by phase (profile builds)")
    parser.add_argument("--callgrind", action="store_true", help="also instruction counts on one thread")
    parser.add_argument("--peer", action="store_true", help="also the peer grid (bench/peer.py) on both engines")
    args = parser.parse_args()

    built = engines(args.baseline, profile=args.profile)
    print(f"# Live and inert self-contacts, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
          f"load average {os.getloadavg()[0]:.2f} at the start\n")
    cases = [(case, threads) for case in THICKNESS for threads in (1, 2)]
    times = {(e.label, c, t): [] for e in built for c, t in cases}
    for r in range(args.rounds):
        for case, threads in cases:
            for engine in built:
                row = spawn(engine.build_dir, threads, case, args.frames, args.warmup)
                times[engine.label, case, threads].append(row["median_ms"])
        print(f"  round {r + 1} done, load {os.getloadavg()[0]:.2f}", file=sys.stderr, flush=True)
    if args.rounds > 0:
        print_times(built, cases, times)

    if args.profile:
        print("\nPhase split, ms per frame (profile builds, one run):\n")
        print("| engine | case | threads | " + " | ".join(PHASES) + " |")
        print("|---|---|---|" + "---|" * len(PHASES))
        for case, threads in cases:
            for e in built:
                phases = spawn(e.profile_dir, threads, case, args.frames, args.warmup).get("phases_ms", {})
                print(f"| {e.label} | {case} | {threads} | " + " | ".join(f"{phases.get(p, 0.0):.2f}" for p in PHASES)
                      + " |")

    if args.callgrind:
        print("\nInstructions of 4 frames, one thread (callgrind, inclusive), millions:\n")
        print("| engine | case | Solver::update | self-contact pass | constraint passes |")
        print("|---|---|---|---|---|")
        for case in THICKNESS:
            for e in built:
                counts = instructions(e.build_dir, case)
                print(f"| {e.label} | {case} | " + " | ".join(f"{counts.get(k, 0) / 1e6:.1f}" for k in COUNTED) + " |")

    if args.peer:
        import peer
        print()
        peer.report([(e.label, e.build_dir) for e in built], args.frames, args.warmup)
    print(f"\nload average at the end: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
