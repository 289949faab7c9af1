"""Volume constraint: rest volume of either winding, recovery from a squeeze, stability
of a small body, the degenerate cases and the index checks."""
import numpy as np
import pytest

CUBE_POINTS = [[x, y, z] for x in (0, 1) for y in (0, 1) for z in (0, 1)]
# Outward-wound faces of the unit cube, two triangles per face.
CUBE_FACES = [
    (0, 1, 3), (0, 3, 2),  # x = 0
    (4, 6, 7), (4, 7, 5),  # x = 1
    (0, 4, 5), (0, 5, 1),  # y = 0
    (2, 3, 7), (2, 7, 6),  # y = 1
    (0, 2, 6), (0, 6, 4),  # z = 0
    (1, 5, 7), (1, 7, 3),  # z = 1
]
OCTAHEDRON_FACES = [(0, 4, 2), (0, 2, 5), (0, 5, 3), (0, 3, 4),
                    (1, 2, 4), (1, 5, 2), (1, 3, 5), (1, 4, 3)]


def octahedron_points(radius):
    return [[0, radius, 0], [0, -radius, 0], [radius, 0, 0], [-radius, 0, 0],
            [0, 0, radius], [0, 0, -radius]]


def triangles(vk, faces, inward=False):
    return [vk.Triangle(a, c, b) if inward else vk.Triangle(a, b, c) for a, b, c in faces]


def enclosed_volume(positions, faces):
    return abs(sum(positions[a] @ np.cross(positions[b], positions[c]) for a, b, c in faces) / 6)




@pytest.mark.parametrize("inward", [False, True])
def test_unit_cube_has_rest_volume_one_with_either_winding(vk, inward, solver_of):
    solver = solver_of(CUBE_POINTS, substeps=5, iterations=4)
    rest = solver.add_volume_constraint(triangles(vk, CUBE_FACES, inward), solver.get_particles(), 0.0)
    assert isinstance(rest, float)
    assert rest == pytest.approx(1.0, rel=1e-15)


def test_rest_volume_comes_from_the_given_particles(vk, solver_of):
    solver = solver_of(CUBE_POINTS, substeps=5, iterations=4)
    doubled = [vk.Particle(np.array(p) * 2.0) for p in CUBE_POINTS]
    rest = solver.add_volume_constraint(triangles(vk, CUBE_FACES), doubled, 0.0)
    assert rest == pytest.approx(8.0, rel=1e-15)


@pytest.mark.parametrize("inward", [False, True])
def test_squeezed_body_recovers_its_volume(vk, inward, solver_of):
    squeezed = [[x, 0.9 * y, z] for x, y, z in CUBE_POINTS]
    solver = solver_of(squeezed + [[0.5, 0.5, 0.5]], substeps=5, iterations=4)  # and one particle inside
    rest_shape = [vk.Particle(p) for p in CUBE_POINTS]
    assert solver.add_volume_constraint(triangles(vk, CUBE_FACES, inward), rest_shape, 0.0) == pytest.approx(1.0)
    assert enclosed_volume(solver.get_positions(), CUBE_FACES) == pytest.approx(0.9)

    world = vk.World()
    for _ in range(30):
        solver.update(world, 1 / 60)
    positions = solver.get_positions()
    assert enclosed_volume(positions, CUBE_FACES) == pytest.approx(1.0, rel=1e-4)
    assert positions[8].tolist() == [0.5, 0.5, 0.5]  # in no triangle: never moved


def test_small_hanging_body_keeps_its_volume(vk, solver_of):
    points = octahedron_points(0.1)
    solver = solver_of(points, substeps=15, iterations=2)
    edges = {tuple(sorted(pair)) for a, b, c in OCTAHEDRON_FACES for pair in ((a, b), (b, c), (c, a))}
    for a, b in sorted(edges):
        solver.add_distance_constraint(a, b, 1e-4)
    rest = solver.add_volume_constraint(triangles(vk, OCTAHEDRON_FACES), solver.get_particles(), 0.0)
    assert rest == pytest.approx(4 / 3 * 0.1**3, rel=1e-12)
    solver.add_pin(0, points[0])

    world = vk.World()
    world.add_force(vk.GravityForce(world.get_gravity()))
    for _ in range(120):
        solver.update(world, 1 / 60)
    positions = solver.get_positions()
    assert np.isfinite(positions).all()
    assert positions[1][1] < -0.1  # it does hang and stretch under its weight
    assert enclosed_volume(positions, OCTAHEDRON_FACES) == pytest.approx(rest, rel=0.02)


def test_body_at_its_rest_volume_is_left_alone(vk, solver_of):
    solver = solver_of(CUBE_POINTS, substeps=1, iterations=1)
    solver.add_volume_constraint(triangles(vk, CUBE_FACES), solver.get_particles(), 0.0)
    solver.update(vk.World(), 1 / 60)
    assert solver.get_positions().tolist() == CUBE_POINTS


@pytest.mark.parametrize("case", ["flat surface", "all immovable"])
def test_degenerate_volumes_are_skipped_and_stay_finite(vk, case):
    if case == "flat surface":  # rest volume 0: one triangle through the origin
        points, faces, masses = [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [(0, 1, 2)], [1, 1, 1]
        rest_shape = points
    else:  # denominator 0: stiff, and nothing may move
        points, faces, masses = [[x, 0.5 * y, z] for x, y, z in CUBE_POINTS], CUBE_FACES, [0] * 8
        rest_shape = CUBE_POINTS
    solver = vk.Solver()
    for point, w in zip(points, masses):
        p = vk.Particle(point)
        p.set_inverse_mass(w)
        solver.add_particle(p)
    solver.add_volume_constraint(triangles(vk, faces), [vk.Particle(p) for p in rest_shape], 0.0)
    solver.update(vk.World(), 1 / 60)
    assert solver.get_positions().tolist() == points


@pytest.mark.parametrize("given, corner", [(8, 8), (3, 5), (8, -1)])
def test_triangle_corner_outside_either_particle_list_is_an_index_error(vk, given, corner, solver_of):
    solver = solver_of(CUBE_POINTS[:4] + [[5, 5, 5]] * 4, substeps=1, iterations=1)
    listed = [vk.Particle(p) for p in (CUBE_POINTS * 2)[:given]]
    with pytest.raises(IndexError, match=f"particle index {corner} is out of range"):
        solver.add_volume_constraint([vk.Triangle(0, 1, 2), vk.Triangle(1, corner, 2)], listed, 0.0)
    solver.update(vk.World(), 1 / 60)  # nothing was added
    assert solver.get_positions().tolist() == CUBE_POINTS[:4] + [[5, 5, 5]] * 4


def test_volume_constraint_among_cloth_constraints_replays_bitwise(vk):
    # The volume constraint writes every corner of its triangles while the distance
    # constraints of the same body run in parallel groups: each run must agree.
    def run():
        solver = vk.Solver()
        cloth = vk.Cloth("box", vk.ClothMaterial(0.1, 1e-7, 1e-6, 1e-3))
        flat = [p for p in CUBE_POINTS]
        indices = [i for face in CUBE_FACES for i in face]
        vk.ClothMesh().build_from_mesh(flat, indices, cloth, solver, "")
        solver.add_volume_constraint(cloth.get_triangles_native(), solver.get_particles(), 0.0)
        world = vk.World()
        world.add_force(vk.GravityForce([0, -9.81, 0]))
        solver.add_pin(0, [0, 0, 0])
        for _ in range(20):
            solver.update(world, 1 / 60)
        return solver.get_positions()

    first = run()
    assert np.isfinite(first).all()
    assert first.tobytes() == run().tobytes()
