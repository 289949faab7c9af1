"""Constraint groups: seeded priorities, greedy sweeps, and rebuilding after a change.

The groups are observed through the order in which one constraint pass solves a
stretched chain: with compliance 0 every distance projection depends on what the
earlier groups did, so the final positions encode the group order."""
import numpy as np
import pytest


class MT19937:
    """The 32-bit Mersenne Twister with its standard seeding."""

    def __init__(self, seed):
        self.state = [seed & 0xFFFFFFFF]
        for k in range(1, 624):
            prev = self.state[-1]
            self.state.append((1812433253 * (prev ^ (prev >> 30)) + k) & 0xFFFFFFFF)
        self.index = 624

    def __call__(self):
        if self.index == 624:
            s = self.state
            for k in range(624):
                y = (s[k] & 0x80000000) | (s[(k + 1) % 624] & 0x7FFFFFFF)
                s[k] = s[(k + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = self.state[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        return y ^ (y >> 18)


def test_twister_matches_the_published_sequence():
    # The 10000th output of MT19937 seeded with 5489 is 4123659995.
    twister = MT19937(5489)
    for _ in range(9999):
        twister()
    assert twister() == 4123659995


def reference_groups(particle_ids, seed=42):
    twister = MT19937(seed)
    priorities = []
    for _ in particle_ids:
        u1, u2 = twister(), twister()
        priorities.append((u2 * 2**21 + (u1 >> 11)) * 2.0**-53)
    neighbours = [{j for j, other in enumerate(particle_ids) if j != i and set(ids) & set(other)}
                  for i, ids in enumerate(particle_ids)]
    colored, groups = set(), []
    while len(colored) < len(particle_ids):
        group = [i for i in range(len(particle_ids)) if i not in colored and not any(
            j not in colored and priorities[j] > priorities[i] for j in neighbours[i])]
        colored.update(group)
        groups.append(group)
    return groups


def solve_chain(x, rest, order):
    """One pass of stiff distance projections along x, in the given order."""
    x = list(x)
    for k in order:
        d = x[k] - x[k + 1]
        length = abs(d)
        dlam = -(length - rest[k]) / 2.0
        n = d / length
        x[k] += dlam * n
        x[k + 1] -= dlam * n
    return x


def stretched_chain(vk, count, spacing=1.5):
    """Particles along x at rest, `spacing` apart, joined by distance constraints of rest
    length 1 (set up at unit spacing, then put back by soft_reset)."""
    solver = vk.Solver()
    for k in range(count):
        solver.add_particle(vk.Particle([spacing * k * (1 + 0.01 * k), 0, 0]))
    solver.set_substeps(1)
    solver.set_iterations(1)
    solver.set_positions(np.array([[float(k), 0, 0] for k in range(count)]))
    for k in range(count - 1):
        solver.add_distance_constraint(k, k + 1, 0.0)
    solver.soft_reset()
    return solver


def test_groups_follow_the_seeded_greedy_colouring(vk):
    count = 12
    solver = stretched_chain(vk, count)
    start = solver.get_positions()[:, 0].tolist()
    solver.update(vk.World(), 1 / 60)

    groups = reference_groups([(k, k + 1) for k in range(count - 1)])
    order = [k for group in groups for k in group]
    expected = solve_chain(start, [1.0] * (count - 1), order)
    assert solver.get_positions()[:, 0].tolist() == expected
    # The order matters: a plain serial pass would give something else.
    assert expected != solve_chain(start, [1.0] * (count - 1), range(count - 1))


def test_no_group_holds_two_constraints_that_share_a_particle(vk):
    groups = reference_groups([(k, k + 1) for k in range(40)])
    for group in groups:
        touched = [p for k in group for p in (k, k + 1)]
        assert len(touched) == len(set(touched))


def test_constraint_added_after_an_update_is_solved(vk):
    solver = vk.Solver()
    for point in ([0, 0, 0], [1, 0, 0], [0, 5, 0], [2, 5, 0]):
        solver.add_particle(vk.Particle(point))
    solver.add_distance_constraint(0, 1, 0.0)
    world = vk.World()
    solver.update(world, 1 / 60)  # groups built for one constraint

    positions = solver.get_positions()
    positions[3] = [1, 5, 0]
    solver.set_positions(positions)
    solver.add_distance_constraint(2, 3, 0.0)  # rest length 1
    solver.soft_reset()  # the pair is back 2 apart, at rest
    solver.update(world, 1 / 60)
    positions = solver.get_positions()
    assert np.linalg.norm(positions[3] - positions[2]) == pytest.approx(1.0, rel=1e-12)


def test_rebuilt_groups_equal_the_groups_of_a_fresh_build(vk):
    # Groups are recomputed from scratch with the same seed: a solver that saw an update
    # before its last constraint was added ends up exactly like one built in one go.
    count = 10
    late = stretched_chain(vk, count)
    late.set_substeps(0)
    late.update(vk.World(), 1 / 60)  # builds groups for the chain so far, moves nothing
    late.set_substeps(1)
    fresh = stretched_chain(vk, count)
    for solver in (late, fresh):
        solver.add_particle(vk.Particle([40.0, 0, 0]))
        solver.add_stitch(count - 1, count)
        solver.update(vk.World(), 1 / 60)
    np.testing.assert_array_equal(late.get_positions(), fresh.get_positions())
