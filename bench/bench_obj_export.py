"""Cost of OBJExporter.export_obj for one N x N grid cloth, against the cloth's size.

    .venv/bin/python bench/bench_obj_export.py [--sizes 128 256 512] [--repeat 3]
        [--engine LABEL=BUILD_DIR ...]

Each engine (a build folder holding _vornukit_core; by default the module on the import path)
and each size runs in a process of its own: it builds the grid, writes the OBJ file `repeat`
times into a temporary folder and reports the best time and the time per triangle. A writer
that is linear in the cloth's size keeps the time per triangle flat from size to size; one that
searches the particle list for every corner grows it with N².
"""
from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def child(n: int, repeat: int) -> None:
    import _vornukit_core as vk

    solver = vk.Solver()
    cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 1e-8, 1e-7, 1e-5))
    vk.ClothMesh().init_grid(n, n, 0.01, cloth, solver)
    triangles = len(cloth.get_triangles_native())
    best = float("inf")
    with tempfile.TemporaryDirectory() as folder:
        target = str(Path(folder) / "cloth.obj")
        for _ in range(repeat):
            start = time.perf_counter()
            vk.OBJExporter.export_obj(target, cloth, solver)
            best = min(best, time.perf_counter() - start)
    print(f"{triangles} {best}")


def run(engine: str | None, n: int, repeat: int) -> tuple[int, float]:
    env = dict(os.environ)
    if engine is not None:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [engine, env.get("PYTHONPATH")]))
    result = subprocess.run([sys.executable, __file__, "--child", str(n), "--repeat", str(repeat)],
                            env=env, check=True, capture_output=True, text=True)
    triangles, seconds = result.stdout.split()
    return int(triangles), float(seconds)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[128, 256, 512])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--engine", action="append", default=[], metavar="LABEL=BUILD_DIR")
    parser.add_argument("--child", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        child(args.child, args.repeat)
        return

    engines = [tuple(entry.split("=", 1)) for entry in args.engine] or [("import path", None)]
    print(f"export_obj, N x N grid, best of {args.repeat}")
    print(f"{'engine':<14} {'N':>5} {'triangles':>10} {'ms':>10} {'ns/triangle':>12}")
    for label, folder in engines:
        for n in args.sizes:
            triangles, seconds = run(folder, n, args.repeat)
            print(f"{label:<14} {n:>5} {triangles:>10} {seconds * 1e3:>10.1f} "
                  f"{seconds * 1e9 / triangles:>12.1f}", flush=True)


if __name__ == "__main__":
    main()
