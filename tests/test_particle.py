"""Particle: accessors, implicit velocity, force accumulation and the damped Verlet step."""
import numpy as np
import pytest


def moving_particle(vk, position, displacement):
    p = vk.Particle(position)
    p.set_old_position(np.asarray(position, float) - np.asarray(displacement, float))
    return p


def test_new_particle_is_at_rest_with_unit_inverse_mass(vk):
    p = vk.Particle([1.0, 2.0, 3.0])
    assert p.get_position().tolist() == [1.0, 2.0, 3.0]
    assert p.get_old_position().tolist() == [1.0, 2.0, 3.0]
    assert p.get_inverse_mass() == 1.0


def test_setters_store_values_unchecked(vk):
    p = vk.Particle([0, 0, 0])
    p.set_position([1, 2, 3])
    assert p.get_old_position().tolist() == [0, 0, 0]  # only the current position moves
    p.set_old_position([-1, -2, -3])
    assert p.get_old_position().tolist() == [-1, -2, -3]
    for w in (-2.5, 0.0, 1e300):
        p.set_inverse_mass(w)
        assert p.get_inverse_mass() == w


@pytest.mark.parametrize("dt", [0.0, 5e-8, 9.999999e-8, -1.0])
def test_velocity_is_zero_below_the_time_step_threshold(vk, dt):
    p = moving_particle(vk, [1, 0, 0], [1, 0, 0])
    assert p.get_velocity(dt).tolist() == [0.0, 0.0, 0.0]


def test_velocity_divides_from_the_threshold_on(vk):
    p = moving_particle(vk, [0.5, 0, -0.25], [0.5, 0, -0.25])
    np.testing.assert_array_equal(p.get_velocity(1e-7), np.array([0.5, 0, -0.25]) / 1e-7)
    np.testing.assert_array_equal(p.get_velocity(0.5), [1.0, 0.0, -0.5])


def test_integration_uses_accumulated_force_once(vk):
    p = vk.Particle([0, 0, 0])
    p.set_inverse_mass(0.5)
    p.add_force([0, -4, 0])
    p.add_force([2, 0, 0])  # forces add up: acceleration = w * sum
    p.integrate(0.1)
    np.testing.assert_allclose(p.get_position(), [0.01, -0.02, 0.0], rtol=0, atol=1e-15)
    assert p.get_old_position().tolist() == [0, 0, 0]
    # The acceleration was consumed: the next step only carries 0.99 of the displacement.
    before = p.get_position()
    p.integrate(0.1)
    np.testing.assert_allclose(p.get_position() - before, 0.99 * before, rtol=1e-14)


def test_damped_displacement_without_force(vk):
    p = moving_particle(vk, [1.0, 1.0, 1.0], [0.1, -0.2, 0.3])
    p.integrate(1 / 900)
    np.testing.assert_allclose(p.get_position(), [1.099, 0.802, 1.297], rtol=0, atol=1e-15)
    np.testing.assert_array_equal(p.get_old_position(), [1.0, 1.0, 1.0])


def test_particle_at_rest_stays_exactly_put(vk):
    p = vk.Particle([0.3, -0.7, 0.1])
    for _ in range(5):
        p.integrate(1 / 900)
    assert p.get_position().tolist() == [0.3, -0.7, 0.1]


@pytest.mark.parametrize("inverse_mass", [0.0, -1.0])
def test_immovable_particle_drops_velocity_and_acceleration(vk, inverse_mass):
    p = moving_particle(vk, [1, 2, 3], [0.5, 0, 0])
    p.set_inverse_mass(1.0)
    p.add_force([0, 10, 0])  # accumulated while movable
    p.set_inverse_mass(inverse_mass)
    p.integrate(0.1)
    assert p.get_position().tolist() == [1, 2, 3]
    assert p.get_old_position().tolist() == [1, 2, 3]
    # The acceleration was cleared: made movable again, the particle stays at rest.
    p.set_inverse_mass(1.0)
    p.integrate(0.1)
    assert p.get_position().tolist() == [1, 2, 3]


def test_force_on_immovable_particle_adds_nothing(vk):
    p = vk.Particle([0, 0, 0])
    p.set_inverse_mass(0.0)
    p.add_force([100, 100, 100])
    p.set_inverse_mass(1.0)
    p.integrate(0.1)
    assert p.get_position().tolist() == [0, 0, 0]


def test_negative_inverse_mass_scales_force(vk):
    # A negative inverse mass is stored as given; add_force multiplies by it, only
    # integrate treats it as immovable.
    p = vk.Particle([0, 0, 0])
    p.set_inverse_mass(-2.0)
    p.add_force([1, 0, 0])
    p.set_inverse_mass(1.0)
    p.integrate(1.0)
    assert p.get_position().tolist() == [-2.0, 0, 0]
