"""Intersecting triangle pairs frame by frame in the contact scenes, and the speed at rest.

Each scene runs in a process of its own on the module on the import path (or the build
folder given with --build), with the solver's method chosen by --method where the module
has more than one. Every frame the positions are checked with find_self_intersections
(pairs of the cloths' triangles that share no vertex and meet) and
find_collider_intersections (cloth triangles meeting a collider's solid or surface). The
table gives the largest count over the frames, the count at the last frame, the frame the
first pair appeared, the largest particle speed over the last 30 frames, ms per frame of
the solver alone (wall, and processor time of all threads), and for the sphere and the capsule whether the sheet's middle ended below
the collider (it passed through, which no single frame's count may show).

Scenes (y up, a ground plane at y = 0 where there is one; grids of 2 cm cells of the shipped
cotton; by default the shipped physics' 10 substeps of 2 passes):
  pile      a 48 x 48 sheet hanging straight down, its lower edge 1 cm above the ground,
            tilted 10 degrees, let fall: it folds onto itself into a pile
  sheets    a 48 x 48 sheet lying level 5 cm above the ground, and a second one dropped
            onto it from 0.8 m, tilted 20 degrees and turned 45 degrees to it
  sphere    a level 48 x 48 sheet meeting a 5 cm sphere at 10 m/s (as if dropped from 5 m),
            its middle over the sphere; no ground: it ends draped over the sphere
  capsule   a level 48 x 48 sheet meeting a 1 cm capsule across its middle at 10 m/s
  twist     a hanging 24 x 24 sheet held by its top and bottom rows, the rows turned the
            opposite ways about the vertical axis through its middle, 0.75 turns each over
            the first 1.5 s (1.5 turns between them), then held: it wrings into a rope
  garment   the two sewn panels of data/scenes/garment_on_torso.json (16 x 20 grids of 3 cm
            cells) on a torso capsule of 3 cm radius in place of 12 cm, with its physics'
            thickness unless --thickness names one: the closed shoulder seam hangs on the
            capsule's top
Each at the world thickness given by --thickness (several values give several rows).

    PYTHONPATH=build/dev .venv/bin/python bench/count_intersections.py --frames 120
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
SPACING = 0.02
N = 48
SCENES = ("pile", "sheets", "sphere", "capsule", "twist", "garment")
TWIST_N = 24
TWIST_FRAMES = 90  # frames over which the held rows turn
LEVEL = [np.sqrt(0.5), 0.0, 0.0, np.sqrt(0.5)]  # a quarter turn about x: the grid lies level


def quaternion(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    return [*(np.sin(angle / 2) * axis), np.cos(angle / 2)]


def multiply(q, r):
    """The rotation r, then q (quaternions as x, y, z, w)."""
    (x1, y1, z1, w1), (x2, y2, z2, w2) = q, r
    return [w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
            w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2, w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2]


def add_sheet(vk, solver, world, name, rotation, centre, n=N):
    """An n x n grid of the shipped cotton, rotated, then moved so its middle is at centre."""
    material = vk.ClothMaterial(0, 0, 0, 0)
    vk.ConfigLoader.load_material(str(ROOT / "data/configs/materials/cotton.json"), material)
    cloth = vk.Cloth(name, material)
    vk.ClothMesh().init_grid(n, n, SPACING, cloth, solver, [0.0, 0.0, 0.0], rotation)
    world.add_cloth(cloth)
    indices = cloth.get_particle_indices_array()
    positions = solver.get_positions()
    positions[indices] += np.asarray(centre, float) - positions[indices].mean(axis=0)
    solver.set_positions(positions)
    solver.set_old_positions(positions)
    return cloth


def twisting_pins(solver, cloth):
    """Holds the top and bottom rows; returns move(frame), which turns them about the
    vertical axis through the sheet's middle, the opposite ways."""
    positions = solver.get_positions()
    rows = {1.0: [cloth.get_particle_id(TWIST_N - 1, c) for c in range(TWIST_N)],
            -1.0: [cloth.get_particle_id(0, c) for c in range(TWIST_N)]}
    axis = positions[cloth.get_particle_indices_array()].mean(axis=0)
    start = {sign: positions[row].copy() for sign, row in rows.items()}

    def move(frame):
        angle = 0.75 * 2 * np.pi * min(frame, TWIST_FRAMES) / TWIST_FRAMES
        for sign, row in rows.items():
            c, s = np.cos(sign * angle), np.sin(sign * angle)
            offset = start[sign] - axis
            turned = np.stack([c * offset[:, 0] + s * offset[:, 2], offset[:, 1], -s * offset[:, 0] + c * offset[:, 2]], 1)
            for index, target in zip(row, turned + axis):
                solver.unpin(index)
                solver.add_pin(index, target.tolist(), 0.0)

    move(0)
    return move


def garment(vk, thickness):
    """The sewn panels of the shipped garment scene on a thin torso capsule."""
    from vornukit.simulation import load_scene

    document = json.loads((ROOT / "data/scenes/garment_on_torso.json").read_text())
    torso = next(c for c in document["colliders"] if c["name"] == "torso")
    torso["radius"] = 0.03
    document["physics"] = str(ROOT / document["physics"])
    for fabric in document["fabrics"]:
        fabric["material"] = fabric["material"] if "/" not in fabric["material"] else str(ROOT / fabric["material"])
    path = Path(tempfile.mkdtemp()) / "garment_on_thin_torso.json"
    path.write_text(json.dumps(document))
    setup = load_scene(path, wind=False)
    if thickness > 0:
        setup.world.set_thickness(thickness)
    return setup.solver, setup.world


def build(vk, scene, thickness, method, substeps, iterations):
    """The scene's solver and world, and move(frame) for scenes that move their pins."""
    if scene == "garment":
        solver, world = garment(vk, thickness)
        solver.set_method(method)
        solver.set_substeps(substeps)
        solver.set_iterations(iterations)
        return solver, world, None
    solver, world = vk.Solver(), vk.World()
    if method != "xpbd":
        solver.set_method(method)
    solver.set_substeps(substeps)
    solver.set_iterations(iterations)
    world.set_thickness(thickness)
    world.add_force(vk.GravityForce(world.get_gravity()))
    half = (N - 1) * SPACING / 2
    if scene == "pile":
        world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
        add_sheet(vk, solver, world, "sheet", quaternion([1, 0, 0], np.radians(10)), [0, half + 0.01, 0])
    elif scene == "sheets":
        world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "ground")
        add_sheet(vk, solver, world, "lower", LEVEL, [0, 0.05, 0])
        tilted = multiply(quaternion([0, 1, 0], np.pi / 4), multiply(quaternion([1, 0, 0], np.radians(20)), LEVEL))
        add_sheet(vk, solver, world, "upper", tilted, [0.1, 0.8, 0])
    elif scene == "sphere":
        world.add_sphere_collider([0, 0, 0], 0.05, 0.5, "ball")
        add_sheet(vk, solver, world, "sheet", LEVEL, [0.003, 0.05 + thickness + 0.02, 0.007])
    elif scene == "capsule":
        world.add_capsule_collider([0, 0, -0.75], [0, 0, 0.75], 0.01, 0.5, "bar")
        add_sheet(vk, solver, world, "sheet", LEVEL, [0.003, 0.01 + thickness + 0.02, 0])
    move = None
    if scene == "twist":
        move = twisting_pins(solver, add_sheet(vk, solver, world, "sheet", [0, 0, 0, 1], [0, 1.0, 0], TWIST_N))
    if scene in ("sphere", "capsule"):
        velocities = np.zeros_like(solver.get_positions())
        velocities[:, 1] = -10.0
        solver.set_velocities(velocities)
    return solver, world, move


def run_scene(scene, thickness, method, frames, substeps, iterations):
    import _vornukit_core as vk

    solver, world, move = build(vk, scene, thickness, method, substeps, iterations)
    triangles = np.concatenate([cloth.get_triangles_array() for cloth in world.get_cloths()]).astype(np.int64)
    colliders = world.get_colliders()
    self_counts, collider_counts, speeds, seconds, cpu = [], [], [], 0.0, 0.0
    for frame in range(frames):
        if move:
            move(frame + 1)
        start, start_cpu = time.perf_counter(), time.process_time()
        solver.update(world, 1.0 / 60.0)
        seconds += time.perf_counter() - start
        cpu += time.process_time() - start_cpu
        positions = solver.get_positions()
        self_counts.append(len(vk.find_self_intersections(positions, triangles)))
        collider_counts.append(len(vk.find_collider_intersections(positions, triangles, colliders)))
        speeds.append(float(np.linalg.norm(solver.get_velocities(), axis=1).max()))
    # A sheet that passed through a sphere or capsule ends with its middle below the collider.
    through = bool(scene in ("sphere", "capsule")
                   and solver.get_positions()[world.get_cloths()[0].get_particle_id(N // 2, N // 2), 1] < 0.0)
    return {"self": self_counts, "collider": collider_counts, "speed": speeds, "ms": 1e3 * seconds / frames, "cpu": 1e3 * cpu / frames,
            "through": through}


def first_frame(counts):
    hits = [k + 1 for k, c in enumerate(counts) if c]
    return hits[0] if hits else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenes", default=",".join(SCENES))
    parser.add_argument("--thickness", default="0.02,0.01", help="world thicknesses in m, comma-separated")
    parser.add_argument("--method", default="xpbd")
    parser.add_argument("--frames", type=int, default=120)
    parser.add_argument("--substeps", type=int, default=10, help="substeps (XPBD) or steps (implicit) per frame")
    parser.add_argument("--iterations", type=int, default=2, help="passes per substep, or Newton iterations per step")
    parser.add_argument("--build", help="a build folder holding the module (default: the import path)")
    parser.add_argument("--child", nargs=3, metavar=("SCENE", "THICKNESS", "METHOD"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        scene, thickness, method = args.child
        print(json.dumps(run_scene(scene, float(thickness), method, args.frames, args.substeps, args.iterations)))
        return
    env = dict(os.environ)
    if args.build:
        env["PYTHONPATH"] = os.pathsep.join([args.build, env.get("PYTHONPATH", "")])
    print(f"method {args.method}, {args.substeps} x {args.iterations}, {args.frames} frames of 1/60 s, "
          f"threads {env.get('OMP_NUM_THREADS', 'all')}")
    print("| scene | thickness | self pairs max / last / first frame | collider pairs max / last / first frame "
          "| speed over the last 30 frames, mm/s | ms per frame (processor) | passed through |")
    print("|---|---|---|---|---|---|---|")
    for scene in args.scenes.split(","):
        for thickness in args.thickness.split(","):
            command = [sys.executable, __file__, "--frames", str(args.frames), "--substeps", str(args.substeps),
                       "--iterations", str(args.iterations), "--child", scene, thickness, args.method]
            result = subprocess.run(command, env=env, capture_output=True, text=True)
            if result.returncode:
                print(f"| {scene} | {thickness} | failed: {result.stderr.strip().splitlines()[-1]} | | | | |")
                continue
            r = json.loads(result.stdout)
            s, c = r["self"], r["collider"]
            print(f"| {scene} | {thickness} | {max(s)} / {s[-1]} / {first_frame(s)} | {max(c)} / {c[-1]} / "
                  f"{first_frame(c)} | {1e3 * max(r['speed'][-30:]):.0f} | {r['ms']:.1f} ({r['cpu']:.1f}) | {'yes' if r['through'] else 'no'} |",
                  flush=True)


if __name__ == "__main__":
    main()
