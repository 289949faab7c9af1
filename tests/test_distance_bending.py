"""Distance and bending projections, observed through single solver substeps."""
import math

import numpy as np
import pytest


def settle(solver):
    # soft_reset puts every particle back where it was added, with zero velocity.
    solver.soft_reset()
    return solver


def distance_pair(vk, start_b, rest_b, masses=(1.0, 1.0), compliance=0.0, iterations=1, substeps=1):
    solver = vk.Solver()
    for point, w in zip(([0, 0, 0], start_b), masses):
        p = vk.Particle(point)
        p.set_inverse_mass(w)
        solver.add_particle(p)
    solver.set_substeps(substeps)
    solver.set_iterations(iterations)
    solver.set_positions(np.array([[0, 0, 0], rest_b], float))
    solver.add_distance_constraint(0, 1, compliance)
    return settle(solver)


# --- distance ---------------------------------------------------------------------------

def test_equal_masses_share_the_error_and_restore_the_rest_length(vk):
    solver = distance_pair(vk, [2, 0, 0], [1, 0, 0])
    solver.update(vk.World(), 1 / 60)
    assert solver.get_positions().tolist() == [[0.5, 0, 0], [1.5, 0, 0]]


def test_compressed_pair_is_pushed_apart_along_its_line(vk):
    solver = distance_pair(vk, [0.3, 0.4, 0], [0.6, 0.8, 0])
    solver.update(vk.World(), 1 / 60)
    a, b = solver.get_positions()
    assert np.linalg.norm(b - a) == pytest.approx(1.0, rel=1e-14)
    np.testing.assert_allclose(a, [-0.15, -0.2, 0], atol=1e-15)
    np.testing.assert_allclose(a + b, [0.3, 0.4, 0], atol=1e-15)  # midpoint kept


@pytest.mark.parametrize(
    "masses, expected",
    [((0.0, 1.0), [[0, 0, 0], [1, 0, 0]]),  # the movable one takes the whole correction
     ((0.0, 0.0), [[0, 0, 0], [2, 0, 0]]),  # nothing can move
     ((1.0, 3.0), [[0.25, 0, 0], [1.25, 0, 0]])],  # shares by inverse mass
)
def test_correction_is_shared_by_inverse_mass(vk, masses, expected):
    solver = distance_pair(vk, [2, 0, 0], [1, 0, 0], masses=masses)
    solver.update(vk.World(), 1 / 60)
    assert solver.get_positions().tolist() == expected


def test_compliance_softens_the_projection_and_lambda_accumulates(vk):
    # 1-D reference of the substep: integrate, reset lambda, then `iterations` projections
    # with alpha = compliance / h^2 and an accumulated multiplier.
    compliance, delta, substeps, iterations = 2e-4, 1 / 60, 3, 4
    solver = distance_pair(vk, [2, 0, 0], [1, 0, 0], compliance=compliance,
                           iterations=iterations, substeps=substeps)
    solver.update(vk.World(), delta)

    h = delta / substeps
    alpha = compliance / (h * h)
    x, old = [0.0, 2.0], [0.0, 2.0]
    for _ in range(substeps):
        x, old = [(xi - oi) * 0.99 + xi for xi, oi in zip(x, old)], x
        lam = 0.0
        for _ in range(iterations):
            length = abs(x[0] - x[1])
            n = (x[0] - x[1]) / length
            dlam = (-(length - 1.0) - alpha * lam) / (2.0 + alpha)
            lam += dlam
            x = [x[0] + dlam * n, x[1] - dlam * n]
    np.testing.assert_allclose(solver.get_positions()[:, 0], x, rtol=1e-12)
    assert 1.0 < x[1] - x[0] < 1.5  # genuinely soft: neither rigid nor idle


def test_coincident_particles_are_skipped(vk):
    solver = distance_pair(vk, [0, 0, 0], [1, 0, 0])
    solver.update(vk.World(), 1 / 60)
    positions = solver.get_positions()
    assert np.isfinite(positions).all()
    assert positions.tolist() == [[0, 0, 0], [0, 0, 0]]


def test_rest_length_is_zero_between_coincident_particles(vk):
    solver = distance_pair(vk, [1, 0, 0], [0, 0, 0])
    solver.update(vk.World(), 1 / 60)
    assert solver.get_positions().tolist() == [[0.5, 0, 0], [0.5, 0, 0]]


# --- bending ----------------------------------------------------------------------------

def dihedral(a, b, c, d):
    """The signed angle the bending constraint measures: +-pi flat, 0 folded shut."""
    e = b - a
    n_c, n_d = np.cross(e, c - a), np.cross(e, d - a)
    f = math.sqrt((n_c @ n_c) * (n_d @ n_d))
    return math.atan2(e @ np.cross(n_c, n_d) / (f * np.linalg.norm(e)), n_c @ n_d / f)


def fold(a, b, c, d):
    """Fold angle: 0 for a flat pair, growing as the pair folds."""
    return math.pi - abs(dihedral(a, b, c, d))


def bending_quad(vk, points, rest_angle, compliance, masses=(1, 1, 1, 1)):
    solver = vk.Solver()
    for point, w in zip(points, masses):
        p = vk.Particle(point)
        p.set_inverse_mass(w)
        solver.add_particle(p)
    solver.set_substeps(1)
    solver.set_iterations(1)
    solver.add_bending_constraint(0, 1, 2, 3, rest_angle, compliance)
    return solver


SIGN_CHECK = [[0, 0, 0], [1, 1, 0], [1, 0, 0], [0, 1, 0.2]]


def test_bending_moves_a_bent_pair_toward_flat(vk):
    solver = bending_quad(vk, SIGN_CHECK, 0.0, 0.01)
    assert dihedral(*solver.get_positions()) == pytest.approx(-2.865949854, abs=1e-9)
    solver.update(vk.World(), 1 / 900)
    assert dihedral(*solver.get_positions()) == pytest.approx(-2.866209248, abs=1e-9)


def test_bending_with_the_wings_swapped_also_moves_toward_flat(vk):
    # Swapping the wings flips the sign of the measured angle; the fold still shrinks.
    a, b, c, d = SIGN_CHECK
    solver = bending_quad(vk, [a, b, d, c], 0.0, 0.01)
    before = fold(*solver.get_positions())
    solver.update(vk.World(), 1 / 900)
    assert dihedral(*solver.get_positions()) > 0
    assert fold(*solver.get_positions()) == pytest.approx(before - 0.000259394, abs=1e-8)


@pytest.mark.parametrize("delta", [5e-324, 9e-7])
def test_bending_skips_substeps_below_the_guard(vk, delta):
    solver = bending_quad(vk, SIGN_CHECK, 0.0, 0.0)
    solver.update(vk.World(), delta)
    assert solver.get_positions().tolist() == SIGN_CHECK


def test_bending_at_its_rest_fold_is_left_alone(vk):
    rest = fold(*np.array(SIGN_CHECK, float))
    solver = bending_quad(vk, SIGN_CHECK, rest, 0.0)
    solver.update(vk.World(), 1 / 60)
    assert solver.get_positions().tolist() == SIGN_CHECK


def test_bending_with_immovable_particles_does_nothing(vk):
    solver = bending_quad(vk, SIGN_CHECK, 0.0, 0.0, masses=(0, 0, 0, 0))
    solver.update(vk.World(), 1 / 60)
    assert solver.get_positions().tolist() == SIGN_CHECK


def grid_by_hand(vk, solver, rows, cols, spacing, compliance=1e-6):
    """A grid wired like the cloth builder: structural and shear edges, and one bending
    constraint with rest angle 0 across each cell's diagonal."""
    index = lambda r, c: r * cols + c
    for r in range(rows):
        for c in range(cols):
            solver.add_particle(vk.Particle([c * spacing, r * spacing, 0.0]))
    for r in range(rows):
        for c in range(cols):
            if c + 1 < cols:
                solver.add_distance_constraint(index(r, c), index(r, c + 1), compliance)
            if r + 1 < rows:
                solver.add_distance_constraint(index(r, c), index(r + 1, c), compliance)
            if r + 1 < rows and c + 1 < cols:
                solver.add_distance_constraint(index(r, c), index(r + 1, c + 1), compliance)
                solver.add_distance_constraint(index(r, c + 1), index(r + 1, c), compliance)
                solver.add_bending_constraint(index(r, c), index(r + 1, c + 1), index(r, c + 1),
                                              index(r + 1, c), 0.0, compliance)


def test_flat_grid_without_forces_stays_exactly_flat_and_at_rest(vk):
    solver = vk.Solver()
    grid_by_hand(vk, solver, 6, 5, 0.1)
    start = solver.get_positions()
    world = vk.World()
    for _ in range(10):
        solver.update(world, 1 / 60)
    np.testing.assert_array_equal(solver.get_positions(), start)
    for particle in solver.get_particles():
        assert particle.get_velocity(1 / 900).tolist() == [0, 0, 0]


def test_mesh_pair_built_at_a_ninety_degree_fold_returns_after_a_push(vk):
    # Hinge 0-1 held by pins; wings in the xy and xz planes. The builder measures the
    # fold (pi / 2) as the rest angle, and the constraint brings the pair back to it
    # whether the push closes or opens the fold.
    points = [[0, 0, 0], [1, 0, 0], [0.5, 1, 0], [0.5, 0, 1]]
    solver = vk.Solver()
    cloth = vk.Cloth("hinge", vk.ClothMaterial(0.1, 0.0, 0.0, 1e-7))
    vk.ClothMesh().build_from_mesh(points, [0, 1, 2, 0, 3, 1], cloth, solver, "")
    solver.add_pin(0, points[0])
    solver.add_pin(1, points[1])
    solver.set_substeps(10)
    solver.set_iterations(4)
    assert fold(*solver.get_positions()) == pytest.approx(math.pi / 2, abs=1e-12)

    world = vk.World()
    closed_or_opened = []
    for turn in (-0.8, 0.8):  # turn wing D about the hinge (the x axis)
        positions = solver.get_positions()
        _, y, z = positions[3]
        positions[3][1:] = [y * math.cos(turn) - z * math.sin(turn), y * math.sin(turn) + z * math.cos(turn)]
        solver.set_positions(positions)
        pushed = fold(*solver.get_positions())
        assert abs(pushed - math.pi / 2) == pytest.approx(0.8, abs=1e-3)
        closed_or_opened.append(pushed < math.pi / 2)
        for _ in range(120):
            solver.update(world, 1 / 60)
        assert fold(*solver.get_positions()) == pytest.approx(math.pi / 2, abs=1e-3)
    assert sorted(closed_or_opened) == [False, True]


# --- many rows at once ------------------------------------------------------------------

# Each case: its points, inverse masses, and the constraint it carries (indices local to the
# case). Varied so that rows solved side by side differ in every guard: coincident points,
# immovable pairs, compliance, a fold at rest, a pair folded shut, a bending row repeating a
# particle.
SIDE_BY_SIDE = [
    ([[0, 0, 0], [2, 0, 0]], (1, 1), ("distance", 0, 1, 0.0)),
    ([[0, 0, 0], [0.3, 0.4, 0]], (1, 3), ("distance", 0, 1, 0.0)),
    ([[0, 0, 0], [0, 0, 0]], (1, 1), ("distance", 0, 1, 0.0)),
    ([[0, 0, 0], [2, 1, 0]], (0, 0), ("distance", 0, 1, 0.0)),
    ([[0, 0, 0], [1, 2, 3]], (0, 1), ("distance", 0, 1, 2e-4)),
    ([[1, 0, 0], [0, 1, 1]], (2, 0.5), ("distance", 0, 1, 1e-6)),
    (SIGN_CHECK, (1, 1, 1, 1), ("bending", 0, 1, 2, 3, 0.0, 0.01)),
    ([[0, 0, 0], [1, 0, 0], [0.5, 1, 0], [0.3, 1, 0]], (1, 1, 1, 1), ("bending", 0, 1, 2, 3, 0.0, 0.0)),  # shut
    (SIGN_CHECK, (1, 2, 1, 0.5), ("bending", 0, 1, 3, 2, 0.3, 0.0)),
    (SIGN_CHECK, (0, 0, 0, 0), ("bending", 0, 1, 2, 3, 0.0, 0.0)),
    (SIGN_CHECK, (1, 1, 1, 1), ("bending", 0, 1, 2, 3, fold(*np.array(SIGN_CHECK, float)), 0.0)),
    ([[0, 0, 0], [1, 0, 0], [0.5, 1, 0], [0.5, -1, 0.4]], (1, 1, 1, 1), ("bending", 0, 1, 2, 3, 0.1, 1e-5)),
    ([[0, 0, 0], [1, 0, 0], [0.5, 1, 0], [0.5, -1, 0.4]], (1, 1, 1, 1), ("bending", 0, 1, 2, 2, 0.0, 0.0)),
    ([[0, 0, 0], [1, 0, 0], [2, 0, 0], [0.5, 1, 0.2]], (1, 1, 1, 1), ("bending", 0, 1, 2, 3, 0.0, 0.0)),
    ([[0, 0, 0], [1, 1, 1], [0, 1, 0], [1, 0, 0.5]], (3, 1, 1, 1), ("bending", 0, 1, 2, 3, 0.5, 1e-3)),
]


def run_cases(vk, cases):
    """Each case at its own place (10 apart along z, out of each other's contact reach)."""
    solver = vk.Solver()
    solver.set_substeps(3)
    solver.set_iterations(2)
    for (points, masses, constraint), place in cases:
        first = len(solver.get_positions())
        for point, w in zip(points, masses):
            p = vk.Particle(np.add(point, [0, 0, 10 * place]))
            p.set_inverse_mass(w)
            solver.add_particle(p)
        kind, *ids = constraint
        if kind == "distance":
            a, b, compliance = ids
            solver.add_distance_constraint(first + a, first + b, compliance)
        else:
            a, b, c, d, rest, compliance = ids
            solver.add_bending_constraint(first + a, first + b, first + c, first + d, rest, compliance)
    for _ in range(3):
        solver.update(vk.World(), 1 / 60)
    return solver.get_positions().tolist()


def test_rows_solved_together_move_exactly_as_each_alone(vk):
    # Unconnected rows share a colour group and are projected side by side; each must end
    # bit for bit where it ends when it is the solver's only row.
    placed = [(case, place) for place, case in enumerate(SIDE_BY_SIDE)]
    together = run_cases(vk, placed)
    alone = [p for case in placed for p in run_cases(vk, [case])]
    assert together == alone
