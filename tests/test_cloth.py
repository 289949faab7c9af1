"""Cloth records, the cloth, and the grid and mesh builders as seen from Python."""
import math

import numpy as np
import pytest

SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]
TETRAHEDRON = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


def positions(solver):
    return np.array([p.get_position() for p in solver.get_particles()])


def masses(solver):
    return np.array([1.0 / p.get_inverse_mass() for p in solver.get_particles()])


@pytest.fixture
def material(vk):
    return vk.ClothMaterial(density=0.1, structural=1e-6, shear=1e-6, bending=0.01)


@pytest.fixture
def solver(vk):
    return vk.Solver()


@pytest.fixture
def cloth(vk, material):
    return vk.Cloth("fabric", material)


# --- records -------------------------------------------------------------------------


@pytest.mark.parametrize("kind", ["Triangle", "AeroFace"])
def test_face_records_hold_three_writable_indices(vk, kind):
    face = getattr(vk, kind)(a=1, b=2, c=3)
    assert (face.a, face.b, face.c) == (1, 2, 3)
    face.b = 7
    assert face.b == 7
    with pytest.raises(TypeError):
        getattr(vk, kind)(1.5, 2, 3)


def test_pin_mode_is_int_convertible_but_not_ordered(vk):
    mode = vk.PinMode
    assert list(mode.__members__) == ["TOP_CORNERS", "BY_HEIGHT", "NONE", "LEFT_EDGE", "RIGHT_EDGE", "INDICES",
                                      "GROUP"]
    assert [int(mode.NONE), int(mode.TOP_CORNERS), int(mode.BY_HEIGHT), int(mode.LEFT_EDGE),
            int(mode.RIGHT_EDGE), int(mode.INDICES), int(mode.GROUP)] == [0, 1, 2, 3, 4, 5, 6]
    assert mode.TOP_CORNERS == mode(1)
    assert mode.TOP_CORNERS == 1
    assert mode.BY_HEIGHT == 2
    assert mode.NONE != mode.BY_HEIGHT
    assert not hasattr(vk, "NONE") and not hasattr(vk, "TOP_CORNERS")
    for operation in (lambda: mode.NONE < mode.BY_HEIGHT, lambda: mode.NONE + 1,
                      lambda: mode.NONE | mode.BY_HEIGHT):
        with pytest.raises(TypeError):
            operation()


def test_pin_accessors_and_typed_mode(vk):
    pin = vk.Pin(mode=vk.PinMode.BY_HEIGHT, compliance=1e-4, threshold=0.3)
    assert (pin.get_pin_mode(), pin.get_compliance(), pin.get_threshold()) == (vk.PinMode.BY_HEIGHT, 1e-4, 0.3)
    pin.set_mode(pin_mode=vk.PinMode.TOP_CORNERS)
    pin.set_compliance(compliance=2.0)
    pin.set_threshold(threshold=0.5)
    assert (pin.get_pin_mode(), pin.get_compliance(), pin.get_threshold()) == (vk.PinMode.TOP_CORNERS, 2.0, 0.5)
    with pytest.raises(TypeError):
        vk.Pin(1, 0.0, 0.0)
    with pytest.raises(TypeError):
        pin.set_mode(2)


def test_material_constructor_keywords_and_properties(vk):
    material = vk.ClothMaterial(density=0.2, structural=1e-5, shear=2e-5, bending=0.5)
    assert (material.density, material.structural_compliance, material.shear_compliance,
            material.bending_compliance) == (0.2, 1e-5, 2e-5, 0.5)
    material.shear_compliance = 3.0
    assert material.shear_compliance == 3.0
    with pytest.raises(TypeError):
        vk.ClothMaterial()


# --- the cloth -----------------------------------------------------------------------


def test_new_cloth_is_empty_closed_and_unpinned(vk, cloth):
    assert cloth.get_name() == "fabric"
    assert cloth.get_particle_indices() == []
    assert cloth.get_triangles() == [] and cloth.get_triangles_native() == [] and cloth.get_aerofaces() == []
    assert cloth.is_closed()
    assert cloth.get_rest_volume() == math.inf
    pin = cloth.get_pin()
    assert (pin.get_pin_mode(), pin.get_compliance(), pin.get_threshold()) == (vk.PinMode.NONE, 0.0, 0.1)


def test_cloth_refuses_a_missing_material(vk, cloth):
    with pytest.raises(TypeError):
        vk.Cloth("x", None)
    with pytest.raises(TypeError):
        cloth.set_material(None)


def test_pin_is_copied_in_and_out(vk, cloth):
    copy = cloth.get_pin()
    copy.set_compliance(1.0)
    assert cloth.get_pin().get_compliance() == 0.0
    cloth.set_pin(copy)
    copy.set_threshold(9.0)
    assert cloth.get_pin().get_compliance() == 1.0
    assert cloth.get_pin().get_threshold() == 0.1


def test_material_is_shared_and_read_only_while_building(vk, cloth, material, solver):
    assert cloth.get_material() is material
    vk.ClothMesh().init_grid(2, 2, 0.1, cloth, solver)
    before = masses(solver)
    cloth.get_material().density = 50.0
    assert material.density == 50.0
    other = vk.ClothMaterial(1.0, 0.0, 0.0, 0.0)
    cloth.set_material(other)
    assert cloth.get_material() is other
    np.testing.assert_array_equal(masses(solver), before)
    cloth.set_rest_volume(rest_volume=2.5)
    assert cloth.get_rest_volume() == 2.5


@pytest.mark.parametrize(
    "indices, closed",
    [
        ([0, 1, 2], False),
        ([0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3], True),  # tetrahedron
        ([0, 1, 2, 0, 2, 3], False),  # two triangles sharing one edge
        ([0, 1, 2, 1, 0, 3, 0, 1, 3], False),  # an edge in three triangles
    ],
)
def test_is_closed(vk, cloth, solver, indices, closed):
    vk.ClothMesh().build_from_mesh(TETRAHEDRON, indices, cloth, solver, "t.obj")
    assert cloth.is_closed() is closed


def test_triangles_flattened_and_native(vk, cloth, solver):
    vk.ClothMesh().build_from_mesh(SQUARE, [0, 1, 2, 2, 1, 3], cloth, solver, "sq.obj")
    assert cloth.get_triangles() == [0, 1, 2, 2, 1, 3]
    native = cloth.get_triangles_native()
    assert [(t.a, t.b, t.c) for t in native] == [(0, 1, 2), (2, 1, 3)]
    native[0].a = 9
    assert cloth.get_triangles()[0] == 0
    assert [(f.a, f.b, f.c) for f in cloth.get_aerofaces()] == [(0, 1, 2), (2, 1, 3)]


def test_particle_id_outside_the_grid_is_an_index_error(vk, cloth, solver):
    with pytest.raises(IndexError):
        cloth.get_particle_id(0, 0)  # no grid yet
    vk.ClothMesh().init_grid(3, 4, 0.1, cloth, solver)
    assert cloth.get_particle_id(2, 3) == 11
    for row, col in [(-1, 0), (0, -1), (3, 0), (0, 4), (1, -1)]:
        with pytest.raises(IndexError, match="outside"):
            cloth.get_particle_id(row, col)


# --- grid builder --------------------------------------------------------------------


def test_grid_two_by_two(vk, cloth, solver):
    vk.ClothMesh().init_grid(2, 2, 0.1, cloth, solver)
    np.testing.assert_allclose(positions(solver), [[0, 0, 0], [0.1, 0, 0], [0, 0.1, 0], [0.1, 0.1, 0]])
    assert cloth.get_particle_indices() == [0, 1, 2, 3]
    assert [cloth.get_particle_id(r, c) for r in range(2) for c in range(2)] == [0, 1, 2, 3]
    assert cloth.get_triangles() == [0, 1, 3, 0, 3, 2]
    assert len(cloth.get_aerofaces()) == 2
    # Each triangle adds its minimum share 0.001; the diagonal corners belong to both.
    np.testing.assert_allclose(masses(solver), [1.002, 1.001, 1.001, 1.002], rtol=0, atol=1e-12)
    assert not cloth.is_closed()


def test_grid_single_row_has_no_triangles_and_unit_masses(vk, cloth, solver):
    vk.ClothMesh().init_grid(1, 5, 0.2, cloth, solver)
    np.testing.assert_allclose(positions(solver)[:, 0], [0.0, 0.2, 0.4, 0.6, 0.8])
    assert cloth.get_triangles() == []
    assert [p.get_inverse_mass() for p in solver.get_particles()] == [1.0] * 5


@pytest.mark.parametrize("rows, cols", [(0, 3), (3, 0), (-2, 4)])
def test_grid_without_rows_or_columns_is_empty(vk, cloth, solver, rows, cols):
    vk.ClothMesh().init_grid(rows, cols, 0.1, cloth, solver)
    assert solver.get_particles() == [] and cloth.get_particle_indices() == []


def test_grid_counts_and_masses_of_a_larger_grid(vk, cloth, solver, material):
    material.density = 30.0
    vk.ClothMesh().init_grid(3, 4, 0.5, cloth, solver)
    assert len(solver.get_particles()) == 12
    assert len(cloth.get_triangles_native()) == 2 * 2 * 3
    # Share per triangle: (0.125 * 30) / 3 = 1.25; an inner particle touches 6 triangles.
    share = 0.125 * 30.0 / 3.0
    corner_counts = np.bincount(cloth.get_triangles(), minlength=12)
    np.testing.assert_allclose(masses(solver), 1.0 + share * corner_counts, rtol=1e-12)
    assert corner_counts[cloth.get_particle_id(1, 1)] == 6


def test_grid_is_rotated_then_translated(vk, cloth, solver):
    quarter_turn_z = [0.0, 0.0, 0.7071068, 0.7071068]
    vk.ClothMesh().init_grid(2, 2, 0.5, cloth, solver, translation=[1.0, 2.0, 3.0], rotation=quarter_turn_z)
    np.testing.assert_allclose(positions(solver)[cloth.get_particle_id(0, 1)], [1.0, 2.5, 3.0], atol=1e-6)
    np.testing.assert_allclose(positions(solver)[cloth.get_particle_id(1, 0)], [0.5, 2.0, 3.0], atol=1e-6)


def test_rotation_is_applied_unnormalised(vk, cloth, solver):
    # Without a vector part t = 0, so any w leaves the point where it is.
    vk.ClothMesh().init_grid(1, 2, 1.0, cloth, solver, rotation=[0.0, 0.0, 0.0, 2.0])
    np.testing.assert_allclose(positions(solver)[1], [1.0, 0.0, 0.0])
    solver.clear()
    # A non-unit quaternion about z stretches as well as turns: u + w t + v x t.
    vk.ClothMesh().init_grid(1, 2, 1.0, cloth, solver, rotation=[0.0, 0.0, 1.0, 1.0])
    np.testing.assert_allclose(positions(solver)[1], [-1.0, 2.0, 0.0])


def test_rebuilding_refills_the_cloth_and_keeps_old_particles(vk, cloth, solver):
    mesh = vk.ClothMesh()
    mesh.init_grid(2, 2, 0.1, cloth, solver)
    mesh.init_grid(2, 3, 0.1, cloth, solver)
    assert len(solver.get_particles()) == 4 + 6
    assert cloth.get_particle_indices() == list(range(4, 10))
    assert min(cloth.get_triangles()) == 4
    assert len(cloth.get_aerofaces()) == 4


def test_built_grid_rests_in_its_built_pose(vk, cloth, solver):
    """Rest lengths come from the placed particles: a turned, shifted grid does not move."""
    vk.ClothMesh().init_grid(4, 4, 0.1, cloth, solver, translation=[0, 1, 0],
                             rotation=[0.3826834, 0.0, 0.0, 0.9238795])
    start = positions(solver)
    for _ in range(5):
        solver.update(vk.World(), 1.0 / 60.0)
    np.testing.assert_allclose(positions(solver), start, atol=1e-9)


def test_stretched_grid_returns_to_its_rest_lengths(vk, cloth, solver):
    vk.ClothMesh().init_grid(4, 4, 0.1, cloth, solver)
    stretched = positions(solver) * 1.3
    solver.set_positions(stretched)
    for _ in range(120):
        solver.update(vk.World(), 1.0 / 60.0)
    x = positions(solver)
    row_edge = np.linalg.norm(x[cloth.get_particle_id(1, 1)] - x[cloth.get_particle_id(1, 2)])
    col_edge = np.linalg.norm(x[cloth.get_particle_id(1, 1)] - x[cloth.get_particle_id(2, 1)])
    assert row_edge == pytest.approx(0.1, abs=2e-3)
    assert col_edge == pytest.approx(0.1, abs=2e-3)


@pytest.mark.parametrize("physical", [False, True])
@pytest.mark.parametrize("rows, cols", [(3, 4), (1, 3), (4, 1)])
def test_grid_texture_runs_u_along_columns_and_v_along_rows(vk, cloth, solver, physical, rows, cols):
    if physical:
        cloth.set_material(vk.ClothMaterial.physical(0.1, 100.0, 10.0, 1e-5))
    solver.add_particle(vk.Particle([0.0, 0.0, 0.0]))  # the cloth's particles do not start at 0
    vk.ClothMesh().init_grid(rows, cols, 0.1, cloth, solver)
    uvs, corners = cloth.get_uvs(), cloth.get_uv_indices()
    assert uvs.dtype == np.float64 and uvs.shape == (rows * cols, 2)
    assert corners.dtype == np.int32 and corners.shape == (len(cloth.get_triangles()) // 3, 3)
    for row in range(rows):
        for col in range(cols):
            local = cloth.get_particle_id(row, col) - 1
            assert tuple(uvs[local]) == (col / (cols - 1) if cols > 1 else 0.0, row / (rows - 1) if rows > 1 else 0.0)
    # Every corner names its own particle's coordinate.
    np.testing.assert_array_equal(corners, np.reshape(cloth.get_triangles(), (-1, 3)) - 1)


def test_texture_coordinates_set_by_hand(vk, cloth, solver):
    vk.ClothMesh().build_from_mesh(SQUARE, [0, 1, 2, 0, 2, 3], cloth, solver, "square.obj")
    assert cloth.get_uvs().shape == (0, 2) and cloth.get_uv_indices().shape == (0, 3)
    uvs = [[0, 0], [1, 0], [1, 1], [0, 1], [0.5, 0.5]]
    cloth.set_uvs(uvs, [[0, 1, 2], [4, 2, 3]])
    np.testing.assert_array_equal(cloth.get_uvs(), uvs)
    assert cloth.get_uv_indices().tolist() == [[0, 1, 2], [4, 2, 3]]
    vk.ClothMesh().build_from_mesh(SQUARE, [0, 1, 2], cloth, solver, "again.obj")
    assert cloth.get_uvs().shape == (0, 2)  # a new build has none of the old ones


@pytest.mark.parametrize("uvs, uv_indices, message", [
    ([[0, 0], [1, 1]], [[0, 1, 1]], r"uv_indices must have shape \(2, 3\)"),
    ([0, 0, 1, 1], [[0, 1, 1], [0, 1, 1]], r"uvs must have shape \(N, 2\)"),
    ([[0, 0, 0]], [[0, 0, 0], [0, 0, 0]], r"uvs must have shape \(N, 2\)"),
    ([[0, 0], [1, 1]], [[0, 1, 2], [0, 1, 1]], r"texture coordinate index 2 \(corner 2\) is out of range for 2"),
    ([[0, 0], [1, 1]], [[0, 1, -1], [0, 1, 1]], r"texture coordinate index -1 \(corner 2\)"),
    ([[0, 0], [1, 1]], [[0, 1, 2**40], [0, 1, 1]], r"texture coordinate index 1099511627776 \(corner 2\)"),
])
def test_texture_coordinates_that_do_not_fit_are_refused(vk, cloth, solver, uvs, uv_indices, message):
    vk.ClothMesh().init_grid(2, 2, 0.1, cloth, solver)
    before = cloth.get_uvs()
    with pytest.raises(ValueError, match=message):
        cloth.set_uvs(uvs, uv_indices)
    np.testing.assert_array_equal(cloth.get_uvs(), before)


# --- mesh builder --------------------------------------------------------------------


def test_mesh_unit_square(vk, cloth, solver):
    vk.ClothMesh().build_from_mesh(SQUARE, [0, 1, 2, 0, 2, 3], cloth, solver, "square.obj")
    np.testing.assert_allclose(positions(solver), SQUARE)
    assert cloth.get_particle_indices() == [0, 1, 2, 3]
    assert cloth.get_triangles() == [0, 1, 2, 0, 2, 3]
    share = 0.5 * 0.1 / 3.0
    np.testing.assert_allclose(masses(solver), [1 + 2 * share, 1 + share, 1 + 2 * share, 1 + share], rtol=1e-12)
    with pytest.raises(IndexError):
        cloth.get_particle_id(0, 0)  # a mesh cloth has no grid


def test_mesh_placement_and_trailing_indices(vk, cloth, solver):
    half_turn_x = [1.0, 0.0, 0.0, 0.0]
    vk.ClothMesh().build_from_mesh(SQUARE, [0, 1, 2, 99], cloth, solver, "m.obj",
                                   translation=[0.0, 0.0, 5.0], rotation=half_turn_x)
    assert cloth.get_triangles() == [0, 1, 2]  # the lone fourth index is ignored
    np.testing.assert_allclose(positions(solver)[2], [1.0, -1.0, 5.0], atol=1e-12)
    assert masses(solver)[3] == 1.0  # in no triangle


def test_mesh_indices_are_offset_into_the_solver(vk, cloth, solver):
    solver.add_particle(vk.Particle([9.0, 9.0, 9.0]))
    vk.ClothMesh().build_from_mesh(SQUARE, [0, 1, 2, 0, 2, 3], cloth, solver, "m.obj")
    assert cloth.get_particle_indices() == [1, 2, 3, 4]
    assert cloth.get_triangles() == [1, 2, 3, 1, 3, 4]


@pytest.mark.parametrize("bad", [4, -1, 2**31 - 1])
def test_mesh_with_a_bad_index_builds_nothing(vk, cloth, solver, bad):
    mesh = vk.ClothMesh()
    mesh.build_from_mesh(SQUARE, [0, 1, 2], cloth, solver, "first.obj")
    with pytest.raises(IndexError, match=f"mesh index {bad} "):
        mesh.build_from_mesh(SQUARE, [0, 1, 2, 0, 2, bad], cloth, solver, "second.obj")
    assert len(solver.get_particles()) == 4
    assert cloth.get_particle_indices() == [0, 1, 2, 3]
    assert cloth.get_triangles() == [0, 1, 2]


def test_degenerate_triangle_gets_no_hinge(vk, cloth, solver):
    """A triangle that repeats a vertex has no wing; the build carries on without a hinge."""
    vk.ClothMesh().build_from_mesh(SQUARE, [0, 0, 1], cloth, solver, "d.obj")
    assert cloth.get_triangles() == [0, 0, 1]
    np.testing.assert_allclose(masses(solver), [1.002, 1.001, 1.0, 1.0], atol=1e-12)


def fold_angle(x, lo, hi, m, o):
    e = x[hi] - x[lo]
    a = np.cross(e, x[m] - x[lo])
    b = np.cross(x[o] - x[lo], e)
    return math.acos(np.clip(a @ b / (np.linalg.norm(a) * np.linalg.norm(b)), -1, 1))


@pytest.mark.parametrize("rest", [0.0, math.pi / 2])
def test_mesh_hinge_keeps_its_built_fold(vk, solver, rest):
    """A mesh hinge rests at the fold it was built with; a disturbed wing swings back."""
    stiff = vk.ClothMaterial(density=0.1, structural=0.0, shear=0.0, bending=0.0)
    cloth = vk.Cloth("hinge", stiff)
    wing = [0.0, -1.0, 0.0] if rest == 0.0 else [0.0, 0.0, 1.0]
    vk.ClothMesh().build_from_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0], wing], [0, 1, 2, 1, 0, 3],
                                   cloth, solver, "hinge.obj")
    x = positions(solver)
    assert fold_angle(x, 0, 1, 2, 3) == pytest.approx(rest, abs=1e-12)
    x[3] = [0.0, -0.6, 0.8] if rest == 0.0 else [0.0, 0.6, 0.8]  # same wing length, other angle
    solver.set_positions(x)
    world = vk.World()
    world.set_thickness(1e-3)
    for _ in range(200):
        solver.update(world, 1.0 / 60.0)
    assert fold_angle(positions(solver), 0, 1, 2, 3) == pytest.approx(rest, abs=0.05)


def test_hanging_grid_stays_below_its_pins(vk, cloth, solver):
    """A horizontal 10 x 10 grid pinned at two corners falls and hangs under gravity."""
    quarter_turn_x = [0.7071068, 0.0, 0.0, 0.7071068]  # rows run along +z
    vk.ClothMesh().init_grid(10, 10, 0.1, cloth, solver, translation=[0, 1, 0], rotation=quarter_turn_x)
    world = vk.World()
    world.add_cloth(cloth)
    world.add_force(vk.GravityForce([0.0, -9.81, 0.0]))
    pinned = [cloth.get_particle_id(9, 0), cloth.get_particle_id(9, 9)]
    for index in pinned:
        solver.add_pin(index, solver.get_particles()[index].get_position())
    for _ in range(300):
        solver.update(world, 1.0 / 60.0)
    x = positions(solver)
    assert np.isfinite(x).all()
    pin_height = 1.0
    np.testing.assert_allclose(x[pinned, 1], pin_height, atol=1e-3)
    assert (x[:, 1] <= pin_height + 1e-3).all()
    assert x[:, 1].min() < pin_height - 0.8  # the free edge has swung down
    assert np.abs(x[:, 1] - x[:, 1].mean()).max() > 0  # not collapsed to a point
