"""The cost of the implicit solver's surface contacts: the pile of count_intersections.py (a
48 x 48 cotton sheet hanging straight down, its lower edge 1 cm above the ground, let fall
so that it folds onto itself) against the same sheet at thickness 0, where the solver has
no contacts at all (it falls through the ground). Implicit solver, one step per frame, at
most 10 Newton iterations.

Each build given with --build runs every case in a process of its own, on 1 and 2 threads,
the builds alternating, --repeats times; the table gives ms per frame over the frames
(wall, and the processor time of all threads), and the ratio of the pile to the sheet
without contacts. A build made with -DVORNU_PROFILE=ON adds the phase split (ms per
frame), the contacts' own phases apart: contact_search (candidates at the step's start
and over every line search's segment, and the step bound), contact_terms (the barrier's
and friction's terms, the pattern built again for new couplings, their scatter into the
matrix).

    .venv/bin/python bench/bench_contacts.py --build build/before --build build/after
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import count_intersections  # noqa: E402  (the scenes)


def child(thickness, frames):
    import _vornukit_core as vk

    solver, world, _ = count_intersections.build(vk, "pile", thickness, "implicit", 1, 10)
    profiled = hasattr(vk, "_profile_times")
    if profiled:
        vk._profile_reset()
    wall = cpu = 0.0
    for _ in range(frames):
        start, start_cpu = time.perf_counter(), time.process_time()
        solver.update(world, 1.0 / 60.0)
        wall += time.perf_counter() - start
        cpu += time.process_time() - start_cpu
    phases = {k: v / frames for k, v in vk._profile_times().items() if v > 0} if profiled else {}
    print(json.dumps({"ms": 1e3 * wall / frames, "cpu": 1e3 * cpu / frames, "phases": phases}))


def run(build, thickness, frames, threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads),
               PYTHONPATH=os.pathsep.join([os.path.abspath(build), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, __file__, "--child", str(thickness), "--frames", str(frames)], env=env,
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", required=False, default=[], help="a build folder (repeatable)")
    parser.add_argument("--thickness", type=float, default=0.01)
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--repeats", type=int, default=1)
    parser.add_argument("--threads", default="1,2")
    parser.add_argument("--child", type=float, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        child(args.child, args.frames)
        return
    print(f"pile 48 x 48, thickness {args.thickness} m, {args.frames} frames; uptime: "
          + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    print("| build | threads | pile ms/frame wall (cpu) | no contacts ms/frame wall (cpu) | ratio wall (cpu) | pile phases |")
    print("|---|---|---|---|---|---|")
    for _ in range(args.repeats):
        for threads in (int(t) for t in args.threads.split(",")):
            for build in args.build:
                pile = run(build, args.thickness, args.frames, threads)
                free = run(build, 0.0, args.frames, threads)
                phases = ", ".join(f"{k} {v:.0f}" for k, v in sorted(pile["phases"].items(), key=lambda kv: -kv[1]))
                print(f"| {build} | {threads} | {pile['ms']:.0f} ({pile['cpu']:.0f}) | {free['ms']:.0f} ({free['cpu']:.0f}) "
                      f"| {pile['ms'] / free['ms']:.1f} ({pile['cpu'] / free['cpu']:.1f}) | {phases} |", flush=True)
    print("uptime: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())


if __name__ == "__main__":
    main()
