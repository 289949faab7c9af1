"""Plane, sphere and capsule contacts, their moves, and the world's collider factories.

Contacts are driven through one frame of one substep: particles at rest keep their
positions through integration, so what changes is the colliders' doing."""
import math

import numpy as np
import pytest

THICKNESS = 0.02
DT = 1.0 / 60.0
QUARTER_TURN_Z = [0.0, 0.0, math.sin(math.pi / 4), math.cos(math.pi / 4)]


def step_once(vk, collider, positions, old_positions=None, inverse_mass=1.0, thickness=THICKNESS):
    """Particles after one frame of one substep against the collider."""
    solver, world = vk.Solver(), vk.World()
    solver.set_substeps(1)
    world.set_thickness(thickness)
    world.add_collider(collider)
    for k, position in enumerate(positions):
        particle = vk.Particle(position)
        particle.set_inverse_mass(inverse_mass)
        if old_positions is not None:
            particle.set_old_position(old_positions[k])
        solver.add_particle(particle)
    solver.update(world, DT)
    return solver.get_particles()


def end_positions(vk, collider, positions, **kwargs):
    return [p.get_position() for p in step_once(vk, collider, positions, **kwargs)]


# Particles are kept more than the thickness apart so that no self-contact interferes.
@pytest.mark.parametrize(
    "start, expected",
    [
        ((0, -1, 0), (0, 0.02, 0)),        # far behind: brought to the thickness in front
        ((0.5, -0.01, 0), (0.5, 0.02, 0)),  # just behind
        ((1, 0.01, 0), (1, 0.02, 0)),       # inside the thickness
        ((2, 0.03, 0), (2, 0.03, 0)),       # beyond the thickness: untouched
        ((3, 0.02, 0), (3, 0.02, 0)),       # exactly at the thickness: in contact, stays
    ],
)
def test_plane_contact_uses_unit_normal(vk, start, expected):
    # The normal (0, 2, 0) is stored as (0, 1, 0); an unnormalised one would lift twice as far.
    plane = vk.PlaneCollider([0, 0, 0], [0, 2, 0], 0.5)
    (end,) = end_positions(vk, plane, [start])
    np.testing.assert_allclose(end, expected, atol=1e-12)


@pytest.mark.parametrize("friction", [0.0, 0.5, 1.0, 1.5])
def test_static_contact_keeps_share_of_tangential_motion(vk, friction):
    # A particle sliding along +x at the plane's thickness: after the contact its
    # displacement over the substep is (1 - friction) of what integration gave it.
    plane = vk.PlaneCollider([0, 0, 0], [0, 1, 0], friction)
    (particle,) = step_once(vk, plane, [(0, THICKNESS, 0)], old_positions=[(-0.01, THICKNESS, 0)])
    integrated_step = 0.01 * 0.99  # damped Verlet step of the given velocity
    np.testing.assert_allclose(particle.get_position(), [integrated_step, THICKNESS, 0], atol=1e-15)
    displacement = particle.get_position() - particle.get_old_position()
    np.testing.assert_allclose(displacement, [(1 - friction) * integrated_step, 0, 0], atol=1e-15)


def test_normal_contact_keeps_displacement_from_previous_position(vk):
    # Falling into the sphere: the particle goes to the surface and its previous position
    # (where integration started) is kept, so its implicit velocity is x_c - x_old.
    sphere = vk.SphereCollider([0, 0, 0], 1.0, 1.0)
    (particle,) = step_once(vk, sphere, [(0, 1.0, 0)], old_positions=[(0, 1.1, 0)])
    np.testing.assert_allclose(particle.get_position(), [0, 1.02, 0], atol=1e-12)
    np.testing.assert_allclose(particle.get_old_position(), [0, 1.0, 0], atol=1e-12)


def test_sphere_pushes_out_along_own_direction_and_centre_upward(vk):
    center = np.array([1.0, 2.0, 3.0])
    direction = np.array([1.0, 1.0, 0.0]) / math.sqrt(2.0)
    sphere = vk.SphereCollider(center, 1.0, 0.5)
    starts = [center + 0.5 * direction, center, center + 1.5 * direction, center - 1.0 * direction]
    inside, at_centre, outside, on_surface = end_positions(vk, sphere, starts)
    np.testing.assert_allclose(inside, center + 1.02 * direction, atol=1e-12)
    np.testing.assert_allclose(at_centre, center + [0, 1.02, 0], atol=1e-12)
    np.testing.assert_allclose(outside, starts[2], atol=0)
    np.testing.assert_allclose(on_surface, center - 1.02 * direction, atol=1e-12)


@pytest.mark.parametrize("make", [
    lambda vk: vk.PlaneCollider([0, 0, 0], [0, 1, 0], 0.5),
    lambda vk: vk.SphereCollider([0, -1, 0], 1.0, 0.5),
    lambda vk: vk.CapsuleCollider(1.0, [-1, -1, 0], [1, -1, 0], 0.5),
])
def test_immovable_particle_is_pushed_like_any_other(vk, make):
    (end,) = end_positions(vk, make(vk), [(0, -0.5, 0)], inverse_mass=0.0)
    np.testing.assert_allclose(end, [0, 0.02, 0], atol=1e-12)


@pytest.mark.parametrize(
    "start, expected",
    [
        ((0, 6, 0.5), (0, 6, 0.5)),                  # beyond the end cap: measured from (0, 4, 0)
        ((0.5, 2, 0), (1.02, 2, 0)),                 # beside the axis
        ((0, 4.5, 0), (0, 5.02, 0)),                 # inside the end cap
        ((0.6, -0.8, 0), (0.612, -0.816, 0)),        # inside the start cap, radially from (0, 0, 0)
        ((0, 2, 0), (0, 2, 0)),                      # on the axis: no direction, left alone
        ((0, 2, 1.02), (0, 2, 1.02)),                # exactly at the inflated radius: not inside
    ],
)
def test_capsule_contact_with_end_caps(vk, start, expected):
    capsule = vk.CapsuleCollider(1.0, [0, 0, 0], [0, 4, 0], 0.5)
    (end,) = end_positions(vk, capsule, [start])
    np.testing.assert_allclose(end, expected, atol=1e-12)


def test_capsule_constructor_takes_radius_first_and_factory_third(vk):
    direct = vk.CapsuleCollider(0.25, [0, 0, 0], [0, 2, 0], 0.5)
    world = vk.World()
    world.add_capsule_collider([0, 0, 0], [0, 2, 0], 0.25, 0.5, "c")
    (built,) = world.get_colliders()
    assert isinstance(built, vk.CapsuleCollider)
    assert built.get_friction() == 0.5 and built.get_name() == "c"
    np.testing.assert_array_equal(built.get_position(), [0, 1, 0])
    for capsule in (direct, built):
        (end,) = end_positions(vk, capsule, [(0.1, 1, 0)], thickness=0.0)
        np.testing.assert_allclose(end, [0.25, 1, 0], atol=1e-12)


def test_plane_move_turns_current_normal(vk):
    # Two quarter turns about z: the normal (0, 1, 0) becomes (-1, 0, 0), then (0, -1, 0).
    world = vk.World()
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "floor")
    probes = [(0.5, 0, 0), (-0.5, 0, 0), (0, 0.5, 0), (0, -0.5, 0)]
    expected_after = [
        [(-0.02, 0, 0), (-0.5, 0, 0), (-0.02, 0.5, 0), (-0.02, -0.5, 0)],
        [(0.5, -0.02, 0), (-0.5, -0.02, 0), (0, -0.02, 0), (0, -0.5, 0)],
    ]
    for expected in expected_after:
        world.move_collider(0, [0, 0, 0], QUARTER_TURN_Z)
        plane = world.get_colliders()[0]
        # Probes one at a time, so the probes never meet each other.
        for probe, want in zip(probes, expected):
            (end,) = end_positions(vk, plane, [probe])
            np.testing.assert_allclose(end, want, atol=1e-12)
    np.testing.assert_allclose(plane.get_rotation(), QUARTER_TURN_Z, atol=0)


def test_plane_move_sets_origin(vk):
    plane = vk.PlaneCollider([0, 0, 0], [0, 1, 0], 0.5)
    world = vk.World()
    world.add_collider(plane)
    world.move_collider(0, [0, 3, 0], [0, 0, 0, 1])
    np.testing.assert_array_equal(plane.get_position(), [0, 3, 0])
    (end,) = end_positions(vk, plane, [(0, 2, 0)])
    np.testing.assert_allclose(end, [0, 3.02, 0], atol=1e-12)


def test_sphere_move_follows_position_and_ignores_rotation(vk):
    world = vk.World()
    world.add_sphere_collider([0, 0, 0], 1.0, 0.5, "ball")
    world.move_collider(0, [5, 0, 0], QUARTER_TURN_Z)
    sphere = world.get_colliders()[0]
    inside, old_inside = end_positions(vk, sphere, [(5.5, 0, 0), (0.5, 0, 0)])
    np.testing.assert_allclose(inside, [6.02, 0, 0], atol=1e-12)
    np.testing.assert_allclose(old_inside, [0.5, 0, 0], atol=0)


def test_capsule_move_turns_ends_about_midpoint(vk):
    # Axis (0,0,0)-(0,4,0) about its midpoint (0,2,0), moved to (5,2,0) with a quarter
    # turn about z: the ends become (7,2,0) and (3,2,0).
    capsule = vk.CapsuleCollider(1.0, [0, 0, 0], [0, 4, 0], 0.5)
    world = vk.World()
    world.add_collider(capsule)
    world.move_collider(0, [5, 2, 0], QUARTER_TURN_Z)
    np.testing.assert_array_equal(capsule.get_position(), [5, 2, 0])
    np.testing.assert_allclose(capsule.get_rotation(), QUARTER_TURN_Z, atol=0)
    probes = [(5, 2.5, 0), (7.5, 2, 0), (2.5, 2, 0), (0, 2, 0)]
    expected = [(5, 3.02, 0), (8.02, 2, 0), (1.98, 2, 0), (0, 2, 0)]
    for probe, want in zip(probes, expected):
        (end,) = end_positions(vk, capsule, [probe])
        np.testing.assert_allclose(end, want, atol=1e-12)


def test_factories_name_and_place_colliders(vk):
    world = vk.World()
    world.add_plane_collider([0, -1, 0], [0, 3, 0], 0.1, "floor")
    world.add_sphere_collider([1, 2, 3], 0.5, 0.3, "ball")
    floor, ball = world.get_colliders()
    assert isinstance(floor, vk.PlaneCollider) and isinstance(ball, vk.SphereCollider)
    assert (floor.get_name(), floor.get_friction()) == ("floor", 0.1)
    assert (ball.get_name(), ball.get_friction()) == ("ball", 0.3)
    np.testing.assert_array_equal(floor.get_position(), [0, -1, 0])
    np.testing.assert_array_equal(ball.get_position(), [1, 2, 3])
    for collider in (floor, ball):
        rotation = collider.get_rotation()
        assert rotation.dtype == np.float64
        np.testing.assert_array_equal(rotation, [0, 0, 0, 1])


def test_collider_accessors_and_shared_identity(vk):
    sphere = vk.SphereCollider([0, 0, 0], 1.0, 0.5)
    sphere.set_friction(2.5)
    sphere.set_name("odd")
    world = vk.World()
    world.add_collider(sphere)
    assert world.get_colliders()[0] is sphere
    assert (sphere.get_friction(), sphere.get_name()) == (2.5, "odd")
    position = sphere.get_position()
    position[0] = 9.0
    np.testing.assert_array_equal(sphere.get_position(), [0, 0, 0])


@pytest.mark.parametrize("call", [
    lambda vk: vk.Collider(),
    lambda vk: vk.SphereCollider([0, 0], 1.0, 0.5),
    lambda vk: vk.CapsuleCollider([0, 0, 0], 1.0, [0, 1, 0], 0.5),
    lambda vk: vk.World().add_collider(None),
])
def test_bad_arguments_raise_type_error(vk, call):
    with pytest.raises(TypeError):
        call(vk)
