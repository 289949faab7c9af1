"""Loading a scene file the way the command line does. The engine's loader builds the
physics, cloths and colliders and stops there: forces and pins are the host's to add, and
this module adds them as ``vornukit simulate`` does."""
from __future__ import annotations

import os
from dataclasses import dataclass, field

import numpy as np

import _vornukit_core as core
from vornukit.pinning import pin_cloth


@dataclass
class LoadedScene:
    """What ``load_scene`` built: the solver and world it filled, the cloths the file added
    (in file order), the forces it added (in the order the world applies them) and, per cloth
    in ``cloths``, the global indices of the particles it pinned."""

    solver: core.Solver
    world: core.World
    cloths: list[core.Cloth]
    forces: list[core.Force] = field(default_factory=list)
    pinned: list[list[int]] = field(default_factory=list)


def load_scene(path: str | os.PathLike, solver: core.Solver | None = None, world: core.World | None = None, *,
               pins: bool = True, gravity: bool = True, wind: bool = True) -> LoadedScene:
    """Load a scene file as ``vornukit simulate`` does and return what was built.

    ``SceneLoader.load_scene`` builds the file into ``solver`` and ``world`` (new ones when
    not given; given ones keep what they hold): it applies the physics and adds the cloths and
    colliders, but no force and no pin. This then adds, in this order:

    - with ``gravity``: one ``GravityForce`` with the world's gravity (m/s², as the file's
      physics left it);
    - with ``wind``, when the world's wind is not zero: one ``AerodynamicForce`` per new cloth
      that has aerodynamic faces, with the world's wind (m/s) and air density (kg/m³);
    - with ``pins``: solver pins on the particles each new cloth's pin settings select
      (``vornukit.pinning``), holding them where they were loaded, with the pin's compliance.

    The engine's errors pass through (``RuntimeError`` for files, ``ValueError`` for
    documents of the wrong kind); forces and pins are added only once the file has loaded.
    """
    solver = solver if solver is not None else core.Solver()
    world = world if world is not None else core.World()
    held = len(world.get_cloths())
    core.SceneLoader.load_scene(os.fspath(path), solver, world)
    loaded = LoadedScene(solver, world, list(world.get_cloths())[held:])
    if gravity:
        loaded.forces.append(core.GravityForce(world.get_gravity()))
    if wind and np.any(world.get_wind() != 0.0):
        for cloth in loaded.cloths:
            faces = cloth.get_aerofaces()
            if faces:
                loaded.forces.append(core.AerodynamicForce(faces, world.get_wind(), world.get_air_density()))
    for force in loaded.forces:
        world.add_force(force)
    if pins:
        loaded.pinned = [pin_cloth(solver, cloth) for cloth in loaded.cloths]
    return loaded
