"""Gravity and the aerodynamic force, observed through one-substep solver updates of free
particles: with no constraints, a particle moves by the damped Verlet step
x' = 0.99 (x - x_old) + x + a h^2, so the forces can be read back from the positions."""
import math

import numpy as np
import pytest

DAMPING = 0.99


def free_particles(vk, positions, velocities=None, inverse_masses=None, h=1.0 / 60.0):
    """A solver of unconstrained particles with the given velocities (as x - x_old = v h)."""
    solver = vk.Solver()
    solver.set_substeps(1)
    n = len(positions)
    velocities = np.zeros((n, 3)) if velocities is None else np.asarray(velocities, float)
    inverse_masses = [1.0] * n if inverse_masses is None else inverse_masses
    for x, v, w in zip(np.asarray(positions, float), velocities, inverse_masses):
        particle = vk.Particle(x)
        particle.set_old_position(x - v * h)
        particle.set_inverse_mass(w)
        solver.add_particle(particle)
    return solver


def quiet_world(vk, *forces):
    world = vk.World()
    world.set_thickness(1e-4)  # far below the particle spacing: no self-contacts
    for force in forces:
        world.add_force(force)
    return world


def state(solver):
    particles = solver.get_particles()
    return (np.array([p.get_position() for p in particles]), np.array([p.get_old_position() for p in particles]),
            np.array([p.get_inverse_mass() for p in particles]))


def verlet(x, x_old, w, acceleration, h):
    moved = (x - x_old) * DAMPING + x + acceleration * h * h
    return np.where((w > 0)[:, None], moved, x)


def aero_acceleration(x, x_old, w, faces, wind, rho, h, elapsed):
    """Hand computation of the aerodynamic force's accelerations for one substep."""
    gust = 0.5 * math.sin(5.0 * elapsed) + 1.5
    effective_wind = np.asarray(wind, float) * gust
    acceleration = np.zeros_like(x)
    v = (x - x_old) / h
    for a, b, c in faces:
        u = (v[a] + v[b] + v[c]) / 3.0 - effective_wind
        s = np.linalg.norm(u)
        k = np.cross(x[b] - x[a], x[c] - x[a])
        area = np.linalg.norm(k) / 2.0
        if s < 1e-4 or area < 1e-6:
            continue
        n = k / np.linalg.norm(k)
        force = -0.5 * rho * area * s * (n @ u) * n
        for corner in (a, b, c):
            acceleration[corner] += w[corner] * force / 3.0
    return acceleration


def aero_faces(vk, faces):
    return [vk.AeroFace(*face) for face in faces]


TRIANGLE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]


# --- gravity -------------------------------------------------------------------------


def test_gravity_accessors_and_force_base(vk):
    gravity = vk.GravityForce(gravity=[0.0, -1.0, 0.0])
    assert isinstance(gravity, vk.Force)
    gravity.set_gravity(gravity=[1.0, 2.0, 3.0])
    np.testing.assert_array_equal(gravity.get_gravity(), [1.0, 2.0, 3.0])
    with pytest.raises(TypeError):
        vk.Force()


@pytest.mark.parametrize("h", [1.0 / 60.0, 1.0 / 600.0])
def test_gravity_scales_with_inverse_mass_and_ignores_the_step(vk, h):
    solver = free_particles(vk, [[0, 0, 0], [1, 0, 0], [2, 0, 0]], inverse_masses=[1.0, 0.5, 0.0], h=h)
    g = np.array([0.5, -9.81, 2.0])
    solver.update(quiet_world(vk, vk.GravityForce(g)), h)
    x, _, _ = state(solver)
    acceleration = (x - [[0, 0, 0], [1, 0, 0], [2, 0, 0]]) / (h * h)
    np.testing.assert_allclose(acceleration, [g, 0.5 * g, [0, 0, 0]], rtol=1e-9, atol=1e-9)


# --- aerodynamic force ---------------------------------------------------------------


def test_aerodynamic_force_matches_hand_computation_over_frames(vk):
    """Shared corners of many faces accumulate from parallel threads; the gust follows the
    simulated time the force has seen across frames."""
    rng = np.random.default_rng(7)
    side = 6
    grid = np.array([[j * 0.5, i * 0.5, 0.0] for i in range(side) for j in range(side)])
    grid[:, 2] = rng.uniform(-0.1, 0.1, len(grid))
    faces = []
    for i in range(side - 1):
        for j in range(side - 1):
            p = i * side + j
            faces += [(p, p + 1, p + side + 1), (p, p + side + 1, p + side)]
    h = 0.01
    velocities = rng.uniform(-1.0, 1.0, grid.shape)
    inverse_masses = rng.uniform(0.5, 1.0, len(grid))
    solver = free_particles(vk, grid, velocities, inverse_masses, h=h)
    wind, rho = [1.0, 0.5, 3.0], 1.2
    world = quiet_world(vk, vk.AerodynamicForce(faces=aero_faces(vk, faces), wind_velocity=wind, air_density=rho))

    x, x_old, w = state(solver)
    for frame in (1, 2, 3):
        expected = verlet(x, x_old, w, aero_acceleration(x, x_old, w, faces, wind, rho, h, frame * h), h)
        solver.update(world, h)
        x, x_old, w = state(solver)
        np.testing.assert_allclose(x, expected, rtol=1e-10, atol=1e-12)


def exact_aero_step(x, x_old, wind, rho, h):
    """One substep of one face (0, 1, 2) of unit-mass particles, evaluated in plain floats
    in the order of the force's formula: F = n ((n . u) / s) (rho (-0.5) s^2 A)."""
    def dot(p, q):
        return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]

    def cross(p, q):
        return [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]]

    gust = 0.5 * math.sin(5.0 * h) + 0.5 + 1.0
    v = [[(x[p][i] - x_old[p][i]) / h for i in range(3)] for p in range(3)]
    u = [(v[0][i] + v[1][i] + v[2][i]) / 3.0 - wind[i] * gust for i in range(3)]
    s = math.sqrt(dot(u, u))
    k = cross([x[1][i] - x[0][i] for i in range(3)], [x[2][i] - x[0][i] for i in range(3)])
    length = math.sqrt(dot(k, k))
    n = [k[i] / length for i in range(3)]
    scale = rho * (-0.5) * (s * s) * (length / 2.0)
    share = [n[i] * (dot(n, u) / s) * scale / 3.0 for i in range(3)]
    return [[(x[p][i] - x_old[p][i]) * DAMPING + x[p][i] + share[i] * (h * h) for i in range(3)] for p in range(3)]


def test_aerodynamic_force_follows_the_formula_to_the_last_bit(vk):
    # With a unit step the force dominates the new positions, so a different grouping of
    # the products (s^2 taken as one factor) shows in the last bits.
    rng = np.random.default_rng(1)
    for _ in range(20):
        x = rng.uniform(-1.0, 1.0, (3, 3))
        x_old = x - rng.uniform(-2.0, 2.0, (3, 3))
        wind = rng.uniform(-100.0, 100.0, 3)
        solver = free_particles(vk, x, x - x_old, h=1.0)
        solver.update(quiet_world(vk, vk.AerodynamicForce(aero_faces(vk, [(0, 1, 2)]), wind, 1.2)), 1.0)
        expected = exact_aero_step(x.tolist(), x_old.tolist(), wind.tolist(), 1.2, 1.0)
        assert state(solver)[0].tolist() == expected


@pytest.mark.parametrize(
    "positions, velocity, wind",
    [
        (TRIANGLE, [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]),  # at rest in still air
        (TRIANGLE, "with the wind", [0.3, -0.2, 2.0]),  # moving exactly with the gusting wind
        (TRIANGLE, [1.0, 0.5, 0.0], [2.0, -1.0, 0.0]),  # sliding within its own plane
        ([[0.0, 0.0, 0.0], [1.0, 1.0, 0.0], [2.0, 2.0, 0.0]], [0.0, 0.0, 0.0], [0.0, 0.0, 5.0]),  # collinear
    ],
    ids=["at-rest", "with-wind", "in-plane", "degenerate"],
)
def test_aerodynamic_force_cases_without_force(vk, positions, velocity, wind):
    h = 1.0 / 60.0
    if velocity == "with the wind":
        velocity = np.asarray(wind) * (0.5 * math.sin(5.0 * h) + 1.5)
    solver = free_particles(vk, positions, [velocity] * 3, h=h)
    x, x_old, w = state(solver)
    force = vk.AerodynamicForce(aero_faces(vk, [(0, 1, 2)]), wind, 1e3)  # the densest air accepted
    solver.update(quiet_world(vk, force), h)
    np.testing.assert_allclose(state(solver)[0], verlet(x, x_old, w, 0.0, h), rtol=0, atol=1e-12)


def test_aerodynamic_force_skips_steps_below_a_microsecond(vk):
    """Below 1e-6 nothing is applied and the gust clock stays; exactly 1e-6 applies."""
    rho, wind = 1e3, [0.0, 0.0, 1e3]
    solver = free_particles(vk, TRIANGLE)
    world = quiet_world(vk, vk.AerodynamicForce(aero_faces(vk, [(0, 1, 2)]), wind, rho))
    for tiny in (5e-324, 5e-7):
        solver.update(world, tiny)
        np.testing.assert_array_equal(state(solver)[0], TRIANGLE)

    x, x_old, w = state(solver)
    solver.update(world, 1e-6)
    expected = verlet(x, x_old, w, aero_acceleration(x, x_old, w, [(0, 1, 2)], wind, rho, 1e-6, 1e-6), 1e-6)
    moved = state(solver)[0]
    assert moved[0, 2] > TRIANGLE[0][2]  # the face is blown along +z
    np.testing.assert_allclose(moved, expected, rtol=1e-12)


def test_gust_clock_starts_after_skipped_steps(vk):
    rho, wind, h = 1.0, [0.0, 0.0, 4.0], 0.01
    solver = free_particles(vk, TRIANGLE)
    world = quiet_world(vk, vk.AerodynamicForce(aero_faces(vk, [(0, 1, 2)]), wind, rho))
    solver.update(world, 5e-7)
    x, x_old, w = state(solver)
    solver.update(world, h)
    # elapsed is 0.01, so the gust is 1.5 + 0.5 sin(0.05).
    expected = verlet(x, x_old, w, aero_acceleration(x, x_old, w, [(0, 1, 2)], wind, rho, h, h), h)
    np.testing.assert_allclose(state(solver)[0], expected, rtol=1e-12)


@pytest.mark.parametrize("bad_face, bad", [((0, 1, 5), 5), ((-1, 1, 2), -1)])
def test_face_naming_a_missing_particle_fails_before_anything_moves(vk, bad_face, bad):
    solver = free_particles(vk, TRIANGLE, [[0.0, 0.0, 1.0]] * 3)
    before = state(solver)
    aero = vk.AerodynamicForce(aero_faces(vk, [(0, 1, 2), bad_face]), [0.0, 0.0, 1.0], 1.0)
    world = quiet_world(vk, aero, vk.GravityForce([0.0, -9.81, 0.0]))
    with pytest.raises(IndexError, match=f"index {bad} "):
        solver.update(world, 1.0 / 60.0)
    for got, want in zip(state(solver), before):
        np.testing.assert_array_equal(got, want)


def test_faces_are_checked_again_when_the_particle_count_changes(vk):
    solver = free_particles(vk, TRIANGLE + [[5.0, 0.0, 0.0]])
    world = quiet_world(vk, vk.AerodynamicForce(aero_faces(vk, [(1, 2, 3)]), [0.0, 0.0, 1.0], 1.0))
    solver.update(world, 1.0 / 60.0)
    solver.clear()
    for x in TRIANGLE:
        solver.add_particle(vk.Particle(x))
    with pytest.raises(IndexError, match="index 3 "):
        solver.update(world, 1.0 / 60.0)
