"""find_self_intersections and find_collider_intersections: which triangles of a surface
pass through each other or through a collider. Checked against a slow reference in exact
rational arithmetic (separating axes with fractions.Fraction), on inputs full of the
degenerate cases where rounding decides: coplanar triangles, vertices on edges and planes,
touching corners."""
import itertools
import os
import subprocess
import sys
import textwrap
from fractions import Fraction

import numpy as np
import pytest


# ---------------------------------------------------------------------------------------
# Exact reference: two closed triangles meet unless some axis separates them. For two
# triangles the candidate axes are both normals, the nine edge-edge cross products and each
# normal crossed with its own edges (the in-plane edge normals of coplanar triangles).

def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def exact(points):
    return [[Fraction(float(c)) for c in p] for p in points]


def triangles_meet(p, q):
    p, q = exact(p), exact(q)
    ep = [sub(p[(k + 1) % 3], p[k]) for k in range(3)]
    eq = [sub(q[(k + 1) % 3], q[k]) for k in range(3)]
    np_, nq = cross(ep[0], ep[1]), cross(eq[0], eq[1])
    assert any(np_) and any(nq), "the reference takes triangles with an area"
    axes = [np_, nq] + [cross(a, b) for a in ep for b in eq] + [cross(np_, e) for e in ep] + [cross(nq, e) for e in eq]
    for axis in axes:
        if not any(axis):
            continue
        a = [dot(axis, v) for v in p]
        b = [dot(axis, v) for v in q]
        if max(a) < min(b) or max(b) < min(a):
            return False
    return True


def reference_self(positions, triangles):
    pairs = []
    corners = positions[np.array(triangles)]
    lo, hi = corners.min(axis=1), corners.max(axis=1)
    for i, j in itertools.combinations(range(len(triangles)), 2):
        if set(triangles[i]) & set(triangles[j]):
            continue
        # Boxes apart (compared exactly, doubles to doubles): the triangles are too.
        if np.any(hi[i] < lo[j]) or np.any(hi[j] < lo[i]):
            continue
        if triangles_meet(positions[triangles[i]], positions[triangles[j]]):
            pairs.append((i, j))
    return pairs


def area(points):
    p = exact(points)
    return any(cross(sub(p[1], p[0]), sub(p[2], p[0])))


def lattice_soup(rng, count, step):
    """count triangles with their own vertices on a coarse lattice of the given step (exact
    in binary): many coplanar pairs, shared positions and vertices on edges."""
    triangles = []
    while len(triangles) < count:
        t = rng.integers(0, 4, size=(3, 3)) * step
        if area(t):
            triangles.append(t)
    positions = np.concatenate(triangles).astype(float)
    return positions, np.arange(3 * count).reshape(count, 3)


def test_lattice_soups_match_the_exact_reference(vk):
    rng = np.random.default_rng(3)
    found_any = 0
    for step in (1.0, 0.25, 0.1):  # 0.1 is not exact in binary: its multiples are rounded
        for _ in range(4):
            positions, triangles = lattice_soup(rng, 14, step)
            expected = reference_self(positions, triangles.tolist())
            got = vk.find_self_intersections(positions, triangles)
            assert got.dtype == np.int64 and got.shape == (len(expected), 2)
            assert [tuple(p) for p in got] == expected
            found_any += len(expected)
    assert found_any > 100


def test_nearly_coplanar_contacts_are_decided_exactly(vk):
    """A triangle whose corner sits on another's plane up to rounding: the float plane test
    cannot tell which side it is on; the answer must match exact arithmetic."""
    rng = np.random.default_rng(11)
    met = missed = 0
    for _ in range(300):
        a = rng.uniform(-1, 1, size=(3, 3))
        s, t = rng.uniform(0.05, 0.45, size=2)
        corner = a[0] + s * (a[1] - a[0]) + t * (a[2] - a[0])  # inside a, on its plane up to rounding
        normal = np.cross(a[1] - a[0], a[2] - a[0])
        side = rng.choice([-1.0, 1.0])
        b = np.array([corner, corner + side * normal + rng.uniform(-0.1, 0.1, 3),
                      corner + side * normal + rng.uniform(-0.1, 0.1, 3)])
        if not area(b):
            continue
        positions = np.concatenate([a, b])
        expected = [(0, 1)] if triangles_meet(a, b) else []
        got = vk.find_self_intersections(positions, [[0, 1, 2], [3, 4, 5]])
        assert [tuple(p) for p in got] == expected
        met += bool(expected)
        missed += not expected
    assert met > 20 and missed > 20


def test_coplanar_touching_is_decided_exactly(vk):
    """Two triangles in one plane, one's corner on the other's edge up to rounding: inside
    the plane only exact orientations can tell whether they touch."""
    rng = np.random.default_rng(17)
    met = missed = 0
    for _ in range(300):
        a = np.zeros((3, 3))
        a[:, :2] = rng.uniform(-1, 1, size=(3, 2))
        s = rng.uniform(0.1, 0.9)
        corner = a[0] + s * (a[1] - a[0])
        outward = corner - a[2]
        b = np.array([corner, corner + outward + rng.uniform(-0.2, 0.2, 3) * [1, 1, 0],
                      corner + 1.5 * outward + rng.uniform(-0.2, 0.2, 3) * [1, 1, 0]])
        if not area(a) or not area(b):
            continue
        expected = [(0, 1)] if triangles_meet(a, b) else []
        got = vk.find_self_intersections(np.concatenate([a, b]), [[0, 1, 2], [3, 4, 5]])
        assert [tuple(p) for p in got] == expected
        met += bool(expected)
        missed += not expected
    assert met > 20 and missed > 20


def test_shared_vertices_exclude_a_pair_and_shared_positions_do_not(vk):
    # Two triangles crossing through each other's middle; then the same two triangles with
    # a vertex in common, or with a vertex of each at the same place.
    crossing = np.array([[-1, -1, 0], [1, -1, 0], [0, 1, 0], [0, -0.5, -1], [0, -0.5, 1], [0.1, 2, 0]], float)
    assert vk.find_self_intersections(crossing, [[0, 1, 2], [3, 4, 5]]).tolist() == [[0, 1]]
    fan = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0.5, 0.5, -1], [0.2, 0.2, 1]], float)
    assert vk.find_self_intersections(fan, [[0, 1, 2], [0, 3, 4]]).tolist() == []
    twin = np.concatenate([fan, fan[:1]])
    assert vk.find_self_intersections(twin, [[0, 1, 2], [5, 3, 4]]).tolist() == [[0, 1]]


def test_a_folded_grid_reports_its_crossings_in_order(vk):
    """A 10 x 10 grid whose right half is folded back through the left half, against the
    reference, triangle pairs ascending."""
    n = 10
    grid = np.array([[i, j, 0.0] for i in range(n + 1) for j in range(n + 1)]) * 0.1
    folded = grid.copy()
    right = grid[:, 0] > 0.5
    folded[right, 0] = 1.0 - grid[right, 0] - 0.03
    folded[right, 2] = 0.02 * np.sin(7 * grid[right, 1]) + 0.1 * (grid[right, 0] - 0.5) * np.cos(9 * grid[right, 1])
    triangles = []
    for i in range(n):
        for j in range(n):
            a = i * (n + 1) + j
            triangles += [[a, a + n + 1, a + n + 2], [a, a + n + 2, a + 1]]
    got = vk.find_self_intersections(folded, triangles)
    expected = reference_self(folded, triangles)
    assert len(expected) > 10
    assert [tuple(p) for p in got] == expected


@pytest.mark.parametrize("positions, triangles, message", [
    (np.zeros((3, 2)), [[0, 1, 2]], "positions must have shape (N, 3)"),
    (np.zeros((3, 3)), [0, 1, 2], "triangles must have shape (M, 3)"),
    (np.zeros((3, 3)), [[0, 1, 3]], "triangle 0 names vertex 3, but there are 3 vertices"),
    (np.zeros((3, 3)), [[0, -1, 2]], "triangle 0 names vertex -1, but there are 3 vertices"),
    ([[0, 0, 0], [1, 0, np.inf], [0, 1, 0]], [[0, 1, 2]], "position of vertex 1 is not finite"),
])
def test_bad_input_is_refused_with_its_reason(vk, positions, triangles, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        vk.find_self_intersections(positions, triangles)
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        vk.find_collider_intersections(positions, triangles, [])


def test_empty_inputs_give_an_empty_list(vk):
    assert vk.find_self_intersections(np.zeros((0, 3)), np.zeros((0, 3), int)).shape == (0, 2)
    assert vk.find_collider_intersections(np.zeros((3, 3)), [[0, 1, 2]], []).shape == (0, 2)


# ---------------------------------------------------------------------------------------
# Colliders

def closest_distance(point, triangle):
    """Distance from a point to a triangle, over a fine barycentric sampling (within about
    1e-3 of the true distance for these triangles)."""
    a, b, c = triangle
    n = 100
    u, v = np.meshgrid(np.linspace(0, 1, n + 1), np.linspace(0, 1, n + 1))
    keep = u + v <= 1
    samples = a + u[keep, None] * (b - a) + v[keep, None] * (c - a)
    return np.min(np.linalg.norm(samples - point, axis=1))


def test_colliders_are_met_as_their_solids(vk):
    """One cloth triangle per case against a plane, a sphere, a capsule and a mesh, each
    collider's answer known by construction."""
    plane = vk.PlaneCollider([0, 0, 0.25], [0, 0, 2], 0.1)  # normalised to (0, 0, 1)
    small_sphere = vk.SphereCollider([5, 5, 5], 0.01, 0.1)
    capsule = vk.CapsuleCollider(0.005, [10, -1, 0.5], [10, 1, 0.5], 0.1)
    mesh = vk.MeshCollider([[20, 0, 1], [21, 0, 1], [20, 1, 1]], [[0, 1, 2]], 0.1)
    colliders = [plane, small_sphere, capsule, mesh]
    cases = [
        # A triangle above the plane, one touching it exactly, one dipping below it.
        ([[0, 0, 1], [1, 0, 1], [0, 1, 1]], []),
        ([[0, 0, 0.25], [1, 0, 1], [0, 1, 1]], [0]),
        ([[0, 0, 0.2500000000000001], [1, 0, 1], [0, 1, 0.2499999999999999]], [0]),
        # A large triangle through the small sphere's centre, far from its own vertices and
        # edges, and one passing it at twice its radius.
        ([[4, 4, 5], [7, 4, 5], [4, 7, 5]], [1]),
        ([[4, 4, 5.02], [7, 4, 5.02], [4, 7, 5.02]], []),
        # The thin capsule's axis passing between the vertices of a large triangle, then a
        # triangle beside the capsule within its radius but not touching its axis.
        ([[9, 0, 0.3], [11, 0, 0.3], [10, 0.5, 0.9]], [2]),
        ([[9, -0.2, 0.504], [11, -0.2, 0.504], [10, 0.3, 0.504]], [2]),
        ([[9, -0.2, 0.506], [11, -0.2, 0.506], [10, 0.3, 0.506]], []),
        # Through the mesh's triangle, then touching its edge from beside.
        ([[20.2, 0.2, 0.5], [20.3, 0.2, 1.5], [20.2, 0.4, 1.5]], [3]),
        ([[20.5, 0.5, 1], [22, 0.5, 1.5], [22, 0.8, 0.5]], [3]),
        ([[20.6, 0.6, 1], [22, 0.6, 1.5], [22, 0.8, 0.5]], []),
    ]
    for corners, expected in cases:
        got = vk.find_collider_intersections(np.array(corners, float), [[0, 1, 2]], colliders)
        assert got[:, 1].tolist() == expected, corners
        assert got[:, 0].tolist() == [0] * len(expected)


def test_collider_pairs_against_references_on_a_crumpled_sheet(vk):
    """A crumpled 12 x 12 sheet against a plane (exact reference), a sphere (distance
    reference, cases near the radius left out) and a mesh (exact reference)."""
    rng = np.random.default_rng(5)
    n = 12
    grid = np.array([[i / n, j / n, 0.0] for i in range(n + 1) for j in range(n + 1)])
    grid[:, 2] = rng.uniform(-0.08, 0.08, len(grid))
    triangles = []
    for i in range(n):
        for j in range(n):
            a = i * (n + 1) + j
            triangles += [[a, a + n + 1, a + n + 2], [a, a + n + 2, a + 1]]
    mesh_vertices = [[0.2, 0.2, -0.05], [0.8, 0.3, 0.05], [0.4, 0.9, 0.0], [0.5, 0.5, 0.3]]
    mesh_triangles = [[0, 1, 2], [0, 1, 3], [1, 2, 3], [2, 0, 3]]
    colliders = [vk.PlaneCollider([0, 0, -0.05], [0, 0, 1], 0.1), vk.SphereCollider([0.5, 0.5, 0.1], 0.15, 0.1),
                 vk.MeshCollider(mesh_vertices, mesh_triangles, 0.1)]
    got = {tuple(p) for p in vk.find_collider_intersections(grid, triangles, colliders)}
    mesh = np.array(mesh_vertices)
    unsure = set()
    expected = set()
    for t, corners in enumerate(triangles):
        p = grid[corners]
        if any(Fraction(float(z)) <= Fraction(-0.05) for z in p[:, 2]):
            expected.add((t, 0))
        d = closest_distance(np.array([0.5, 0.5, 0.1]), p)
        if abs(d - 0.15) < 2e-3:
            unsure.add((t, 1))
        elif d < 0.15:
            expected.add((t, 1))
        if any(triangles_meet(p, mesh[m]) for m in mesh_triangles):
            expected.add((t, 2))
    assert got - unsure == expected
    assert len(expected) > 30 and {c for _, c in expected} == {0, 1, 2}


def test_the_answer_is_the_same_on_any_number_of_threads(vk, tmp_path):
    script = textwrap.dedent("""
        import sys
        import numpy as np
        import _vornukit_core as vk
        rng = np.random.default_rng(2)
        centres = rng.uniform(0, 1, size=(3000, 1, 3))
        positions = (centres + rng.uniform(-0.03, 0.03, size=(3000, 3, 3))).reshape(-1, 3)
        triangles = np.arange(9000).reshape(3000, 3)
        pairs = vk.find_self_intersections(positions, triangles)
        hits = vk.find_collider_intersections(positions, triangles, [vk.SphereCollider([0.5, 0.5, 0.5], 0.3, 0.1)])
        sys.stdout.write(pairs.tobytes().hex() + " " + hits.tobytes().hex())
    """)
    outputs = set()
    for threads in (1, 2, 3):
        env = dict(os.environ, OMP_NUM_THREADS=str(threads))
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, check=True)
        outputs.add(result.stdout)
    assert len(outputs) == 1 and len(next(iter(outputs))) > 1000
