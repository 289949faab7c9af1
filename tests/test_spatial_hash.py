"""SpatialHash: floored cells hashed into buckets, strict radius queries without
de-duplication, and the Python list filled in place."""
import math
import random
import subprocess
import sys

import pytest

MASK = 0xFFFFFFFF


def bucket(cell, table_size):
    ix, iy, iz = cell
    h = ((ix * 73856093) & MASK) ^ ((iy * 19349663) & MASK) ^ ((iz * 83492791) & MASK)
    return h % table_size


def cell_of(point, cell_size):
    return tuple(math.floor(x / cell_size) for x in point)


def reference_query(built, current, pos, radius, table_size, cell_size):
    """What a query returns: cells x-outermost, each bucket's particles in ascending index
    order, strict distance test on the current positions, no de-duplication."""
    buckets = {}
    for index, point in enumerate(built):
        buckets.setdefault(bucket(cell_of(point, cell_size), table_size), []).append(index)
    lo = cell_of([x - radius for x in pos], cell_size)
    hi = cell_of([x + radius for x in pos], cell_size)
    found = []
    for ix in range(lo[0], hi[0] + 1):
        for iy in range(lo[1], hi[1] + 1):
            for iz in range(lo[2], hi[2] + 1):
                for index in buckets.get(bucket((ix, iy, iz), table_size), []):
                    d2 = sum((a - b) ** 2 for a, b in zip(current[index], pos))
                    if radius * radius > d2:
                        found.append(index)
    return found


def particles(vk, points):
    return [vk.Particle(p) for p in points]


def query(hash_, plist, pos, radius):
    out = []
    assert hash_.query(plist, pos, radius, out) is None
    return out


@pytest.mark.parametrize("table_size, cell_size, radius", [(10007, 0.08, 0.08), (7, 0.05, 0.12), (1, 0.1, 0.1)])
def test_queries_match_the_bucket_walk(vk, table_size, cell_size, radius):
    rng = random.Random(table_size)
    built = [[rng.uniform(-0.3, 0.3) for _ in range(3)] for _ in range(120)]
    hash_ = vk.SpatialHash(table_size, cell_size)
    hash_.build(particles(vk, built))
    for pos in built[:40] + [[0.0, 0.0, 0.0], [-0.01, 0.01, -0.05]]:
        assert query(hash_, particles(vk, built), pos, radius) == \
            reference_query(built, built, pos, radius, table_size, cell_size)


def test_cells_are_floored_not_truncated(vk):
    # Built at x = -0.01 (cell -1) and x = +0.01 (cell 0), then both moved next to the
    # query point. A query that covers cell 0 only finds just the second one.
    assert bucket((-1, 0, 0), 10007) != bucket((0, 0, 0), 10007)
    hash_ = vk.SpatialHash(10007, 0.08)
    hash_.build(particles(vk, [[-0.01, 0.04, 0.04], [0.01, 0.04, 0.04]]))
    moved = particles(vk, [[0.04, 0.04, 0.04], [0.04, 0.04, 0.04]])
    assert query(hash_, moved, [0.04, 0.04, 0.04], 0.02) == [1]
    # A query reaching into cell -1 finds the first one as well.
    assert sorted(query(hash_, moved, [0.01, 0.04, 0.04], 0.04)) == [0, 1]


def test_same_cell_particles_come_out_in_ascending_order(vk):
    points = [[0.01 * k, 0.02, 0.03] for k in (5, 1, 4, 2, 3)]
    hash_ = vk.SpatialHash(10007, 0.08)
    hash_.build(particles(vk, points))
    assert query(hash_, particles(vk, points), [0.04, 0.04, 0.04], 0.039) == [0, 1, 2, 3, 4]


def test_particle_at_the_query_point_is_found_unless_radius_is_zero(vk):
    points = [[0.5, 0.5, 0.5], [0.52, 0.5, 0.5]]
    hash_ = vk.SpatialHash(10007, 0.08)
    hash_.build(particles(vk, points))
    assert query(hash_, particles(vk, points), points[0], 0.01) == [0]
    assert query(hash_, particles(vk, points), points[0], 0.0) == []


def test_distance_exactly_radius_is_not_a_neighbour(vk):
    points = [[0.0, 0.0, 0.0], [0.5, 0.0, 0.0]]
    hash_ = vk.SpatialHash(10007, 0.5)
    hash_.build(particles(vk, points))
    assert query(hash_, particles(vk, points), points[0], 0.5) == [0]
    assert query(hash_, particles(vk, points), points[0], 0.5000001) == [0, 1]


def test_buckets_shared_by_several_cells_report_duplicates(vk):
    # One bucket for everything: each of the 8 cells around the origin scans it.
    points = [[0.01, 0.01, 0.01], [5.0, 5.0, 5.0]]
    hash_ = vk.SpatialHash(1, 0.5)
    hash_.build(particles(vk, points))
    assert query(hash_, particles(vk, points), [0, 0, 0], 0.4) == [0] * 8


def test_moved_particle_is_found_only_through_its_old_cell(vk):
    hash_ = vk.SpatialHash(10007, 0.08)
    hash_.build(particles(vk, [[0.04, 0.04, 0.04]]))
    far = particles(vk, [[1.04, 1.04, 1.04]])
    assert query(hash_, far, [1.04, 1.04, 1.04], 0.02) == []  # new cell holds nothing
    assert query(hash_, far, [0.04, 0.04, 0.04], 0.02) == []  # old cell, but too far
    near = particles(vk, [[0.05, 0.04, 0.04]])
    assert query(hash_, near, [0.04, 0.04, 0.04], 0.02) == [0]


def test_empty_and_unbuilt_hashes_find_nothing(vk):
    hash_ = vk.SpatialHash(10007, 0.08)
    plist = particles(vk, [[0, 0, 0]])
    assert query(hash_, plist, [0, 0, 0], 0.1) == []  # never built
    hash_.build([])
    assert query(hash_, plist, [0, 0, 0], 0.1) == []


def test_rebuild_replaces_the_previous_contents(vk):
    hash_ = vk.SpatialHash(101, 0.08)
    hash_.build(particles(vk, [[0, 0, 0]] * 5))
    hash_.build(particles(vk, [[1, 1, 1], [0, 0, 0]]))
    assert query(hash_, particles(vk, [[1, 1, 1], [0, 0, 0]]), [0, 0, 0], 0.01) == [1]


def test_query_clears_the_callers_list_and_fills_it_in_place(vk):
    hash_ = vk.SpatialHash(10007, 0.08)
    plist = particles(vk, [[0, 0, 0], [0.01, 0, 0]])
    hash_.build(plist)
    out = [7, 8, 9]
    same = out
    assert hash_.query(plist, [0, 0, 0], 0.05, out) is None
    assert same is out and out == [0, 1]
    hash_.query(plist, [3, 3, 3], 0.05, out)
    assert out == []


@pytest.mark.parametrize("points", [
    [[math.nan, 0, 0], [0, 0, 0]],
    [[math.inf, -math.inf, 0], [0, 0, 0]],
    [[1e300, -1e300, 3e12], [0, 0, 0]],
])
def test_non_finite_and_huge_coordinates_are_handled(vk, points):
    hash_ = vk.SpatialHash(10007, 0.08)
    plist = particles(vk, points)
    hash_.build(plist)
    assert query(hash_, plist, [0, 0, 0], 0.05) == [1]
    query(hash_, plist, points[0], 0.05)  # any result, but it must return
    query(hash_, plist, [0, 0, 0], math.inf)


@pytest.mark.parametrize("cell", [2**31 - 2, -2**31 + 1])
def test_particles_in_the_last_cells_of_the_32_bit_range_are_found(vk, cell):
    # The query's range runs from the cell below to the cell above, the last ones that
    # still have a cell of their own.
    hash_ = vk.SpatialHash(10007, 0.08)
    x = (cell + 0.5) * 0.08
    plist = particles(vk, [[x, 0, 0], [x + 0.01, 0, 0]])
    hash_.build(plist)
    assert sorted(query(hash_, plist, [x, 0, 0], 0.05)) == [0, 1]


def test_zero_cell_size_still_answers(vk):
    hash_ = vk.SpatialHash(13, 0.0)
    plist = particles(vk, [[0, 0, 0], [0.01, 0, 0]])
    hash_.build(plist)
    assert sorted(query(hash_, plist, [0, 0, 0], 0.05)) == [0, 1]


# The walk over a cell range as wide as the hash can be asked for: a radius of 1 over cells
# of 1e-9 spans 2e9 cells per axis, 8e27 in all. Run apart, so that a walk that does not end
# fails the test instead of holding up the suite.
UNUSABLE_CELLS = """
import math, random, sys
import _vornukit_core as vk
rng = random.Random(5)
points = [[rng.uniform(-0.3, 0.3) for _ in range(3)] for _ in range(60)]
plist = [vk.Particle(p) for p in points]
for cell, radius in [(1e-9, 1.0), (1e-300, 0.2), (5e-324, 0.2), (0.0, 0.2), (math.inf, 0.2), (math.nan, 0.2),
                     (0.08, 1e6), (-1.0, 0.2), (-1e-9, 1.0), (-1e308, 0.2)]:
    hash_ = vk.SpatialHash(101, cell)
    hash_.build(plist)
    for pos in points[:10]:
        found = []
        hash_.query(plist, pos, radius, found)
        near = [i for i, p in enumerate(points) if radius * radius > sum((a - b) ** 2 for a, b in zip(p, pos))]
        assert set(found) <= set(near), (cell, radius)
        # A negative cell size gives no meaningful neighbourhoods; any other finds them all.
        assert cell < 0 or sorted(set(found)) == near, (cell, radius)
print("answered")
"""


def test_cell_sizes_the_hash_cannot_use_answer_at_once(vk):
    done = subprocess.run([sys.executable, "-c", UNUSABLE_CELLS], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout == "answered\n", done.stderr


@pytest.mark.parametrize("table_size", [0, -5])
def test_table_size_below_one_is_rejected(vk, table_size):
    with pytest.raises(ValueError, match="table_size must be at least 1"):
        vk.SpatialHash(table_size, 0.08)


def test_query_with_fewer_particles_than_the_build_is_an_index_error(vk):
    hash_ = vk.SpatialHash(10007, 0.08)
    hash_.build(particles(vk, [[0, 0, 0], [0.01, 0, 0], [0.02, 0, 0]]))
    out = [5]
    with pytest.raises(IndexError, match="hash was built over 3"):
        hash_.query(particles(vk, [[0, 0, 0]]), [0, 0, 0], 0.05, out)
    # More particles than the build is fine: the extra ones are simply not in the table.
    more = particles(vk, [[0, 0, 0], [0.01, 0, 0], [0.02, 0, 0], [0, 0, 0]])
    assert query(hash_, more, [0, 0, 0], 0.05) == [0, 1, 2]


@pytest.mark.parametrize("out", [(), "abc", None, [1.5], ["x"]])
def test_query_needs_a_list_of_ints(vk, out):
    hash_ = vk.SpatialHash(10007, 0.08)
    with pytest.raises(TypeError):
        hash_.query([], [0, 0, 0], 0.05, out)
