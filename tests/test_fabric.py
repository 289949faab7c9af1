"""The physical fabric model: masses from density alone, stiffness from SI figures that mean
the same at any resolution, damping as a rate, and the shipped presets and scenes that use
it. The bending check is the textile cantilever, read back through the heavy elastica."""
import json
import math

import numpy as np
import pytest

MATERIALS = "data/configs/materials"
# Turns the grid's plane (x, y) to the horizontal: local y runs along world -z.
LEVEL = [-math.sqrt(0.5), 0.0, 0.0, math.sqrt(0.5)]
G = 9.81


def preset(vk, name):
    material = vk.ClothMaterial(0, 0, 0, 0)
    vk.ConfigLoader.load_material(f"{MATERIALS}/{name}.json", material)
    return material


def physical(vk, density=0.15, stretch=1500.0, shear=30.0, bending=2e-5, damping=0.2):
    return vk.ClothMaterial.physical(density, stretch, shear, bending, damping)


# ---------------------------------------------------------------- the heavy elastica

def elastica_drops(betas, steps=200, bisections=50):
    """Tip drop / length of a level cantilever for each weight parameter beta = w g L^3 / B:
    theta'' = -beta (1 - u) cos theta, theta(0) = 0, theta'(1) = 0, solved by RK4 shooting
    on theta'(0), bisected for all betas at once."""
    betas = np.asarray(betas, dtype=float)

    def shoot(slope):
        h = 1.0 / steps
        theta, omega, drop = np.zeros_like(slope), slope.copy(), np.zeros_like(slope)

        def f(u, th, om):
            return om, -betas * (1.0 - u) * np.cos(th), np.sin(th)

        for k in range(steps):
            u = k * h
            k1 = f(u, theta, omega)
            k2 = f(u + h / 2, theta + h / 2 * k1[0], omega + h / 2 * k1[1])
            k3 = f(u + h / 2, theta + h / 2 * k2[0], omega + h / 2 * k2[1])
            k4 = f(u + h, theta + h * k3[0], omega + h * k3[1])
            theta = theta + h / 6 * (k1[0] + 2 * k2[0] + 2 * k3[0] + k4[0])
            omega = omega + h / 6 * (k1[1] + 2 * k2[1] + 2 * k3[1] + k4[1])
            drop = drop + h / 6 * (k1[2] + 2 * k2[2] + 2 * k3[2] + k4[2])
        return omega, drop

    lo, hi = np.zeros_like(betas), betas.copy()
    for _ in range(bisections):
        mid = (lo + hi) / 2
        short = shoot(mid)[0] < 0.0  # the free end still carries a moment: start steeper
        lo, hi = np.where(short, mid, lo), np.where(short, hi, mid)
    return shoot((lo + hi) / 2)[1]


@pytest.fixture(scope="module")
def rigidity_from_drop():
    """B from a measured tip drop, by inverting the elastica's monotone drop(beta)."""
    log_betas = np.linspace(math.log(0.01), math.log(2000.0), 300)
    drops = elastica_drops(np.exp(log_betas))

    def rigidity(drop, length, density):
        beta = math.exp(np.interp(drop / length, drops, log_betas))
        return density * G * length ** 3 / beta
    return rigidity


def test_elastica_matches_the_linear_beam_and_known_large_deflection():
    small, moderate = elastica_drops([0.08, 8.0])
    assert small == pytest.approx(0.08 / 8, rel=2e-3)  # delta = w g L^4 / (8 B)
    assert 0.62 < moderate < 0.66  # well below the linear beam's 1.0


# ---------------------------------------------------------------- cantilever

def cantilever(vk, material, length, cells, along_x, method="xpbd", thickness=None):
    """A level strip of `cells` free cells clamped over one more (two pinned lines), and the
    indices of its tip line. The hinge on the clamp line bends the half cell on either side of
    it, so the strip bends from half a cell inside the clamp: the spacing makes that free
    length `length`. Under "xpbd" the solver runs enough iterations for the chain of hinges to
    converge, so that what is measured is the model, not an unfinished solve; the implicit
    solver takes its scene defaults (one step per frame, up to 10 Newton iterations). With a
    thickness, the strip's cloth is added to a world of that thickness, where it meets its
    own surface."""
    spacing = length / (cells + 0.5)
    lines, across = cells + 2, 3
    rows, cols = (across, lines) if along_x else (lines, across)
    solver, world = vk.Solver(), vk.World()
    solver.set_method(method)
    solver.set_substeps(30 if method == "xpbd" else 1)
    solver.set_iterations(20 if method == "xpbd" else 10)
    world.set_thickness(spacing / 2 if thickness is None else thickness)
    cloth = vk.Cloth("strip", material)
    vk.ClothMesh().init_grid(rows, cols, spacing, cloth, solver, [0.0, 1.0, 0.0], LEVEL)
    if thickness is not None:
        world.add_cloth(cloth)
    world.add_force(vk.GravityForce(world.get_gravity()))
    positions = solver.get_positions()
    line_of = (lambda r, c: c) if along_x else (lambda r, c: r)
    for r in range(rows):
        for c in range(cols):
            if line_of(r, c) < 2:
                index = cloth.get_particle_id(r, c)
                solver.add_pin(index, positions[index])
    tip = [cloth.get_particle_id(r, c) for r in range(rows) for c in range(cols) if line_of(r, c) == lines - 1]
    return solver, world, tip


def cantilever_drop(vk, material, length, cells, along_x, method="xpbd", thickness=None):
    """Tip drop of the cantilever above after it settles under gravity (120 frames)."""
    solver, world, tip = cantilever(vk, material, length, cells, along_x, method, thickness)
    for _ in range(120):
        solver.update(world, 1 / 60)
    return 1.0 - solver.get_positions()[tip, 1].mean()


@pytest.mark.parametrize("name", ["chiffon", "cotton", "leather"])
def test_cantilever_gives_back_the_declared_rigidity(vk, rigidity_from_drop, name):
    material = preset(vk, name)
    material.damping = 10.0  # settles within the run; statics do not depend on it
    bending, density = material.bending_rigidity, material.density
    # Twice the bending length: a large deflection, where the linear beam is far off.
    length = 2.0 * (bending / (density * G)) ** (1 / 3)
    errors = {}
    for cells in (8, 16):
        for along_x in (True, False):
            drop = cantilever_drop(vk, material, length, cells, along_x)
            errors[cells, along_x] = rigidity_from_drop(drop, length, density) / bending - 1.0
    assert all(abs(error) < 0.15 for error in errors.values()), errors
    assert 0.5 < drop / length < 0.8  # far from the linear beam's 1.0


# ---------------------------------------------------------------- mass, damping, resolution

def test_mass_is_density_times_area_with_no_base_mass(vk):
    solver = vk.Solver()
    cloth = vk.Cloth("c", physical(vk, density=0.03))
    vk.ClothMesh().init_grid(11, 21, 0.01, cloth, solver)
    masses = np.array([1.0 / p.get_inverse_mass() for p in solver.get_particles()])
    assert masses.sum() == pytest.approx(0.03 * 0.1 * 0.2, rel=1e-12)
    # A corner of one triangle, a corner of two, an inner particle of six: 1 cm cells of chiffon.
    corner, other_corner = cloth.get_particle_id(0, 20), cloth.get_particle_id(0, 0)
    inner = cloth.get_particle_id(5, 5)
    expected = 0.03 * 0.5e-4 / 3
    assert masses[[corner, other_corner, inner]] == pytest.approx([expected, 2 * expected, 6 * expected])


def test_a_particle_of_no_triangle_takes_the_mean_mass_and_an_arealess_cloth_keeps_unit_masses(vk):
    solver = vk.Solver()
    cloth = vk.Cloth("c", physical(vk, density=0.2))
    square = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [5, 5, 5]]
    vk.ClothMesh().build_from_mesh(square, [0, 1, 2, 0, 2, 3], cloth, solver, "square")
    masses = [1.0 / p.get_inverse_mass() for p in solver.get_particles()]
    assert sum(masses[:4]) == pytest.approx(0.2) and masses[4] == pytest.approx(0.05)
    line = vk.Solver()
    vk.ClothMesh().init_grid(1, 5, 0.1, vk.Cloth("line", physical(vk)), line)
    assert list(line.get_inverse_masses()) == [1.0] * 5


def drop_in_still_air(vk, substeps, method, seconds=0.5):
    """Mean fall of a level cotton square under gravity and an aerodynamic force in air of
    density 0."""
    solver, world = vk.Solver(), vk.World()
    solver.set_method(method)
    solver.set_substeps(substeps)
    cloth = vk.Cloth("sheet", preset(vk, "cotton"))
    vk.ClothMesh().init_grid(12, 12, 0.05, cloth, solver, [0.0, 2.0, 0.0], LEVEL)
    world.add_force(vk.GravityForce(world.get_gravity()))
    world.add_force(vk.AerodynamicForce(cloth.get_aerofaces(), [3.0, 0.0, 1.0], 0.0))
    start = solver.get_positions()[:, 1].mean()
    for _ in range(round(seconds * 60)):
        solver.update(world, 1 / 60)
    return start - solver.get_positions()[:, 1].mean()


@pytest.mark.parametrize("method", ["xpbd", "implicit"])
def test_a_dropped_cloth_falls_at_g_whatever_the_substeps(vk, method):
    coarse, fine = drop_in_still_air(vk, 10, method), drop_in_still_air(vk, 30, method)
    free_fall = G * 0.5 ** 2 / 2
    assert 1.0 < coarse < free_fall and 1.0 < fine < free_fall
    assert abs(coarse - fine) < 0.02 * fine


@pytest.mark.parametrize("method", ["xpbd", "implicit"])
def test_damping_rate_decays_velocity_as_exp_of_time(vk, method):
    """Without forces a moving cloth slows by exp(-c t), at any substep count."""
    speeds = []
    for substeps in (5, 40):
        solver, world = vk.Solver(), vk.World()
        solver.set_method(method)
        solver.set_substeps(substeps)
        cloth = vk.Cloth("c", physical(vk, damping=2.0))
        vk.ClothMesh().init_grid(3, 3, 0.1, cloth, solver)
        h = 1 / 60 / substeps
        positions = solver.get_positions()
        solver.set_positions(positions + [1.0 * h, 0.0, 0.0])  # 1 m/s along x; old positions stay
        for _ in range(30):
            solver.update(world, 1 / 60)
        particle = solver.get_particles()[4]
        speeds.append((particle.get_position() - particle.get_old_position())[0] / h)
    assert speeds == pytest.approx([math.exp(-2.0 * 0.5)] * 2, rel=1e-9)


def drape_heights(vk, n, seconds=2.0):
    """A 0.6 m square of cotton dropped on a ball; heights of the n x n grid after `seconds`.
    Damped harder than the preset so that both have settled by then."""
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(15)
    solver.set_iterations(4)
    world.set_thickness(0.01)
    material = preset(vk, "cotton")
    material.damping = 3.0
    cloth = vk.Cloth("sheet", material)
    vk.ClothMesh().init_grid(n, n, 0.6 / (n - 1), cloth, solver, [-0.3, 1.0, 0.3], LEVEL)
    world.add_sphere_collider([0.0, 0.68, 0.0], 0.3, 0.5, "ball")
    world.add_force(vk.GravityForce(world.get_gravity()))
    for _ in range(round(seconds * 60)):
        solver.update(world, 1 / 60)
    return solver.get_positions()[np.array(cloth.get_particle_indices())].reshape(n, n, 3)[:, :, 1]


def sample(heights, u):
    """Heights of an n x n grid at material coordinates u x u (0..1), bilinearly."""
    n = heights.shape[0]
    x = u * (n - 1)
    i = np.minimum(np.floor(x).astype(int), n - 2)
    t = x - i
    rows = heights[i] * (1 - t)[:, None] + heights[i + 1] * t[:, None]
    return rows[:, i] * (1 - t)[None, :] + rows[:, i + 1] * t[None, :]


def test_the_same_cotton_drapes_the_same_at_two_resolutions(vk):
    coarse, fine = drape_heights(vk, 24), drape_heights(vk, 48)
    u = np.linspace(0.0, 1.0, 24)
    gap = np.abs(sample(coarse, u) - sample(fine, u))
    # The skirt hanging from the ball folds; where a fold forms at a free edge the two
    # resolutions may differ by a little more than elsewhere.
    assert np.percentile(gap, 95) < 0.015 and gap.max() < 0.03, (np.percentile(gap, 95), gap.max())
    assert coarse.min() < 0.98 - 0.2  # it hangs from the top of the ball (0.98 m) well down its sides


# ---------------------------------------------------------------- wind

def deflection_in_wind(vk, material, seconds=1.0):
    """Mean downwind travel of the free bottom edge of a hanging patch."""
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(20)
    solver.set_iterations(4)
    cloth = vk.Cloth("patch", material)
    vk.ClothMesh().init_grid(11, 11, 0.05, cloth, solver, [0.0, 1.0, 0.0])
    world.add_force(vk.GravityForce(world.get_gravity()))
    world.add_force(vk.AerodynamicForce(cloth.get_aerofaces(), [0.0, 0.0, 1.5], 1.225))
    positions = solver.get_positions()
    for c in range(11):
        top = cloth.get_particle_id(10, c)
        solver.add_pin(top, positions[top])
    bottom = [cloth.get_particle_id(0, c) for c in range(11)]
    start = positions[bottom, 2].mean()
    for _ in range(round(seconds * 60)):
        solver.update(world, 1 / 60)
    return solver.get_positions()[bottom, 2].mean() - start


def test_a_lighter_fabric_deflects_further_in_the_same_wind(vk):
    light, heavy = (deflection_in_wind(vk, physical(vk, density=d)) for d in (0.03, 0.4))
    assert light > 1.5 * heavy > 0.0
    chiffon, cotton, leather = (deflection_in_wind(vk, preset(vk, n)) for n in ("chiffon", "cotton", "leather"))
    assert chiffon > cotton > leather > 0.0


def test_the_shipped_flag_flies_from_its_pole_and_keeps_moving(vk):
    from vornukit.simulation import load_scene

    setup = load_scene("data/scenes/flag_in_wind.json")
    flag = setup.cloths[0]
    assert flag.get_pin().get_pin_mode() == vk.PinMode.LEFT_EDGE
    indices = np.array(flag.get_particle_indices())
    start = setup.solver.get_positions()[indices]
    pole = indices[start[:, 0] < start[:, 0].min() + 1e-6]
    free = indices[start[:, 0] > start[:, 0].max() - 1e-6]
    wind = setup.world.get_wind() / np.linalg.norm(setup.world.get_wind())
    angles, edges = [], []
    for frame in range(180):
        setup.solver.update(setup.world, 1 / 60)
        if frame >= 60:
            positions = setup.solver.get_positions()
            chord = positions[free].mean(axis=0) - positions[pole].mean(axis=0)
            angles.append(math.degrees(math.acos(chord @ wind / np.linalg.norm(chord))))
            edges.append(positions[free])
    assert np.isfinite(setup.solver.get_positions()).all()
    assert np.mean(angles) < 30.0, np.mean(angles)
    # The free edge keeps moving: each of its particles wanders by centimetres in the last 2 s.
    wander = np.linalg.norm(np.std(np.array(edges), axis=0), axis=1)
    assert wander.min() > 0.02, wander.min()


# ---------------------------------------------------------------- files and pins

def test_physical_material_files_read_write_and_refuse_bad_figures(vk, write, tmp_path):
    material = preset(vk, "cotton")
    assert (material.model, material.density, material.stretch_stiffness, material.shear_stiffness,
            material.bending_rigidity, material.damping) == ("physical", 0.15, 1500.0, 30.0, 2e-5, 0.2)
    saved = tmp_path / "saved.json"
    vk.ConfigLoader.save_material(str(saved), material, "cotton")
    assert json.loads(saved.read_text()) == json.loads(open(f"{MATERIALS}/cotton.json").read())
    # A material without "model" loads as before, and turns a physical one back.
    vk.ConfigLoader.load_material(write({"density": 0.2, "compliance": {}}), material)
    assert (material.model, material.density, material.bending_compliance) == ("compliance", 0.2, 1e-4)


@pytest.mark.parametrize("document, message", [
    ({"model": "elastic"}, 'Unknown material model "elastic": the only model is "physical"'),
    ({"model": "physical", "shear_stiffness": 1, "bending_rigidity": 1},
     "{path}: stretch_stiffness: missing (a physical material needs it)"),
    ({"model": "physical", "stretch_stiffness": 0, "shear_stiffness": 1, "bending_rigidity": 1},
     "{path}: stretch_stiffness: 0 is out of range (accepted: above 0 to 1000000000)"),
    ({"model": "physical", "density": -0.1, "stretch_stiffness": 1, "shear_stiffness": 1, "bending_rigidity": 1},
     "{path}: density: -0.1 is out of range (accepted: above 0 to 1000)"),
    ({"model": "physical", "stretch_stiffness": 1, "shear_stiffness": 1, "bending_rigidity": 0},
     "{path}: bending_rigidity: 0 is out of range (accepted: above 0 to 1000)"),
    ({"model": "physical", "stretch_stiffness": 1, "shear_stiffness": 1, "bending_rigidity": 1, "damping": -2},
     "{path}: damping: -2 is out of range (accepted: 0 to 10000)"),
    ({"model": "physical", "stretch_stiffness": 1, "shear_stiffness": 1, "bending_rigidity": 1,
      "compliance": {"shear": 2e6}}, "{path}: compliance.shear: 2000000 is out of range (accepted: 0 to 1000000)"),
])
def test_bad_physical_materials_are_refused(vk, write, document, message):
    path = write(document)
    with pytest.raises(ValueError) as refused:
        vk.ConfigLoader.load_material(path, vk.ClothMaterial(0, 0, 0, 0))
    assert str(refused.value) == message.format(path=path)
    material = vk.ClothMaterial(0.1, 0, 0, 0)
    material.model = "physical"  # figures left at 0: the builder refuses it as well
    with pytest.raises(ValueError, match=r"^stretch_stiffness: 0 is out of range \(accepted: above 0 to 1000000000\)$"):
        vk.ClothMesh().init_grid(2, 2, 0.1, vk.Cloth("c", material), vk.Solver())


@pytest.mark.parametrize("mode, threshold, columns", [("left_edge", 0.01, [0]), ("right_edge", 0.15, [3, 4])])
def test_side_edge_pins_survive_a_scene_round_trip_and_pin_that_edge(vk, write, tmp_path, mode, threshold, columns):
    from vornukit.pinning import pinned_particles

    fabric = {"name": "flag", "rows": 3, "cols": 5, "spacing": 0.1, "material": f"{MATERIALS}/silk.json",
              "pins": {"mode": mode, "threshold": threshold}}
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(write({"type": "scene", "fabrics": [fabric]}), solver, world)
    saved = tmp_path / "saved.json"
    vk.SceneExporter.save_scene(str(saved), "s", solver, world)
    written = json.loads(saved.read_text())["fabrics"][0]
    assert written["pins"]["mode"] == mode and written["material"]["model"] == "physical"
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(str(saved), solver, world)
    cloth = world.get_cloths()[0]
    expected = sorted(cloth.get_particle_id(r, c) for r in range(3) for c in columns)
    assert sorted(pinned_particles(cloth, solver.get_positions())) == expected
