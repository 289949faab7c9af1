"""Pins, stitches and attachments to colliders."""
import gc
import math
import weakref

import numpy as np
import pytest


def at_rest(vk, points, masses=None, substeps=1, iterations=1):
    solver = vk.Solver()
    for k, point in enumerate(points):
        p = vk.Particle(point)
        if masses is not None:
            p.set_inverse_mass(masses[k])
        solver.add_particle(p)
    solver.set_substeps(substeps)
    solver.set_iterations(iterations)
    return solver


def step(vk, solver, delta=1 / 60):
    solver.update(vk.World(), delta)
    return solver.get_positions()


# --- pins -------------------------------------------------------------------------------

def test_stiff_pin_puts_a_movable_particle_on_its_target_in_one_pass(vk):
    solver = at_rest(vk, [[1, 2, 3]])
    solver.add_pin(0, [-0.5, 0.25, 4])
    np.testing.assert_allclose(step(vk, solver)[0], [-0.5, 0.25, 4], rtol=0, atol=1e-15)


def test_pin_on_an_immovable_particle_does_nothing(vk):
    solver = at_rest(vk, [[1, 2, 3]], masses=[0.0])
    solver.add_pin(0, [0, 0, 0])
    assert step(vk, solver)[0].tolist() == [1, 2, 3]


def test_later_pin_of_a_particle_wins_within_a_pass(vk):
    solver = at_rest(vk, [[0, 0, 0]])
    solver.add_pin(0, [1, 0, 0])
    solver.add_pin(0, [0, 1, 0])
    np.testing.assert_allclose(step(vk, solver)[0], [0, 1, 0], atol=1e-15)


def test_unpin_removes_every_pin_of_the_particle_and_keeps_the_others_in_order(vk):
    solver = at_rest(vk, [[0, 0, 0], [5, 5, 5]])
    solver.add_pin(0, [1, 0, 0])
    solver.add_pin(1, [6, 5, 5])
    solver.add_pin(0, [2, 0, 0])
    solver.add_pin(1, [5, 6, 5])
    solver.unpin(0)
    solver.unpin(0)  # nothing left to remove
    solver.unpin(7)  # never pinned, not even a particle
    positions = step(vk, solver)
    assert positions[0].tolist() == [0, 0, 0]
    np.testing.assert_allclose(positions[1], [5, 6, 5], atol=1e-15)  # the later pin of 1


def test_compliant_pin_keeps_its_multiplier_across_substeps_and_frames(vk):
    # 1-D reference: the pin's multiplier is never reset by the solver.
    compliance, delta, substeps, iterations, frames = 1e-4, 1 / 60, 3, 2, 2
    solver = at_rest(vk, [[1.0, 0, 0]], substeps=substeps, iterations=iterations)
    solver.add_pin(0, [0, 0, 0], compliance)
    world = vk.World()
    for _ in range(frames):
        solver.update(world, delta)

    h = delta / substeps
    alpha = compliance / (h * h)
    x, old, lam = 1.0, 1.0, 0.0
    for _ in range(frames * substeps):
        x, old = (x - old) * 0.99 + x, x
        for _ in range(iterations):
            length = abs(x)
            dlam = (-length - lam * alpha) / (alpha + 1.0)
            lam += dlam
            x += math.copysign(1.0, x) * dlam
    assert solver.get_positions()[0][0] == pytest.approx(x, rel=1e-12)


def test_add_pin_keywords_and_default_compliance(vk):
    solver = at_rest(vk, [[0, 0, 0], [1, 0, 0]])
    assert solver.add_pin(1, [1, 1, 0]) is None
    solver.add_pin(particle_id=0, target_position=[0, 1, 0], compliance=0.0)
    np.testing.assert_allclose(step(vk, solver), [[0, 1, 0], [1, 1, 0]], atol=1e-15)


# --- stitches ---------------------------------------------------------------------------

@pytest.mark.parametrize("masses, expected", [
    ((1.0, 1.0), [[0.5, 1, -1]] * 2),  # both meet at the midpoint
    ((0.0, 1.0), [[0, 2, -2]] * 2),  # the movable one goes all the way
    ((0.0, 0.0), [[0, 2, -2], [1, 0, 0]]),  # nothing can move
])
def test_stiff_stitch_joins_its_particles_in_one_pass(vk, masses, expected):
    solver = at_rest(vk, [[0, 2, -2], [1, 0, 0]], masses=masses)
    assert solver.add_stitch(0, 1) is None
    np.testing.assert_allclose(step(vk, solver), expected, atol=1e-15)


def test_soft_stitch_pulls_partway(vk):
    h = 1 / 60
    solver = at_rest(vk, [[0, 0, 0], [1, 0, 0]])
    solver.add_stitch(idA=0, idB=1, compliance=2 * h * h)  # alpha = 2
    # Each particle moves 1 / (1 + 1 + 2) of the gap.
    np.testing.assert_allclose(step(vk, solver), [[0.25, 0, 0], [0.75, 0, 0]], atol=1e-15)


def test_stitch_between_coincident_particles_is_skipped(vk):
    solver = at_rest(vk, [[0.5, 0.5, 0.5], [0.5, 0.5, 0.5]])
    solver.add_stitch(0, 1)
    positions = step(vk, solver)
    assert np.isfinite(positions).all() and positions.tolist() == [[0.5, 0.5, 0.5]] * 2


# --- index checks -----------------------------------------------------------------------

@pytest.mark.parametrize("call", [
    lambda s: s.add_distance_constraint(0, 2, 0.0),
    lambda s: s.add_distance_constraint(-1, 1, 0.0),
    lambda s: s.add_bending_constraint(0, 1, 0, 3, 0.0, 0.0),
    lambda s: s.add_bending_constraint(0, 1, -5, 1, 0.0, 0.0),
    lambda s: s.add_stitch(1, 2),
    lambda s: s.add_pin(2, [0, 0, 0]),
    lambda s: s.add_pin(-1, [0, 0, 0]),
])
def test_bad_particle_index_is_an_index_error_and_adds_nothing(vk, call):
    solver = at_rest(vk, [[0, 0, 0], [1, 0, 0]])
    with pytest.raises(IndexError, match="particle index -?[0-9]+ is out of range"):
        call(solver)
    # Once the index exists, nothing of the refused call acts on it.
    solver.add_particle(vk.Particle([3, 0, 0]))
    solver.add_particle(vk.Particle([4, 0, 0]))
    assert step(vk, solver).tolist() == [[0, 0, 0], [1, 0, 0], [3, 0, 0], [4, 0, 0]]


# --- attachments ------------------------------------------------------------------------

HALF_TURN_ROOT = math.sqrt(0.5)


def test_local_anchor_turns_with_the_collider(vk):
    # Anchor (1, 0, 0) on a collider at the origin turned 90 degrees about +z: (0, 1, 0).
    world = vk.World()
    hub = vk.SphereCollider([0, 0, 0], 0.1, 0.0)
    world.add_collider(hub)
    world.move_collider(0, [0, 0, 0], [0, 0, HALF_TURN_ROOT, HALF_TURN_ROOT])
    solver = at_rest(vk, [[3, 3, 3]])
    solver.add_attachment_local(0, hub, [1, 0, 0])
    solver.update(world, 1 / 60)
    np.testing.assert_allclose(solver.get_positions()[0], [0, 1, 0], atol=1e-12)


def test_attachment_follows_its_collider(vk):
    world = vk.World()
    hub = vk.SphereCollider([0, 0, 0], 0.1, 0.0)
    world.add_collider(hub)
    solver = at_rest(vk, [[0, 0.5, 0]])
    solver.add_attachment_local(0, hub, [0, 0.5, 0])
    for x in (0.1, 0.2, 0.3):
        world.move_collider(0, [x, 0, 0], [0, 0, 0, 1])
        solver.update(world, 1 / 60)
        np.testing.assert_allclose(solver.get_positions()[0], [x, 0.5, 0], atol=1e-12)


def test_vertex_form_targets_a_mesh_vertex_or_else_the_collider_position(vk):
    mesh = vk.MeshCollider([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]], 0.0)
    sphere = vk.SphereCollider([0.5, 0.2, -0.1], 0.1, 0.0)
    cases = [(mesh, 1, [1, 0, 0]), (mesh, 3, [0, 0, 0]), (mesh, -1, [0, 0, 0]), (sphere, 0, [0.5, 0.2, -0.1])]
    solver = at_rest(vk, [[4, 4, 4]] * len(cases))
    for particle, (collider, vertex, _) in enumerate(cases):
        solver.add_attachment(particle, collider, vertex)
    positions = step(vk, solver)  # the colliders are not in the world: nothing else acts
    for (_, _, target), position in zip(cases, positions):
        np.testing.assert_allclose(position, target, atol=1e-12)


def test_rest_length_holds_the_particle_on_a_sphere_around_the_target(vk):
    hub = vk.SphereCollider([0, 0, 0], 0.1, 0.0)
    solver = at_rest(vk, [[2, 0, 0], [0, 0.1, 0]])
    solver.add_attachment_local(0, hub, [0, 0, 0], rest_length=0.5)  # pulled in
    solver.add_attachment_local(1, hub, [0, 0, 0], 0.0, 0.5)  # pushed out
    np.testing.assert_allclose(step(vk, solver), [[0.5, 0, 0], [0, 0.5, 0]], atol=1e-12)


def test_remove_attachment_removes_every_attachment_of_the_particle(vk):
    hub = vk.SphereCollider([0, 0, 0], 0.1, 0.0)
    solver = at_rest(vk, [[1, 1, 1], [2, 2, 2]])
    solver.add_attachment_local(0, hub, [0, 0, 0])
    solver.add_attachment_local(1, hub, [0, 1, 0])
    solver.add_attachment_local(0, hub, [1, 0, 0])
    solver.add_attachment_local(1, hub, [0, 0, 1])
    solver.remove_attachment(0)
    solver.remove_attachment(5)  # nothing attached there
    positions = step(vk, solver)
    assert positions[0].tolist() == [1, 1, 1]
    np.testing.assert_allclose(positions[1], [0, 0, 1], atol=1e-12)  # the later one of 1


def test_attachment_keeps_its_collider_alive(vk):
    world = vk.World()
    world.add_collider(vk.SphereCollider([0, 0, 0], 0.1, 0.0))
    hub = world.get_colliders()[0]
    solver = at_rest(vk, [[0, 2, 0], [0, 3, 0]])
    solver.add_attachment_local(0, hub, [0, 1, 0])
    solver.add_attachment(1, hub, 0, rest_length=2.0)
    world.move_collider(0, [1, 0, 0], [0, 0, 0, 1])
    del hub
    world.clear()  # the attachments are now the collider's only holders
    gc.collect()
    positions = step(vk, solver)
    np.testing.assert_allclose(positions[0], [1, 1, 0], atol=1e-12)
    assert np.linalg.norm(positions[1] - [1, 0, 0]) == pytest.approx(2.0, rel=1e-12)
    solver.remove_attachment(0)
    solver.remove_attachment(1)  # the last holder lets go
    gc.collect()
    moving = [p.get_position() - p.get_old_position() for p in solver.get_particles()]
    # Nothing holds the particles any more: they coast on with their damped motion.
    np.testing.assert_allclose(step(vk, solver), positions + 0.99 * np.array(moving), atol=1e-12)


def test_attachment_argument_checks(vk):
    hub = vk.SphereCollider([0, 0, 0], 0.1, 0.0)
    solver = at_rest(vk, [[0, 0, 0]])
    with pytest.raises(IndexError, match="particle index 1 is out of range"):
        solver.add_attachment(1, hub, 0)
    with pytest.raises(IndexError, match="particle index -1 is out of range"):
        solver.add_attachment_local(-1, hub, [0, 0, 0])
    with pytest.raises(TypeError):
        solver.add_attachment(0, None, 0)
    with pytest.raises(TypeError):
        solver.add_attachment_local(0, None, [0, 0, 0])
    assert step(vk, solver).tolist() == [[0, 0, 0]]  # nothing was attached


def test_attachment_constraint_objects_pick_their_form_from_the_third_argument(vk):
    hub = vk.SphereCollider([0, 0, 0], 0.1, 0.0)
    by_vertex = vk.AttachmentConstraint(0, hub, 5)
    by_anchor = vk.AttachmentConstraint(2, hub, [0.0, 0.1, 0.0])
    keywords = vk.AttachmentConstraint(particle_id=3, collider=hub, local_anchor=[0, 0, 1],
                                       compliance=1e-6, rest_length=0.1)
    assert [c.get_particle_id() for c in (by_vertex, by_anchor, keywords)] == [0, 2, 3]
    assert isinstance(by_vertex, vk.Constraint)
    for bad in ((0, None, 5), (0, hub, 5.0), (0, hub, [0, 0])):
        with pytest.raises(TypeError):
            vk.AttachmentConstraint(*bad)
