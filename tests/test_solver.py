"""Solver frame and substep bookkeeping, soft reset and clear, the self-contact exclusion
of constraint-connected pairs, and the world the solver reads."""
import signal

import numpy as np
import pytest


def accelerated_particle(vk, acceleration):
    # add_particle copies the whole particle, its pending acceleration included.
    p = vk.Particle([0, 0, 0])
    p.add_force(acceleration)
    return p


def test_new_solver_defaults(vk):
    solver = vk.Solver()
    assert solver.get_substeps() == 15
    assert solver.get_iterations() == 2
    assert solver.get_frame() == 0 and solver.get_time() == 0.0
    assert solver.get_particles() == []


def test_update_without_particles_is_a_no_op(vk):
    solver = vk.Solver()
    solver.update(vk.World(), 1 / 60)
    assert solver.get_frame() == 0
    assert solver.get_time() == 0.0


@pytest.mark.parametrize("substeps", [0, -3])
def test_no_substep_moves_nothing_but_the_frame_counts(vk, substeps, solver_of):
    solver = solver_of([], substeps=substeps)
    p = vk.Particle([0, 0, 0])
    p.set_old_position([-1, 0, 0])
    solver.add_particle(p)
    solver.update(vk.World(), 0.25)
    assert solver.get_particles()[0].get_position().tolist() == [0, 0, 0]
    assert solver.get_frame() == 1
    assert solver.get_time() == 0.25


@pytest.mark.parametrize("substeps", [1, 3, 15])
def test_substep_length_is_frame_over_substeps(vk, substeps, solver_of):
    delta = 0.1
    solver = solver_of([], substeps=substeps, iterations=0)
    solver.add_particle(accelerated_particle(vk, [0, -2.0, 0]))
    solver.update(vk.World(), delta)

    h = delta / substeps
    y, y_old = 0.0, 0.0
    for step in range(substeps):
        acceleration = -2.0 if step == 0 else 0.0
        y, y_old = (y - y_old) * 0.99 + y + acceleration * h * h, y
    position = solver.get_particles()[0].get_position()
    assert position[1] == pytest.approx(y, rel=1e-12)
    assert position[0] == 0 and position[2] == 0


def test_shortest_frame_keeps_positions_finite(vk, solver_of):
    # Stiff constraints stay stiff at any substep length; compliant ones make no
    # correction when the substep's square vanishes.
    solver = solver_of([[0, 0, 0], [1.5, 0, 0], [0, 1, 0], [0, 1.01, 0]], substeps=2)
    solver.add_distance_constraint(0, 1, 0.0)
    solver.add_stitch(1, 2, 1e-3)
    solver.add_pin(3, [0, 2, 0], 1e-6)
    solver.add_pin(0, [0, 0, 0])
    solver.update(vk.World(), 5e-324)
    assert np.isfinite(solver.get_positions()).all()
    assert solver.get_frame() == 1 and solver.get_time() == 5e-324


def test_time_sums_frame_lengths_exactly(vk, solver_of):
    solver = solver_of([[0, 0, 0]], substeps=7)
    world = vk.World()
    expected = 0.0
    for _ in range(5):
        solver.update(world, 1 / 60)
        expected += 1 / 60
    assert solver.get_time() == expected
    assert solver.get_frame() == 5


def stretched_pair(solver_of, iterations):
    # Rest length 1, then soft_reset puts the pair back at distance 2, at rest.
    solver = solver_of([[0, 0, 0], [2, 0, 0]], iterations=iterations)
    solver.set_positions(np.array([[0, 0, 0], [1, 0, 0]], float))
    solver.add_distance_constraint(0, 1, 0.0)
    solver.soft_reset()
    return solver


def test_iterations_count_constraint_passes(vk, solver_of):
    idle = stretched_pair(solver_of, iterations=0)
    idle.update(vk.World(), 1 / 60)
    assert idle.get_positions().tolist() == [[0, 0, 0], [2, 0, 0]]

    solved = stretched_pair(solver_of, iterations=1)
    solved.update(vk.World(), 1 / 60)
    assert np.linalg.norm(np.diff(solved.get_positions(), axis=0)) == pytest.approx(1.0, rel=1e-12)


def test_soft_reset_restores_positions_of_the_moment_of_adding(vk, solver_of):
    solver = solver_of([[0, 1, 0], [1, 1, 0]], substeps=2)
    moved = vk.Particle([5, 5, 5])
    moved.set_position([6, 6, 6])  # the position at add time counts
    solver.add_particle(moved)
    solver.add_distance_constraint(0, 1, 0.0)
    solver.add_pin(2, [6, 6, 7])
    solver.set_positions(np.array([[0, 0, 0], [3, 1, 0], [7, 7, 7]], float))
    world = vk.World()
    solver.update(world, 1 / 60)
    solver.update(world, 1 / 60)

    solver.soft_reset()
    assert solver.get_frame() == 0 and solver.get_time() == 0.0
    expected = [[0, 1, 0], [1, 1, 0], [6, 6, 6]]
    for particle, start in zip(solver.get_particles(), expected):
        assert particle.get_position().tolist() == start
        assert particle.get_old_position().tolist() == start  # zero velocity
    # Constraints and pins survive the reset.
    solver.update(world, 1 / 60)
    positions = solver.get_positions()
    assert np.linalg.norm(positions[1] - positions[0]) == pytest.approx(1.0, rel=1e-12)
    assert positions[2].tolist() == [6, 6, 7]


def test_clear_empties_particles_and_constraints_but_keeps_settings(vk, solver_of):
    solver = solver_of([[0, 0, 0], [1, 0, 0]], substeps=4, iterations=3)
    solver.add_distance_constraint(0, 1, 0.0)
    solver.add_pin(0, [9, 9, 9])
    solver.update(vk.World(), 1 / 60)

    solver.clear()
    assert solver.get_particles() == []
    assert solver.get_frame() == 0 and solver.get_time() == 0.0
    assert solver.get_substeps() == 4 and solver.get_iterations() == 3
    assert solver.add_particle(vk.Particle([0, 0, 0])) == 0
    assert solver.add_particle(vk.Particle([3, 0, 0])) == 1
    solver.update(vk.World(), 1 / 60)
    # Neither the old pin nor the old distance constraint acts on the new particles.
    assert solver.get_positions().tolist() == [[0, 0, 0], [3, 0, 0]]


def test_clear_then_new_constraints_are_solved(vk, solver_of):
    solver = solver_of([[0, 0, 0], [1, 0, 0], [2, 0, 0]])
    solver.add_distance_constraint(0, 1, 0.0)
    solver.add_distance_constraint(1, 2, 0.0)
    solver.update(vk.World(), 1 / 60)
    solver.clear()
    solver.add_particle(vk.Particle([0, 0, 0]))
    solver.add_particle(vk.Particle([0.5, 0, 0]))
    solver.add_distance_constraint(0, 1, 0.0)
    solver.set_positions(np.array([[0, 0, 0], [1.5, 0, 0]], float))
    solver.update(vk.World(), 1 / 60)
    assert np.linalg.norm(np.diff(solver.get_positions(), axis=0)) == pytest.approx(0.5)


def test_bending_connects_all_pairs_but_wing_to_first_and_wing_to_wing(vk, solver_of):
    # All four particles lie within the thickness. A substep below the bending guard keeps
    # the bending projection out, and rest lengths equal to the current distances keep the
    # distance projections still, so only self-contacts can move anything.
    world = vk.World()
    world.set_thickness(0.1)
    a, b, c, d = [0, 0, 0], [0.04, 0.04, 0], [0.04, 0, 0], [0, 0.04, 0.005]
    solver = solver_of([a, b, c, d])
    solver.set_collision_compliance(0.0)
    solver.add_bending_constraint(0, 1, 2, 3, 0.0, 0.0)
    solver.update(world, 5e-7)
    after = solver.get_positions()
    assert after[1].tolist() == b  # every pair of p2 is connected
    assert after[0].tolist() != a  # p1-p3 got a contact
    assert after[3].tolist() != d  # p3-p4 got a contact
    assert np.linalg.norm(after[0] - after[2]) >= 0.1 - 1e-12


def test_world_defaults_and_setters(vk):
    world = vk.World()
    assert world.get_gravity().tolist() == [0, -9.81, 0]
    assert world.get_wind().tolist() == [0, 0, 0]
    assert world.get_air_density() == 0.1
    assert world.get_thickness() == 0.02
    assert world.get_cloths() == [] and world.get_colliders() == []

    world.set_gravity([1, 2, 3])
    world.set_wind([-4, 0, 0.5])
    world.set_air_density(1.5)
    world.set_thickness(0)
    world.clear()
    assert world.get_gravity().tolist() == [1, 2, 3]
    assert world.get_wind().tolist() == [-4, 0, 0.5]
    assert world.get_air_density() == 1.5
    assert world.get_thickness() == 0


def test_world_lists_keep_order_and_repeats_and_share_their_objects(vk):
    world = vk.World()
    cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 0.0, 0.0, 0.0))
    ball = vk.SphereCollider([0, 1, 0], 0.5, 0.2)
    world.add_cloth(cloth)
    world.add_cloth(cloth)
    world.add_collider(ball)
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "floor")
    assert world.get_cloths() == [cloth, cloth]
    colliders = world.get_colliders()
    assert colliders[0] is ball and isinstance(colliders[1], vk.PlaneCollider)
    world.clear()
    assert world.get_cloths() == [] and world.get_colliders() == []
    assert ball.get_position().tolist() == [0, 1, 0]  # still alive through its Python handle


def test_move_collider_on_empty_world_does_nothing(vk):
    world = vk.World()
    world.move_collider(0, [1, 2, 3], [0, 0, 0, 1])
    world.move_collider(2**64 - 1, [1, 2, 3], [0, 0, 0, 1])
    assert world.get_colliders() == []


def test_move_collider_moves_only_an_existing_collider(vk):
    world = vk.World()
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.5, "floor")
    world.add_sphere_collider([0, 2, 0], 0.5, 0.5, "ball")
    world.move_collider(2, [9, 9, 9], [0, 0, 0, 1])
    assert [c.get_position().tolist() for c in world.get_colliders()] == [[0, 0, 0], [0, 2, 0]]
    world.move_collider(1, [1, 2, 3], [0, 0, 0, 1])
    assert [c.get_position().tolist() for c in world.get_colliders()] == [[0, 0, 0], [1, 2, 3]]


def test_a_collider_move_drives_only_the_frame_that_follows_it(vk, solver_of):
    # A particle resting on a fully rough floor rides along with the floor's move over the
    # next frame; once that frame is over the floor counts as still again.
    world = vk.World()
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 1.0, "floor")
    world.add_force(vk.GravityForce([0, -9.81, 0]))
    solver = solver_of([[0, 0.02, 0]], substeps=15)
    solver.update(world, 1 / 60)
    assert solver.get_positions()[0].tolist() == [0, 0.02, 0]

    world.move_collider(0, [0.1, 0, 0], [0, 0, 0, 1])
    solver.update(world, 1 / 60)
    carried = solver.get_positions()[0][0]
    assert 0.08 < carried < 0.1
    solver.update(world, 1 / 60)  # the last substep's motion runs out against the friction
    settled = solver.get_positions()[0][0]
    for _ in range(3):
        solver.update(world, 1 / 60)
        assert solver.get_positions()[0][0] == pytest.approx(settled, abs=1e-12)
    assert settled < 0.1


def test_world_gravity_setting_alone_moves_nothing(vk, solver_of):
    # Gravity acts only through a force object in the world's force list.
    world = vk.World()
    solver = solver_of([[0, 1, 0]], substeps=5)
    solver.update(world, 1 / 60)
    assert solver.get_positions().tolist() == [[0, 1, 0]]


def test_an_interrupt_abandons_a_long_frame_between_substeps(vk, solver_of, tmp_path):
    # A frame of twenty million substeps, interrupted after a fifth of a second: update()
    # raises the interrupt, the substeps run so far stay, the frame and time do not count
    # the abandoned frame, and the floor's move is consumed as at the end of any frame.
    world = vk.World()
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 1.0, "floor")
    world.add_force(vk.GravityForce([0, -9.81, 0]))
    world.move_collider(0, [0.1, 0, 0], [0, 0, 0, 1])
    solver = solver_of([[0, 0.02, 0]], substeps=20_000_000)
    previous = signal.signal(signal.SIGALRM, signal.default_int_handler)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            solver.update(world, 1 / 60)
        assert solver.get_frame() == 0 and solver.get_time() == 0.0
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert 0 < solver.get_positions()[0][0] < 0.1  # carried part of the way by the floor

    snapshot = tmp_path / "state.vornu"
    assert vk.StateSerializer.save(str(snapshot), solver, world)
    # The floor's record: its pose, then the previous pose (position 56 bytes in).
    position, previous_position = (np.frombuffer(snapshot.read_bytes(), "<f8", 3, offset)
                                   for offset in (100, 156))
    assert position.tolist() == previous_position.tolist() == [0.1, 0, 0]

    solver.set_substeps(4)
    solver.update(world, 1 / 60)
    assert solver.get_frame() == 1 and solver.get_time() == 1 / 60


def test_the_method_is_chosen_by_name(vk):
    assert vk.Solver.method_names() == ["xpbd", "implicit"]
    solver = vk.Solver()
    assert solver.get_method() == "xpbd"
    with pytest.raises(ValueError, match='^unknown solver "newton" \\(known: xpbd, implicit\\)$'):
        solver.set_method("newton")
    assert solver.get_method() == "xpbd"


def folded_cotton(vk):
    """A cotton sheet held along its middle row: its halves swing down and meet, so the
    passes run on the team with hinges beside the distance rows, and self-contacts fire."""
    rows, cols = 48, 40
    solver, world = vk.Solver(), vk.World()
    world.set_thickness(0.03)
    world.add_force(vk.GravityForce(world.get_gravity()))
    cloth = vk.Cloth("sheet", vk.ClothMaterial.physical(0.15, 1500.0, 30.0, 2e-5, 0.2))
    vk.ClothMesh().init_grid(rows, cols, 0.025, cloth, solver, translation=[0, 1, 0],
                             rotation=[np.sqrt(0.5), 0, 0, np.sqrt(0.5)])
    for col in range(cols):
        held = cloth.get_particle_id(rows // 2, col)
        solver.add_pin(held, solver.get_particles()[held].get_position())
    return solver, world


def test_a_new_method_takes_the_run_up_where_it_stands(vk):
    # set_method makes the method afresh: its groups, plans and contact lists are derived
    # again from the particles and constraints, and the trajectory goes on unchanged.
    def run(switch_at):
        solver, world = folded_cotton(vk)
        for frame in range(16):
            if frame == switch_at:
                solver.set_method("xpbd")
            solver.update(world, 1 / 60)
        return solver.get_positions()

    assert np.array_equal(run(None), run(8))
