"""The implicit solver against closed forms and against XPBD, with default settings (one step
per frame, at most 10 Newton iterations: what a scene of physical-model cloths gets when its
physics names no solver, substeps or iterations).

    PYTHONPATH=build/dev:tests .venv/bin/python bench/bench_implicit.py [--only statics,speed,threads]
    (contact_statics, not run unless named: the cantilever and the hanging strip with their
    cloth added to the world at thicknesses of 3 mm and 0.02 m)

statics: the cantilever (cotton, denim; 8/16/32/64 cells; bent along rows and columns), read
         back through the heavy elastica as the rigidity seen over the rigidity declared; the
         hanging 1 m x 0.2 m cotton strip at 16/32/64 cells per metre, its elongation over
         w g L^2 / (2 Y); the drape coefficient of a 30 cm disc of cotton and denim on an
         18 cm pedestal at 10/5/2.5 mm cells.
speed:   ms per frame (best and median wall time of the timed frames, and the median process
         CPU time, which on a loaded machine says more) of a 64 x 64 hanging cotton grid under the
         implicit solver and under XPBD at 20 substeps x 4 iterations, on 2 threads; 256 x 256
         implicit on 2 threads; the 16-cell strip; and the implicit solver's phase split when
         the module was built with -DVORNU_PROFILE=ON.
threads: the positions' hash after 30 frames of a hanging 48 x 48 cotton grid draped over a
         sphere, on 1, 2 and 3 threads.
Each speed and thread case runs in a process of its own (OMP_NUM_THREADS set before import).
"""
from __future__ import annotations

import argparse
import hashlib
import json
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

G = 9.81
MATERIALS = "data/configs/materials"


def vk():
    import _vornukit_core
    return _vornukit_core


def preset(name):
    material = vk().ClothMaterial(0, 0, 0, 0)
    vk().ConfigLoader.load_material(f"{MATERIALS}/{name}.json", material)
    return material


def new_solver(method="implicit", substeps=1, iterations=10):
    solver, world = vk().Solver(), vk().World()
    solver.set_method(method)
    solver.set_substeps(substeps)
    solver.set_iterations(iterations)
    return solver, world


def settle(solver, world, frames):
    for _ in range(frames):
        solver.update(world, 1 / 60)


# ---------------------------------------------------------------- statics

def cantilever_ratio(name, cells, along_x, thickness=None):
    """thickness: the strip's cloth is added to a world of that thickness, so that it meets
    its own surface (the implicit solver's contacts)."""
    from test_fabric import cantilever, elastica_drops
    material = preset(name)
    bending, density = material.bending_rigidity, material.density
    length = 1.6 * (bending / (density * G)) ** (1 / 3)
    solver, world, tip = cantilever(vk(), material, length, cells, along_x, "implicit", thickness)
    settle(solver, world, 240)
    drop = 1.0 - solver.get_positions()[tip, 1].mean()
    settle(solver, world, 60)
    still = abs(1.0 - solver.get_positions()[tip, 1].mean() - drop)
    log_betas = np.linspace(math.log(0.01), math.log(2000.0), 300)
    drops = elastica_drops(np.exp(log_betas))
    seen = density * G * length ** 3 / math.exp(np.interp(drop / length, drops, log_betas))
    return seen / bending, still / drop


def strip_elongation(cells_per_metre, thickness=None):
    """thickness: the strip's cloth is added to a world of that thickness."""
    material = preset("cotton")
    spacing = 1.0 / cells_per_metre
    rows, cols = cells_per_metre + 1, round(0.2 * cells_per_metre) + 1
    solver, world = new_solver()
    cloth = vk().Cloth("strip", material)
    vk().ClothMesh().init_grid(rows, cols, spacing, cloth, solver, [0.0, 1.0, 0.0])
    if thickness is not None:
        world.set_thickness(thickness)
        world.add_cloth(cloth)
    world.add_force(vk().GravityForce(world.get_gravity()))
    positions = solver.get_positions()
    top = [cloth.get_particle_id(rows - 1, c) for c in range(cols)]
    bottom = [cloth.get_particle_id(0, c) for c in range(cols)]
    for index in top:
        solver.add_pin(index, positions[index])
    settle(solver, world, 300)
    positions = solver.get_positions()
    elongation = positions[top, 1].mean() - positions[bottom, 1].mean() - 1.0
    expected = material.density * G * 1.0 ** 2 / (2 * material.stretch_stiffness)
    return elongation / expected


def pedestal_obj(path, radius=0.09, height=0.05, top=1.0, segments=64):
    """A closed cylinder: the pedestal's top at `top`."""
    lines = []
    for y in (top, top - height):
        for k in range(segments):
            a = 2 * math.pi * k / segments
            lines.append(f"v {radius * math.cos(a):.9f} {y:.9f} {radius * math.sin(a):.9f}")
        lines.append(f"v 0 {y:.9f} 0")
    n = segments
    for k in range(n):
        a, b = k + 1, (k + 1) % n + 1
        lines.append(f"f {n + 1} {b} {a}")                              # top, facing up
        lines.append(f"f {2 * n + 2} {n + 1 + a} {n + 1 + b}")          # bottom, facing down
        lines.append(f"f {a} {b} {n + 1 + b}")                          # side
        lines.append(f"f {a} {n + 1 + b} {n + 1 + a}")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def disc_mesh(radius, spacing, height):
    """The cells of the grid whose four corners all lie within `radius`, and their corners."""
    half = int(math.floor(radius / spacing))
    index, vertices = {}, []
    for i in range(-half, half + 1):
        for j in range(-half, half + 1):
            if (i * spacing) ** 2 + (j * spacing) ** 2 <= radius ** 2 + 1e-12:
                index[i, j] = len(vertices)
                vertices.append(np.array([i * spacing, height, j * spacing]))
    triangles = []
    for (i, j), a in index.items():
        corners = [(i + 1, j), (i + 1, j + 1), (i, j + 1)]
        if all(c in index for c in corners):
            b, c, d = (index[k] for k in corners)
            triangles += [a, b, c, a, c, d] if (i + j) % 2 == 0 else [a, b, d, b, c, d]
    # The four points where the circle meets the axes belong to no cell: left in, they would
    # fall on their own for the whole run.
    used = sorted(set(triangles))
    renumber = {old: new for new, old in enumerate(used)}
    return [vertices[k] for k in used], [renumber[k] for k in triangles]


def projected_area(positions, triangles, pixel=0.5e-3, reach=0.16):
    """The area the cloth covers seen from above, on a grid of `pixel` squares."""
    n = int(2 * reach / pixel)
    covered = np.zeros((n, n), dtype=bool)
    xz = positions[:, [0, 2]]
    centres = (np.arange(n) + 0.5) * pixel - reach
    for tri in np.asarray(triangles).reshape(-1, 3):
        p = xz[tri]
        lo = np.clip(((p.min(axis=0) + reach) / pixel).astype(int), 0, n - 1)
        hi = np.clip(((p.max(axis=0) + reach) / pixel).astype(int) + 1, 0, n)
        X, Z = np.meshgrid(centres[lo[0]:hi[0]], centres[lo[1]:hi[1]], indexing="ij")
        (x0, z0), (x1, z1), (x2, z2) = p
        d = (z1 - z2) * (x0 - x2) + (x2 - x1) * (z0 - z2)
        if d == 0:
            continue
        l0 = ((z1 - z2) * (X - x2) + (x2 - x1) * (Z - z2)) / d
        l1 = ((z2 - z0) * (X - x2) + (x0 - x2) * (Z - z2)) / d
        inside = (l0 >= 0) & (l1 >= 0) & (l0 + l1 <= 1)
        covered[lo[0]:hi[0], lo[1]:hi[1]] |= inside
    return covered.sum() * pixel ** 2


def drape_coefficient(name, spacing, frames=240):
    specimen, pedestal = 0.15, 0.09
    solver, world = new_solver()
    world.set_thickness(min(0.002, spacing / 2))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "pedestal.obj")
        pedestal_obj(path, radius=pedestal)
        world.add_mesh_collider(path, 0.5, "pedestal")
    vertices, triangles = disc_mesh(specimen, spacing, 1.0 + 0.003)
    cloth = vk().Cloth("specimen", preset(name))
    vk().ClothMesh().build_from_mesh(vertices, triangles, cloth, solver, "specimen")
    world.add_cloth(cloth)
    world.add_force(vk().GravityForce(world.get_gravity()))
    settle(solver, world, frames)
    ids = np.array(cloth.get_particle_indices())
    shadow = projected_area(solver.get_positions()[ids], triangles)
    disc, flat = math.pi * pedestal ** 2, projected_area(np.array(vertices), triangles)
    return (shadow - disc) / (flat - disc)


def statics():
    print("cantilever: rigidity seen / declared (relative change over the last 60 frames)")
    for name in ("cotton", "denim"):
        for cells in (8, 16, 32, 64):
            row = [cantilever_ratio(name, cells, along_x) for along_x in (True, False)]
            print(f"  {name:6s} {cells:2d} cells  rows {row[0][0]:.3f} ({row[0][1]:.1e})  "
                  f"columns {row[1][0]:.3f} ({row[1][1]:.1e})", flush=True)
    print("hanging cotton strip 1 m x 0.2 m: elongation / (w g L^2 / 2Y)")
    for cells in (16, 32, 64):
        print(f"  {cells:2d} cells per metre  {strip_elongation(cells):.3f}", flush=True)
    print("drape coefficient, 30 cm disc on an 18 cm pedestal")
    for name in ("cotton", "denim"):
        values = [drape_coefficient(name, spacing) for spacing in (0.01, 0.005, 0.0025)]
        print(f"  {name:6s} 10 / 5 / 2.5 mm  " + " / ".join(f"{v:.3f}" for v in values)
              + f"  (spread {max(values) - min(values):.3f})", flush=True)


def contact_statics():
    print("cloth in the world (its own surface contacts): cantilever rigidity seen / declared "
          "(relative change over the last 60 frames)")
    for thickness in (0.003, 0.02):
        for name in ("cotton", "denim"):
            for cells in (16, 32):
                row = [cantilever_ratio(name, cells, along_x, thickness) for along_x in (True, False)]
                print(f"  thickness {thickness * 1000:4.1f} mm  {name:6s} {cells:2d} cells  rows {row[0][0]:.3f} "
                      f"({row[0][1]:.1e})  columns {row[1][0]:.3f} ({row[1][1]:.1e})", flush=True)
    print("cloth in the world: hanging cotton strip 1 m x 0.2 m, elongation / (w g L^2 / 2Y)")
    for thickness in (0.003, 0.02):
        values = [strip_elongation(cells, thickness) for cells in (16, 32, 64)]
        print(f"  thickness {thickness * 1000:4.1f} mm  16 / 32 / 64 cells per metre  "
              + " / ".join(f"{v:.3f}" for v in values), flush=True)


# ---------------------------------------------------------------- speed and threads

def hanging_cotton(n, method, substeps, iterations, spacing=0.02):
    solver, world = new_solver(method, substeps, iterations)
    world.set_thickness(0.02)
    cloth = vk().Cloth("cotton", preset("cotton"))
    vk().ClothMesh().init_grid(n, n, spacing, cloth, solver, [-(n - 1) * spacing / 2, 1.0, 0.0])
    world.add_cloth(cloth)
    world.add_force(vk().GravityForce(world.get_gravity()))
    positions = solver.get_positions()
    for index in (cloth.get_particle_id(n - 1, 0), cloth.get_particle_id(n - 1, n - 1)):
        solver.add_pin(index, positions[index])
    return solver, world


def strip16():
    solver, world = new_solver()
    cloth = vk().Cloth("strip", preset("cotton"))
    vk().ClothMesh().init_grid(17, 4, 1 / 16, cloth, solver, [0.0, 1.0, 0.0])
    world.add_force(vk().GravityForce(world.get_gravity()))
    positions = solver.get_positions()
    for c in range(4):
        index = cloth.get_particle_id(16, c)
        solver.add_pin(index, positions[index])
    return solver, world


def child_speed(case, warmup, frames):
    kind, n = case.split(":")
    if kind == "strip":
        solver, world = strip16()
    elif kind == "xpbd":
        solver, world = hanging_cotton(int(n), "xpbd", 20, 4)
    else:
        solver, world = hanging_cotton(int(n), "implicit", 1, 10)
    settle(solver, world, warmup)
    profiled = hasattr(vk(), "_profile_times")
    if profiled:
        vk()._profile_reset()
    times, cpu = [], []
    for _ in range(frames):
        start, start_cpu = time.perf_counter(), time.process_time()
        solver.update(world, 1 / 60)
        times.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
    phases = {k: v / 1e3 / frames for k, v in vk()._profile_times().items() if v > 0} if profiled else {}
    print(json.dumps({"best": min(times), "median": float(np.median(times)), "cpu": float(np.median(cpu)),
                      "phases": phases}))


def child_threads():
    solver, world = hanging_cotton(48, "implicit", 1, 10)
    world.add_sphere_collider([0.0, 0.55, 0.1], 0.2, 0.5, "ball")
    settle(solver, world, 30)
    print(hashlib.sha256(np.ascontiguousarray(solver.get_positions(), dtype="<f8").tobytes()).hexdigest())


def run_child(args, threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    done = subprocess.run([sys.executable, __file__, "--child", *args], env=env, capture_output=True, text=True,
                          check=True)
    return done.stdout.strip().splitlines()[-1]


def speed(warmup, frames):
    cases = [("implicit:64", 2, frames), ("xpbd:64", 2, frames), ("implicit:64", 1, frames), ("xpbd:64", 1, frames),
             ("implicit:256", 2, max(3, frames // 10)), ("strip:16", 1, frames), ("strip:16", 2, frames)]
    for case, threads, count in cases:
        result = json.loads(run_child(["speed", case, str(warmup), str(count)], threads))
        phases = ", ".join(f"{k} {1e3 * v:.2f}" for k, v in sorted(result["phases"].items(), key=lambda kv: -kv[1]))
        print(f"  {case:13s} {threads} threads  best {1e3 * result['best']:8.2f} ms  median "
              f"{1e3 * result['median']:8.2f} ms  cpu {1e3 * result['cpu']:8.2f} ms"
              + (f"  [{phases}]" if phases else ""), flush=True)


def threads():
    hashes = {t: run_child(["threads"], t) for t in (1, 2, 3)}
    print("  " + ("the same bytes on 1, 2 and 3 threads" if len(set(hashes.values())) == 1 else f"DIFFER: {hashes}"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default="statics,speed,threads")
    parser.add_argument("--warmup", type=int, default=30)
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--child", nargs="+")
    args = parser.parse_args()
    if args.child:
        if args.child[0] == "speed":
            child_speed(args.child[1], int(args.child[2]), int(args.child[3]))
        else:
            child_threads()
        return
    parts = args.only.split(",")
    print(f"load: {os.getloadavg()}")
    if "statics" in parts:
        statics()
    if "contact_statics" in parts:
        contact_statics()
    if "speed" in parts:
        print("speed (ms per frame)")
        speed(args.warmup, args.frames)
    if "threads" in parts:
        print("determinism")
        threads()


if __name__ == "__main__":
    main()
