"""The standard benchmark scenes, built through the public module.

S1: an N x N grid (spacing 0.02) hanging from its two top corners under gravity, 15 substeps x
    2 iterations at 60 Hz, world thickness 0.02 (self-contacts on).
S2: S1 at N = 64 draped over a sphere.
S3: S1 at N = 64 draped over a triangle-mesh collider of at least 5,000 triangles.
S4: S1 at N = 64 as a flag in gusting wind.
S5: S1 in the physical fabric model's cotton (the shipped material's figures), whose bending
    hinges take the place of the compliance model's bending rows.
"""
from __future__ import annotations

from dataclasses import dataclass

import numpy as np

import _vornukit_core as vk

SPACING = 0.02


@dataclass
class Scene:
    name: str
    solver: vk.Solver
    world: vk.World
    cloth: vk.Cloth


COTTON = (0.15, 1500.0, 30.0, 2e-5, 0.2)  # data/configs/materials/cotton.json


def hanging_grid(n: int, name: str = "S1", pinned: bool = True, physical: bool = False) -> Scene:
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(15)
    solver.set_iterations(2)
    world.set_thickness(0.02)
    material = vk.ClothMaterial.physical(*COTTON) if physical else vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)
    cloth = vk.Cloth(name, material)
    vk.ClothMesh().init_grid(n, n, SPACING, cloth, solver, [-(n - 1) * SPACING / 2, 1.0, 0.0])
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
    if pinned:
        positions = solver.get_positions()
        for index in (cloth.get_particle_id(n - 1, 0), cloth.get_particle_id(n - 1, n - 1)):
            solver.add_pin(index, positions[index])
    return Scene(name, solver, world, cloth)


def lying_grid(n: int, name: str) -> Scene:
    """A grid turned to lie horizontally above the origin, for the drapes."""
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(15)
    solver.set_iterations(2)
    world.set_thickness(0.02)
    cloth = vk.Cloth(name, vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    half = (n - 1) * SPACING / 2
    quarter_turn_about_x = [np.sqrt(0.5), 0.0, 0.0, np.sqrt(0.5)]
    vk.ClothMesh().init_grid(n, n, SPACING, cloth, solver, [-half, 0.8, -half], quarter_turn_about_x)
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
    return Scene(name, solver, world, cloth)


def sphere_drape(n: int = 64) -> Scene:
    scene = lying_grid(n, "S2")
    scene.world.add_sphere_collider([0.0, 0.3, 0.0], 0.35, 0.5, "ball")
    return scene


def uv_sphere(radius: float, segments: int, rings: int) -> tuple[list[list[float]], list[list[int]]]:
    """A closed UV sphere with 2 * segments * (rings - 1) triangles."""
    vertices = [[0.0, radius, 0.0]]
    for ring in range(1, rings):
        phi = np.pi * ring / rings
        for seg in range(segments):
            theta = 2 * np.pi * seg / segments
            vertices.append([radius * np.sin(phi) * np.cos(theta), radius * np.cos(phi),
                             radius * np.sin(phi) * np.sin(theta)])
    vertices.append([0.0, -radius, 0.0])
    bottom = len(vertices) - 1

    def ring_vertex(ring: int, seg: int) -> int:
        return 1 + (ring - 1) * segments + seg % segments

    triangles = []
    for seg in range(segments):
        triangles.append([0, ring_vertex(1, seg + 1), ring_vertex(1, seg)])
        triangles.append([bottom, ring_vertex(rings - 1, seg), ring_vertex(rings - 1, seg + 1)])
    for ring in range(1, rings - 1):
        for seg in range(segments):
            a, b = ring_vertex(ring, seg), ring_vertex(ring, seg + 1)
            c, d = ring_vertex(ring + 1, seg), ring_vertex(ring + 1, seg + 1)
            triangles += [[a, b, d], [a, d, c]]
    return vertices, triangles


def mesh_drape(n: int = 64, segments: int = 64, rings: int = 41) -> Scene:
    scene = lying_grid(n, "S3")
    vertices, triangles = uv_sphere(0.35, segments, rings)
    collider = vk.MeshCollider([[x, y + 0.3, z] for x, y, z in vertices], triangles, 0.5)
    scene.world.add_collider(collider)
    return scene


def flag(n: int = 64) -> Scene:
    scene = hanging_grid(n, "S4")
    scene.world.add_force(vk.AerodynamicForce(scene.cloth.get_aerofaces(), [6.0, 0.0, 2.0], 1.2))
    return scene


def build(name: str, n: int = 64) -> Scene:
    builders = {"S1": lambda: hanging_grid(n), "S2": lambda: sphere_drape(n), "S3": lambda: mesh_drape(n),
                "S4": lambda: flag(n), "S5": lambda: hanging_grid(n, "S5", physical=True)}
    return builders[name]()
