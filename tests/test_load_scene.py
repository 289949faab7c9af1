"""vornukit.load_scene: a scene file loaded as the command line loads it, with gravity, wind
and pins on top of the engine's loader, each of which can be left out, into new or given
objects."""
import json

import numpy as np
import pytest

import vornukit
from vornukit.pinning import pinned_particles

SCENE = {
    "type": "scene",
    "physics": {"substeps": 4, "iterations": 2, "gravity": [0, -5.0, 0],
                "environment": {"wind": [3, 0, 1], "air_density": 1.2}},
    "fabrics": [{"name": "flag", "type": "grid", "rows": 5, "cols": 6, "spacing": 0.05,
                 "material": {"density": 0.1, "compliance": {}}, "translation": [0, 1, 0],
                 "pins": {"mode": "top_corners"}},
                {"name": "loose", "type": "grid", "rows": 3, "cols": 3, "spacing": 0.05,
                 "material": {"density": 0.1, "compliance": {}}, "translation": [1, 1, 0]}],
}


@pytest.fixture
def scene(tmp_path):
    path = tmp_path / "scene.json"
    path.write_text(json.dumps(SCENE))
    return path


def test_gravity_wind_and_pins_as_the_command_line_adds_them(vk, scene):
    loaded = vornukit.load_scene(scene)
    assert [c.get_name() for c in loaded.cloths] == ["flag", "loose"]
    assert [type(f).__name__ for f in loaded.forces] == ["GravityForce", "AerodynamicForce", "AerodynamicForce"]
    assert np.array_equal(loaded.forces[0].get_gravity(), [0, -5.0, 0])
    start = loaded.solver.get_positions()
    assert loaded.pinned == [pinned_particles(c, start) for c in loaded.cloths]
    assert len(loaded.pinned[0]) == 2 and loaded.pinned[1] == []

    # The same motion as the engine's loader with the same forces and pins added by hand.
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(str(scene), solver, world)
    world.add_force(vk.GravityForce(world.get_gravity()))
    for cloth in world.get_cloths():
        world.add_force(vk.AerodynamicForce(cloth.get_aerofaces(), world.get_wind(), world.get_air_density()))
        vornukit.pin_cloth(solver, cloth)
    for _ in range(20):
        loaded.solver.update(loaded.world, 1 / 60)
        solver.update(world, 1 / 60)
    assert np.array_equal(loaded.solver.get_positions(), solver.get_positions())
    pins = loaded.pinned[0]
    np.testing.assert_allclose(loaded.solver.get_positions()[pins], start[pins], atol=1e-12)


@pytest.mark.parametrize("options, forces, pinned", [
    ({"pins": False}, ["GravityForce", "AerodynamicForce", "AerodynamicForce"], []),
    ({"gravity": False}, ["AerodynamicForce", "AerodynamicForce"], [2, 0]),
    ({"wind": False}, ["GravityForce"], [2, 0]),
    ({"gravity": False, "wind": False, "pins": False}, [], []),
])
def test_each_addition_can_be_left_out(scene, options, forces, pinned):
    loaded = vornukit.load_scene(scene, **options)
    assert [type(f).__name__ for f in loaded.forces] == forces
    assert [len(p) for p in loaded.pinned] == pinned
    assert len(loaded.world.get_cloths()) == 2
    if not forces:  # nothing acts: the cloths stay where they were loaded
        start = loaded.solver.get_positions()
        loaded.solver.update(loaded.world, 1 / 60)
        assert np.array_equal(loaded.solver.get_positions(), start)


def test_given_objects_keep_what_they_hold_and_only_new_cloths_are_pinned(vk, scene):
    solver, world = vk.Solver(), vk.World()
    earlier = vk.Cloth("earlier", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().init_grid(2, 2, 0.1, earlier, solver)
    earlier.set_pin(vk.Pin(vk.PinMode.BY_HEIGHT, 0.0, 1.0))
    world.add_cloth(earlier)
    loaded = vornukit.load_scene(scene, solver, world, wind=False)
    assert loaded.solver is solver and loaded.world is world
    assert [c.get_name() for c in world.get_cloths()] == ["earlier", "flag", "loose"]
    assert [c.get_name() for c in loaded.cloths] == ["flag", "loose"]
    assert min(loaded.pinned[0]) >= 4  # the earlier cloth's particles were left alone
    before = solver.get_positions()[:4]
    solver.update(world, 1 / 60)
    assert (solver.get_positions()[:4, 1] < before[:, 1]).all()  # it falls: not pinned


def test_a_file_that_fails_to_load_adds_no_force(vk, tmp_path):
    world = vk.World()
    with pytest.raises(RuntimeError, match="Could not open file"):
        vornukit.load_scene(tmp_path / "missing.json", world=world)
    with pytest.raises(ValueError, match="not a valid scene"):
        path = tmp_path / "other.json"
        path.write_text('{"type": "material"}')
        vornukit.load_scene(path, world=world)
    assert world.get_cloths() == []
    solver = vk.Solver()
    solver.add_particle(vk.Particle([0.0, 0.0, 0.0]))
    solver.update(world, 1 / 60)  # no gravity was added: the particle stays
    assert np.array_equal(solver.get_positions(), [[0.0, 0.0, 0.0]])


def test_the_docstring_says_what_is_added():
    doc = vornukit.load_scene.__doc__
    assert all(word in doc for word in ("GravityForce", "AerodynamicForce", "pin", "no force and no pin"))
