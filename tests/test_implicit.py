"""The implicit solver: each step minimises the implicit Euler energy by Newton's method, so
its statics are the model's own at any resolution. Checked against closed forms (a spring's
extension and period, a pendulum, the heavy elastica of a cantilever), with its own limits
(what it refuses) and its holds (pins, attachments, stitches)."""
import json
import math

import numpy as np
import pytest

from test_fabric import LEVEL, G, cantilever_drop, preset


def implicit_solver(vk, substeps=1, iterations=10):
    solver, world = vk.Solver(), vk.World()
    solver.set_method("implicit")
    solver.set_substeps(substeps)
    solver.set_iterations(iterations)
    return solver, world


# ---------------------------------------------------------------- closed forms

def hung_weight(vk, stiffness, inverse_mass, substeps=1, frames=240):
    """A particle under a fixed one, on a spring of rest length 0.5; its heights per frame."""
    solver, world = implicit_solver(vk, substeps)
    top = solver.add_particle(vk.Particle([0.0, 1.0, 0.0]))
    weight = solver.add_particle(vk.Particle([0.0, 0.5, 0.0]))
    solver.add_distance_constraint(top, weight, 1.0 / stiffness)
    solver.set_inverse_masses([0.0, inverse_mass])
    world.add_force(vk.GravityForce(world.get_gravity()))
    heights = []
    for _ in range(frames):
        solver.update(world, 1 / 60)
        heights.append(solver.get_positions()[weight, 1])
    return np.array(heights)


@pytest.mark.parametrize("stiffness, inverse_mass", [(100.0, 1.0), (2000.0, 5.0), (400.0, 0.5)])
def test_a_hung_weight_settles_where_the_spring_carries_it(vk, stiffness, inverse_mass):
    # A particle of the unit base mass weighs g newtons (GravityForce), whatever its mass; the
    # step's own damping settles it.
    heights = hung_weight(vk, stiffness, inverse_mass, frames=1200)
    assert heights[-1] == pytest.approx(0.5 - G / stiffness, abs=1e-7)


def test_a_file_of_no_iterations_still_takes_a_newton_step(vk):
    # Iterations may be 0 (XPBD then only integrates); the implicit step takes one at least.
    solver, world = implicit_solver(vk, iterations=0)
    particle = solver.add_particle(vk.Particle([0.0, 1.0, 0.0]))
    world.add_force(vk.GravityForce(world.get_gravity()))
    solver.update(world, 1 / 60)
    assert solver.get_positions()[particle, 1] == pytest.approx(1.0 - G / 60 ** 2, rel=1e-12)


def test_a_hung_weight_swings_at_the_springs_frequency_with_short_steps(vk):
    stiffness, mass = 400.0, 2.0
    heights = hung_weight(vk, stiffness, 1.0 / mass, substeps=200, frames=60)
    rest = 0.5 - G / stiffness
    t = np.arange(1, 61) / 60
    crossings = [t[k] + (t[k + 1] - t[k]) * (heights[k] - rest) / (heights[k] - heights[k + 1])
                 for k in range(len(t) - 1) if (heights[k] - rest) * (heights[k + 1] - rest) < 0]
    period = 2 * np.mean(np.diff(crossings))
    assert period == pytest.approx(2 * math.pi * math.sqrt(mass / stiffness), rel=2e-3)


def pendulum(vk, substeps, seconds=10.0, length=1.0, angle=0.1):
    """A unit mass on a rigid rod (compliance 0): x of the bob per frame."""
    solver, world = implicit_solver(vk, substeps)
    pivot = solver.add_particle(vk.Particle([0.0, 0.0, 0.0]))
    bob = solver.add_particle(vk.Particle([length * math.sin(angle), -length * math.cos(angle), 0.0]))
    solver.add_distance_constraint(pivot, bob, 0.0)
    solver.set_inverse_masses([0.0, 1.0])
    world.add_force(vk.GravityForce(world.get_gravity()))
    xs, lengths = [], []
    for _ in range(round(seconds * 60)):
        solver.update(world, 1 / 60)
        positions = solver.get_positions()
        xs.append(positions[bob, 0])
        lengths.append(np.linalg.norm(positions[bob] - positions[pivot]))
    return np.array(xs), np.array(lengths)


@pytest.mark.parametrize("substeps", [1, 10, 100])
def test_a_pendulum_keeps_its_period_rod_and_loses_amplitude_as_implicit_euler_does(vk, substeps):
    """Implicit Euler damps an oscillation of frequency w by 1 / sqrt(1 + (w h)^2) a step:
    amplitude falls as exp(-w^2 h t / 2), the method's own damping, and less with shorter
    steps. The period and the rod's length are the pendulum's."""
    xs, lengths = pendulum(vk, substeps)
    t = np.arange(1, len(xs) + 1) / 60
    crossings = [t[k] - xs[k] * (t[k + 1] - t[k]) / (xs[k + 1] - xs[k]) for k in range(len(xs) - 1) if xs[k] * xs[k + 1] < 0]
    omega, h = math.sqrt(G), 1 / 60 / substeps
    assert 2 * np.mean(np.diff(crossings)) == pytest.approx(2 * math.pi / omega, rel=3e-3)
    assert np.abs(lengths - 1.0).max() < 1e-6
    amplitude = np.abs(xs[-60:]).max()
    assert amplitude == pytest.approx(math.sin(0.1) * math.exp(-omega ** 2 * h * 10.0 / 2), rel=0.1)


# ---------------------------------------------------------------- statics of the fabric model

@pytest.fixture(scope="module")
def rigidity_from_drop():
    from test_fabric import elastica_drops
    log_betas = np.linspace(math.log(0.01), math.log(2000.0), 300)
    drops = elastica_drops(np.exp(log_betas))

    def rigidity(drop, length, density):
        return density * G * length ** 3 / math.exp(np.interp(drop / length, drops, log_betas))
    return rigidity


@pytest.mark.parametrize("name", ["cotton", "denim"])
def test_cantilever_gives_back_the_declared_rigidity_at_any_resolution(vk, rigidity_from_drop, name):
    """Free length 1.6 bending lengths (tip drop about 0.43 L), with the fabric's own damping
    and one step per frame: the settled drop read back through the heavy elastica."""
    material = preset(vk, name)
    bending, density = material.bending_rigidity, material.density
    length = 1.6 * (bending / (density * G)) ** (1 / 3)
    errors = {}
    for cells in (8, 16):
        for along_x in (True, False):
            drop = cantilever_drop(vk, material, length, cells, along_x, method="implicit")
            errors[cells, along_x] = rigidity_from_drop(drop, length, density) / bending - 1.0
    assert all(abs(error) < 0.15 for error in errors.values()), errors


# ---------------------------------------------------------------- choosing it in files

COTTON = "data/configs/materials/cotton.json"


def scene_with(physics=None, material=COTTON, fabrics=1):
    document = {"type": "scene", "fabrics": [{"name": f"f{k}", "rows": 3, "cols": 3, "spacing": 0.1,
                                              "material": material} for k in range(fabrics)]}
    if physics is not None:
        document["physics"] = physics
    return document


COMPLIANCE = {"type": "material", "density": 0.1, "compliance": {}}


@pytest.mark.parametrize("physics, material, expected", [
    # A scene of physical-model cloths whose physics names no solver: implicit, with its defaults.
    (None, COTTON, ("implicit", 1, 10)),
    ({"gravity": [0, -9.81, 0]}, COTTON, ("implicit", 1, 10)),
    ({"substeps": 4}, COTTON, ("implicit", 4, 10)),
    ("data/configs/physics/windy.json", COTTON, ("implicit", 20, 4)),
    # Named, it is kept, with that solver's defaults for what the file leaves out.
    ({"solver": "xpbd"}, COTTON, ("xpbd", 10, 2)),
    ({"solver": "xpbd", "substeps": 20, "iterations": 4}, COTTON, ("xpbd", 20, 4)),
    ({"solver": "implicit", "iterations": 3}, COTTON, ("implicit", 1, 3)),
    # A compliance-model cloth keeps the described solver.
    ({}, "compliance", ("xpbd", 10, 2)),
    ({"solver": "implicit"}, "compliance", ("implicit", 1, 10)),
])
def test_the_scene_chooses_the_solver(vk, write, physics, material, expected):
    material = write(COMPLIANCE, "compliance.json") if material == "compliance" else material
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(write(scene_with(physics, material)), solver, world)
    assert (solver.get_method(), solver.get_substeps(), solver.get_iterations()) == expected


def test_a_preset_names_its_solver_and_takes_its_defaults(vk, write):
    solver, world = vk.Solver(), vk.World()
    vk.ConfigLoader.load_physics(write({"type": "physics", "solver": "implicit"}), solver, world)
    assert (solver.get_method(), solver.get_substeps(), solver.get_iterations()) == ("implicit", 1, 10)
    vk.ConfigLoader.load_physics(write({"type": "physics"}), solver, world)
    assert (solver.get_method(), solver.get_substeps(), solver.get_iterations()) == ("xpbd", 10, 2)


@pytest.mark.parametrize("method", ["xpbd", "implicit"])
def test_a_saved_scene_loads_with_the_solver_it_was_saved_with(vk, write, tmp_path, method):
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(write(scene_with({"solver": method})), solver, world)
    saved = tmp_path / "saved.json"
    vk.SceneExporter.save_scene(str(saved), "s", solver, world)
    assert json.loads(saved.read_text())["physics"]["solver"] == method
    again, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(str(saved), again, world)
    assert (again.get_method(), again.get_substeps(), again.get_iterations()) == \
        (method, solver.get_substeps(), solver.get_iterations())


# ---------------------------------------------------------------- holds and limits

def weight_on(vk, hold, start, frames=1500):
    """A particle of unit base mass (it weighs g newtons) under gravity, held by `hold`."""
    solver, world = implicit_solver(vk)
    particle = solver.add_particle(vk.Particle(start))
    world.add_force(vk.GravityForce(world.get_gravity()))
    hold(solver, world, particle)
    for _ in range(frames):
        solver.update(world, 1 / 60)
    return solver.get_positions()[particle]


@pytest.mark.parametrize("compliance, sag", [(0.0, 0.0), (1e-3, G * 1e-3), (1e-2, G * 1e-2)])
def test_a_pin_holds_its_particle_rigidly_or_as_a_spring_of_its_compliance(vk, compliance, sag):
    position = weight_on(vk, lambda solver, world, p: solver.add_pin(p, [0.5, 2.0, 0.0], compliance), [0.0, 1.0, 0.0])
    assert position == pytest.approx([0.5, 2.0 - sag, 0.0], abs=1e-7)


def test_an_attachment_follows_its_collider_at_its_rest_length(vk):
    def hold(solver, world, particle):
        world.add_sphere_collider([0.0, 3.0, 0.0], 0.01, 0.0, "hub")
        solver.add_attachment_local(particle, world.get_colliders()[0], [0.2, 0.0, 0.0], 0.0, 0.5)
        world.move_collider(0, [1.0, 3.0, 0.0], [0.0, 0.0, 0.0, 1.0])
    # Pulled up to hang at the rest length below the anchor, which moved with the hub.
    assert weight_on(vk, hold, [1.2, 2.4, 0.0], frames=60) == pytest.approx([1.2, 2.5, 0.0], abs=1e-6)


@pytest.mark.parametrize("compliance", [0.0, 1e-4])
def test_stitches_pull_two_cloths_together(vk, compliance):
    solver, world = implicit_solver(vk)
    cloths = [vk.Cloth(f"c{k}", preset(vk, "cotton")) for k in range(2)]
    for k, cloth in enumerate(cloths):
        vk.ClothMesh().init_grid(4, 4, 0.05, cloth, solver, [0.2 * k, 1.0, 0.0])
        world.add_cloth(cloth)
    pairs = [(cloths[0].get_particle_id(r, 3), cloths[1].get_particle_id(r, 0)) for r in range(4)]
    for a, b in pairs:
        solver.add_stitch(a, b, compliance)
    for _ in range(60):
        solver.update(world, 1 / 60)
    positions = solver.get_positions()
    gaps = [np.linalg.norm(positions[a] - positions[b]) for a, b in pairs]
    assert max(gaps) < 1e-3, gaps


def test_what_it_cannot_step_is_refused_in_one_line(vk, write):
    solver, world = implicit_solver(vk)
    vk.ClothMesh().init_grid(3, 3, 0.1, vk.Cloth("c", vk.ClothMaterial(0.1, 1e-6, 1e-6, 1e-3)), solver)
    with pytest.raises(ValueError, match="^the implicit solver does not step the compliance model's bending "
                                         'constraints; use "solver": "xpbd" for this cloth$'):
        solver.update(world, 1 / 60)
    solver, world = implicit_solver(vk)
    cloth = vk.Cloth("c", preset(vk, "cotton"))
    vk.ClothMesh().init_grid(3, 3, 0.1, cloth, solver)
    solver.add_volume_constraint(cloth.get_triangles_native(), solver.get_particles(), 0.0)
    before = solver.get_positions()
    with pytest.raises(ValueError, match='^the implicit solver does not step volume constraints yet; use '
                                         '"solver": "xpbd" for this scene$'):
        solver.update(world, 1 / 60)
    assert (solver.get_positions() == before).all() and solver.get_frame() == 0
