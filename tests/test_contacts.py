"""Self-contacts: which pairs get one, the normal push and position-based friction."""
import numpy as np
import pytest

R = 0.1  # the world's thickness in these scenes
DELTA = 1 / 60


def contact_scene(vk, points, masses=None, old=None, compliance=0.0):
    """One substep, no constraint pass: after integration only self-contacts act."""
    world = vk.World()
    world.set_thickness(R)
    solver = vk.Solver()
    solver.set_substeps(1)
    solver.set_iterations(0)
    solver.set_collision_compliance(compliance)
    for k, point in enumerate(points):
        p = vk.Particle(point)
        if masses is not None:
            p.set_inverse_mass(masses[k])
        if old is not None:
            p.set_old_position(old[k])
        solver.add_particle(p)
    return solver, world


def test_close_pair_is_pushed_apart_to_the_thickness(vk):
    solver, world = contact_scene(vk, [[0, 0, 0], [0.5 * R, 0, 0]])
    solver.update(world, DELTA)
    a, b = solver.get_positions()
    np.testing.assert_allclose(a, [-0.25 * R, 0, 0], atol=1e-15)
    np.testing.assert_allclose(b, [0.75 * R, 0, 0], atol=1e-15)
    assert np.linalg.norm(b - a) == pytest.approx(R, rel=1e-14)


def test_collision_compliance_softens_the_push(vk):
    h = DELTA
    solver, world = contact_scene(vk, [[0, 0, 0], [0.5 * R, 0, 0]], compliance=2 * h * h)
    solver.update(world, DELTA)
    a, b = solver.get_positions()
    # alpha = 2: the push is (R - 0.5 R) / (2 + 2) for each particle.
    np.testing.assert_allclose(a, [-0.125 * R, 0, 0], atol=1e-15)
    np.testing.assert_allclose(b, [0.625 * R, 0, 0], atol=1e-15)


@pytest.mark.parametrize("points", [
    [[0.3, 0.3, 0.3], [0.3, 0.3, 0.3]],  # coincident: no direction to push along
    [[0, 0, 0], [0.5, 0, 0]],  # exactly the thickness apart (0.5 with a thickness of 0.5)
])
def test_no_contact_for_coincident_or_exactly_touching_pairs(vk, points):
    solver, world = contact_scene(vk, points)
    world.set_thickness(0.5 if points[1][0] == 0.5 else R)
    solver.update(world, DELTA)
    assert solver.get_positions().tolist() == points


def test_constraint_connected_pairs_get_no_contact(vk):
    solver, world = contact_scene(vk, [[0, 0, 0], [0.5 * R, 0, 0], [1, 0, 0], [1 + 0.5 * R, 0, 0]])
    solver.set_iterations(1)
    solver.add_distance_constraint(0, 1, 0.0)  # rest length = current distance: no pull
    solver.add_stitch(2, 3, 1e6)  # so soft it barely pulls
    solver.update(world, DELTA)
    positions = solver.get_positions()
    assert positions[:2].tolist() == [[0, 0, 0], [0.5 * R, 0, 0]]
    assert np.linalg.norm(positions[3] - positions[2]) < 0.5 * R


def test_immovable_particle_only_takes_part_from_a_lower_index(vk):
    # Immovable first: it never queries, and its partner only keeps higher indices.
    solver, world = contact_scene(vk, [[0, 0, 0], [0.5 * R, 0, 0]], masses=[0.0, 1.0])
    solver.update(world, DELTA)
    assert solver.get_positions().tolist() == [[0, 0, 0], [0.5 * R, 0, 0]]

    # Immovable second: found from the movable one, which takes the whole push.
    solver, world = contact_scene(vk, [[0, 0, 0], [0.5 * R, 0, 0]], masses=[1.0, 0.0])
    solver.update(world, DELTA)
    a, b = solver.get_positions()
    np.testing.assert_allclose(a, [-0.5 * R, 0, 0], atol=1e-15)
    assert b.tolist() == [0.5 * R, 0, 0]


def reference_contact(pa, pb, oa, ob, h, ms=0.3, mk=0.3):
    """One contact between two particles of inverse mass 1, compliance 0."""
    c = 2.0
    d = pa - pb
    dist = np.linalg.norm(d)
    delta = -(dist - R) / c
    n = d / dist
    step = (pa - oa) - (pb - ob)
    t = step - n * (n @ step)
    if np.linalg.norm(t) < delta * ms:
        pa, pb = pa - 0.5 * t, pb + 0.5 * t
    else:
        v = (pa - oa) / h - (pb - ob) / h
        vt = v - n * (n @ v)
        speed = np.linalg.norm(vt)
        u = -(vt / speed) * min(speed, delta * mk / h)
        oa, ob = oa - 0.5 * u * h, ob + 0.5 * u * h
    return pa + delta * n, pb - delta * n, oa, ob


@pytest.mark.parametrize("slide, static", [(0.005, True), (0.05, False)])
def test_sliding_pair_friction(vk, slide, static):
    """A slides along x past B, which sits 0.5 R above it at rest."""
    solver, world = contact_scene(vk, [[0, 0, 0], [0, 0.5 * R, 0]],
                                  old=[[-slide, 0, 0], [0, 0.5 * R, 0]])
    solver.update(world, DELTA)
    after = solver.get_particles()
    a, b = (p.get_position() for p in after)
    oa, ob = (p.get_old_position() for p in after)

    # After integration A has moved 0.99 * slide along x; B has not moved.
    pa, pb = np.array([0.99 * slide, 0, 0]), np.array([0, 0.5 * R, 0])
    expected = reference_contact(pa, pb, np.zeros(3), pb.copy(), DELTA)
    for got, want in zip((a, b, oa, ob), expected):
        np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-16)
    assert np.linalg.norm(b - a) >= R * (1 - 1e-12)
    relative = (a - oa) - (b - ob)
    normal = (pa - pb) / np.linalg.norm(pa - pb)  # the contact's normal
    tangential = np.linalg.norm(relative - normal * (normal @ relative))
    if static:
        assert tangential < 1e-15  # the relative sliding is cancelled in this step
    else:
        assert 1e-4 < tangential < 0.99 * slide  # slowed, still sliding


def test_contacts_separate_a_pile_of_particles(vk):
    rng = np.random.default_rng(3)
    points = rng.uniform(-0.05, 0.05, size=(30, 3))
    solver, world = contact_scene(vk, points.tolist())
    solver.set_substeps(10)
    for _ in range(30):
        solver.update(world, DELTA)
    positions = solver.get_positions()
    gaps = np.linalg.norm(positions[:, None] - positions[None], axis=-1)[np.triu_indices(30, 1)]
    assert np.isfinite(positions).all()
    assert gaps.min() > 0.8 * R


def connect_pair(vk, solver, world):
    solver.add_distance_constraint(0, 1, 0.0)  # never projected: the pass has no iterations


def thicken(vk, solver, world):
    world.set_thickness(5 * R)


def add_close_particle(vk, solver, world):
    solver.add_particle(vk.Particle([0.0, 0.5 * R, 0.0]))


@pytest.mark.parametrize("points, old, change, touching", [
    # b closes in on a by about 0.3 R a substep: 1.2 R apart after the first frame, 0.9 R
    # after the second, where the pair, connected in between, must get no contact.
    ([[0, 0, 0], [1.5 * R, 0, 0]], [[0, 0, 0], [1.8 * R, 0, 0]], connect_pair, None),
    # 2.5 R apart at rest: no contact at R, pushed to 5 R once the thickness grows.
    ([[0, 0, 0], [2.5 * R, 0, 0]], None, thicken, (0, 1, 5 * R)),
    # A particle added within R of the first one is pushed out to R.
    ([[0, 0, 0], [3 * R, 0, 0]], None, add_close_particle, (0, 2, R)),
])
def test_changes_between_frames_reach_the_next_frames_contacts(vk, points, old, change, touching):
    solver, world = contact_scene(vk, points, old=old)
    solver.update(world, DELTA)
    assert np.linalg.norm(solver.get_positions()[1] - solver.get_positions()[0]) > R  # no contact yet
    change(vk, solver, world)
    solver.update(world, DELTA)
    positions = solver.get_positions()
    if touching is None:
        assert np.linalg.norm(positions[1] - positions[0]) == pytest.approx(1.5 * R - 0.3 * R * (0.99 + 0.99**2))
    else:
        i, j, gap = touching
        assert np.linalg.norm(positions[j] - positions[i]) == pytest.approx(gap, rel=1e-12)
