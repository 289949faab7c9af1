"""Colliders moved between frames: the move is spread over the following frame as the
surface's velocity, the contact response carries a resting particle along by friction,
and the move is used up when the frame ends."""
import numpy as np
import pytest

DT = 1.0 / 60.0
THICKNESS = 0.02
IDENTITY = [0.0, 0.0, 0.0, 1.0]


def flat_plane(vk, friction):
    return vk.PlaneCollider([0, 0, 0], [0, 1, 0], friction)


def flat_mesh(vk, friction):
    return vk.MeshCollider([[-5, 0, -5], [5, 0, -5], [5, 0, 5], [-5, 0, 5]], [[0, 2, 1], [0, 3, 2]], friction)


def falling_scene(vk):
    solver, world = vk.Solver(), vk.World()
    world.set_thickness(THICKNESS)
    world.add_force(vk.GravityForce([0, -9.81, 0]))
    return solver, world


def slide(vk, make, friction, moving_frames=60, resting_frames=30):
    """A particle resting under gravity on a floor that slides along +x at 1 m/s and then
    stops; the particle's x after each frame."""
    solver, world = falling_scene(vk)
    world.add_collider(make(vk, friction))
    solver.add_particle(vk.Particle([0, THICKNESS, 0]))
    xs = []
    for frame in range(moving_frames + resting_frames):
        if frame < moving_frames:
            world.move_collider(0, [(frame + 1) * DT, 0, 0], IDENTITY)
        solver.update(world, DT)
        (particle,) = solver.get_particles()
        assert particle.get_position()[1] == pytest.approx(THICKNESS, abs=1e-4)
        xs.append(particle.get_position()[0])
    return np.array(xs)


@pytest.mark.parametrize("make", [flat_plane, flat_mesh])
def test_frictionless_floor_slides_under_resting_particle(vk, make):
    np.testing.assert_allclose(slide(vk, make, 0.0), 0.0, atol=1e-9)


@pytest.mark.parametrize("make", [flat_plane, flat_mesh])
def test_rough_floor_carries_particle_and_stops_with_it(vk, make):
    xs = slide(vk, make, 1.0)
    # Carried at the floor's speed, less the solver's damping of 1% per substep.
    assert xs[59] == pytest.approx(0.99, abs=0.005)
    assert np.all(np.diff(xs[:60]) > 0.016)
    # After the floor stops, the particle keeps only its last damped substep and stops.
    assert xs[60] - xs[59] < 0.002
    np.testing.assert_allclose(xs[61:], xs[60], atol=1e-9)


def test_half_friction_carries_part_way(vk):
    xs = slide(vk, flat_plane, 0.5)
    assert 0.3 < xs[59] < 0.99


def test_single_move_acts_in_the_next_frame_only(vk):
    solver, world = falling_scene(vk)
    world.add_collider(flat_plane(vk, 1.0))
    solver.add_particle(vk.Particle([0, THICKNESS, 0]))
    world.move_collider(0, [0.1, 0, 0], IDENTITY)
    xs = []
    for _ in range(4):
        solver.update(world, DT)
        xs.append(solver.get_particles()[0].get_position()[0])
    assert xs[0] == pytest.approx(0.1 * 0.99 * 14 / 15, abs=1e-3)  # carried from the 2nd substep on
    assert xs[1] - xs[0] == pytest.approx(0.1 * 0.99 / 15, abs=1e-4)  # one damped substep left over
    np.testing.assert_allclose(xs[2:], xs[1], atol=1e-9)


def test_turning_capsule_drags_touching_particle_around_its_axis(vk):
    # A capsule along z turning about its own axis: a particle touching its side with
    # friction 1 is carried in the direction of the surface's motion.
    solver, world = vk.Solver(), vk.World()
    world.set_thickness(THICKNESS)
    world.add_capsule_collider([0, 0, -1], [0, 0, 1], 0.5, 1.0, "roller")
    solver.add_particle(vk.Particle([0, 0.5 + THICKNESS - 1e-4, 0]))
    angle = 0.05  # turned each frame, about +z: the top of the roller moves toward -x
    turn = [0.0, 0.0, np.sin(angle / 2), np.cos(angle / 2)]
    world.move_collider(0, [0, 0, 0], turn)
    solver.update(world, DT)
    (particle,) = solver.get_particles()
    velocity = particle.get_velocity(DT / solver.get_substeps())
    assert velocity[0] < -0.5 * (0.5 + THICKNESS) * angle / DT


def test_particle_dropped_on_sphere_comes_to_rest_above_it(vk):
    solver, world = falling_scene(vk)
    world.add_sphere_collider([0, 0, 0], 0.5, 1.0, "ball")
    solver.add_particle(vk.Particle([0.05, 1.0, 0]))
    for _ in range(90):
        solver.update(world, DT)
    (particle,) = solver.get_particles()
    position = particle.get_position()
    assert np.linalg.norm(position) == pytest.approx(0.5 + THICKNESS, abs=1e-4)
    assert position[1] > 0.5
    assert np.linalg.norm(particle.get_velocity(DT / solver.get_substeps())) < 0.01
