"""What the host asks the engine instead of guessing: the main list's size, a grid's shape,
a collider's shape, the particle arrays in bulk (velocities and masses among them), including
a move that keeps velocity, and a cloth's lists as arrays."""
import numpy as np
import pytest

GRAVITY = [0.0, -9.81, 0.0]


def falling_grid(vk, rows=4, cols=5):
    solver, world = vk.Solver(), vk.World()
    cloth = vk.Cloth("c", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().init_grid(rows, cols, 0.1, cloth, solver, [0.0, 1.0, 0.0])
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce(GRAVITY))
    solver.set_substeps(4)
    return solver, world, cloth


def test_constraint_count_is_the_main_list(vk):
    solver, _, cloth = falling_grid(vk, 6, 8)
    # 6x8 grid: 6*7 + 5*8 structural, 2*5*7 shear, 5*7 bending constraints.
    assert solver.get_constraint_count() == 187
    solver.add_stitch(0, 47)
    solver.add_pin(0, [0, 0, 0])
    assert solver.get_constraint_count() == 188


def test_grid_shape_is_known_and_a_mesh_has_none(vk):
    solver, _, grid = falling_grid(vk, 4, 5)
    assert (grid.get_rows(), grid.get_cols()) == (4, 5)
    ok, vertices, indices = vk.OBJLoader.load("data/meshes/sphere_low.obj")
    mesh = vk.Cloth("m", vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01))
    vk.ClothMesh().build_from_mesh(vertices, indices, mesh, solver, "sphere_low.obj")
    assert ok and (mesh.get_rows(), mesh.get_cols()) == (0, 0)
    empty = vk.Cloth("empty", mesh.get_material())
    assert (empty.get_rows(), empty.get_cols()) == (0, 0)


def test_collider_shapes_follow_their_pose(vk):
    world = vk.World()
    world.add_plane_collider([0, 1, 0], [0, 2, 0], 0.1, "floor")
    world.add_sphere_collider([1, 2, 3], 0.5, 0.1, "ball")
    world.add_capsule_collider([0, 0, 0], [0, 1, 0], 0.25, 0.1, "pole")
    plane, sphere, capsule = world.get_colliders()
    assert np.array_equal(plane.get_origin(), [0, 1, 0]) and np.array_equal(plane.get_normal(), [0, 1, 0])
    assert np.array_equal(sphere.get_center(), [1, 2, 3]) and sphere.get_radius() == 0.5
    assert capsule.get_radius() == 0.25
    start, end, shift = capsule.get_start(), capsule.get_end(), np.array([2.0, 0.0, 0.0])
    world.move_collider(2, capsule.get_position() + shift, [0, 0, 0, 1])
    world.move_collider(1, [0.0, 0.0, 0.0], [0, 0, 0, 1])
    assert np.array_equal(sphere.get_center(), [0, 0, 0])
    assert np.allclose(capsule.get_start(), start + shift) and np.allclose(capsule.get_end(), end + shift)


def test_bulk_old_positions_and_inverse_masses(vk):
    solver, world, _ = falling_grid(vk)
    for _ in range(3):
        solver.update(world, 1 / 60)
    particles = solver.get_particles()
    assert np.array_equal(solver.get_old_positions(), [p.get_old_position() for p in particles])
    assert np.array_equal(solver.get_inverse_masses(), [p.get_inverse_mass() for p in particles])

    # No velocity and no weight: a frame moves nothing.
    positions = solver.get_positions()
    solver.set_old_positions(positions)
    solver.set_inverse_masses(np.zeros(len(particles)))
    solver.update(world, 1 / 60)
    assert np.array_equal(solver.get_positions(), positions)
    assert np.array_equal(solver.get_inverse_masses(), np.zeros(len(particles)))


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.set_old_positions(np.zeros((19, 3))), ValueError, r"old_positions must have shape \(20, 3\)"),
    (lambda s: s.set_inverse_masses(np.zeros((20, 1))), ValueError, r"inverse_masses must have shape \(20,\)"),
    (lambda s: s.move_particles([0, 1], np.zeros((3, 3))), ValueError, r"positions must have shape \(2, 3\)"),
    (lambda s: s.move_particles([[0]], np.zeros((1, 3))), ValueError, "indices must be one-dimensional"),
    (lambda s: s.move_particles([0, 20], np.zeros((2, 3))), IndexError, "particle index 20 is out of range for 20"),
    (lambda s: s.move_particles([-1], np.zeros((1, 3))), IndexError, "particle index -1 is out of range"),
    (lambda s: s.set_velocities(np.zeros((20, 2))), ValueError, r"velocities must have shape \(20, 3\)"),
    (lambda s: s.set_velocities(np.eye(20, 3) * np.nan), ValueError, "velocities must be finite: row 0 is not"),
    (lambda s: s.set_velocities(np.vstack([np.zeros((19, 3)), [[0, np.inf, 0]]])), ValueError,
     "velocities must be finite: row 19 is not"),
])
def test_bulk_writes_check_their_input_and_change_nothing_on_error(vk, call, error, message):
    solver, _, _ = falling_grid(vk)
    before = solver.get_positions(), solver.get_old_positions(), solver.get_inverse_masses()
    with pytest.raises(error, match=message):
        call(solver)
    after = solver.get_positions(), solver.get_old_positions(), solver.get_inverse_masses()
    assert all(np.array_equal(a, b) for a, b in zip(before, after))


def test_moving_a_cloth_keeps_its_velocity(vk):
    """Lifted 0.5 m in mid-fall: set_positions turns the jump into velocity, move_particles
    keeps the fall as it was."""
    def lifted_fall(move):
        solver, world, cloth = falling_grid(vk)
        for _ in range(10):
            solver.update(world, 1 / 60)
        velocity = solver.get_positions() - solver.get_old_positions()
        ids = cloth.get_particle_indices()
        move(solver, ids, solver.get_positions()[ids] + [0.0, 0.5, 0.0])
        kept = solver.get_positions() - solver.get_old_positions()
        before = solver.get_positions()
        solver.update(world, 1 / 60)
        return velocity, kept, np.abs(solver.get_positions() - before)[:, 1].max()

    def set_all(solver, ids, positions):
        everything = solver.get_positions()
        everything[ids] = positions
        solver.set_positions(everything)

    velocity, kept, step = lifted_fall(lambda s, ids, p: s.move_particles(ids, p))
    assert np.allclose(kept, velocity, atol=1e-12)
    assert step < 0.05
    _, _, jump = lifted_fall(set_all)
    assert jump > 1.0


def physical_grid(vk, damping=0.0, rows=4, cols=5, spacing=0.1):
    solver, world = vk.Solver(), vk.World()
    cloth = vk.Cloth("c", vk.ClothMaterial.physical(0.2, 100.0, 10.0, 1e-5, damping))
    vk.ClothMesh().init_grid(rows, cols, spacing, cloth, solver, [0.0, 1.0, 0.0])
    world.add_cloth(cloth)
    solver.set_substeps(4)
    return solver, world, cloth


@pytest.mark.parametrize("frame_step", [1 / 60, 1 / 24, 1 / 100])
def test_velocities_of_a_free_fall_grow_as_g_t(vk, frame_step):
    """An undamped cloth falling freely: every particle's velocity is g t, in m/s; before any
    update it is measured over a 1/60 s frame's substep."""
    solver, world, _ = physical_grid(vk)
    world.add_force(vk.GravityForce(GRAVITY))
    assert solver.get_velocity_step() == 1 / 60 / 4
    assert np.array_equal(solver.get_velocities(), np.zeros((20, 3)))
    for frame in range(1, 4):
        solver.update(world, frame_step)
        assert solver.get_velocity_step() == frame_step / 4
        velocities = solver.get_velocities()
        assert velocities.dtype == np.float64 and velocities.shape == (20, 3)
        np.testing.assert_allclose(velocities, np.tile(np.multiply(GRAVITY, frame * frame_step), (20, 1)),
                                   atol=1e-9)
    solver.clear()
    assert solver.get_velocity_step() == 1 / 60 / 4


@pytest.mark.parametrize("first_step", [None, 1 / 30])
def test_a_velocity_set_carries_the_cloth_through_the_next_update(vk, first_step):
    solver, world, _ = physical_grid(vk)
    if first_step:
        solver.update(world, first_step)
    frame_step = first_step or 1 / 60  # an update of the length the velocities were set for
    velocity = np.tile([1.0, 2.0, -0.5], (20, 1))
    solver.set_velocities(velocity)
    np.testing.assert_allclose(solver.get_velocities(), velocity, rtol=1e-9)
    before = solver.get_positions()
    solver.update(world, frame_step)
    np.testing.assert_allclose(solver.get_positions() - before, velocity * frame_step, atol=1e-12)
    np.testing.assert_allclose(solver.get_velocities(), velocity, rtol=1e-9)


def test_masses_are_kilograms_and_infinite_when_immovable(vk):
    solver, _, cloth = physical_grid(vk, rows=4, cols=5, spacing=0.1)
    masses = solver.get_masses()
    assert masses.dtype == np.float64 and masses.shape == (20,)
    assert masses.sum() == pytest.approx(0.2 * 0.3 * 0.4, rel=1e-12)  # density x area
    np.testing.assert_array_equal(masses, 1.0 / solver.get_inverse_masses())
    inverse = solver.get_inverse_masses()
    inverse[[0, 7]] = [0.0, -1.0]
    solver.set_inverse_masses(inverse)
    assert np.isinf(solver.get_masses()[[0, 7]]).all()
    assert vk.Solver().get_masses().shape == (0,)


def test_a_cloths_lists_as_int32_arrays(vk):
    solver, _, cloth = physical_grid(vk, rows=3, cols=4)
    solver.add_particle(vk.Particle([0.0, 0.0, 0.0]))
    again = vk.Cloth("again", cloth.get_material())
    vk.ClothMesh().init_grid(2, 2, 0.1, again, solver)  # its particles start at 13
    for c in (cloth, again):
        indices, triangles, faces = c.get_particle_indices_array(), c.get_triangles_array(), c.get_aerofaces_array()
        assert [a.dtype for a in (indices, triangles, faces)] == [np.int32] * 3
        assert indices.tolist() == c.get_particle_indices()
        assert triangles.shape == (len(c.get_triangles()) // 3, 3)
        assert triangles.ravel().tolist() == c.get_triangles()
        assert faces.tolist() == [[f.a, f.b, f.c] for f in c.get_aerofaces()]
    triangles = again.get_triangles_array()
    triangles[0, 0] = 99  # a copy
    assert again.get_triangles()[0] == 13
    empty = vk.Cloth("empty", cloth.get_material())
    assert [a.shape for a in (empty.get_particle_indices_array(), empty.get_triangles_array(),
                              empty.get_aerofaces_array())] == [(0,), (0, 3), (0, 3)]
