"""Alembic export, checked with a real reader (the PyAlembic bindings, imported as alembic3d):
the object hierarchy, sample counts and times, float32 positions, the face index translation,
re-opening and closing, refused frames, failures reported through the logger, the binding's
argument checks, and equality with the archive the reference library writes for the same
calls."""
import struct

import numpy as np
import pytest
from alembic3d import Abc, AbcCoreAbstract, AbcGeom
import imath

NEAR = Abc.ISampleSelector.TimeIndexType.kNearIndex

QUAD = np.array([[0.1, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [1.0, 1.0, 0.5]])
QUAD_FACES = [0, 1, 2, 2, 1, 3]
QUAD_UVS = np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [0.0, 1.0], [1.0, 0.0], [1.0, 1.0]])
MOVED = QUAD + [1.0, 0.0, 0.0]
FOLDED = QUAD * [1.0, 1.0, -2.0]


def grid(n):
    """An n x n grid of points and its triangles (global indices)."""
    xs, zs = np.meshgrid(np.arange(n, dtype=float), np.arange(n, dtype=float))
    points = np.stack([xs.ravel(), np.zeros(n * n), zs.ravel()], axis=1)
    faces = []
    for r in range(n - 1):
        for c in range(n - 1):
            a = r * n + c
            faces += [a, a + 1, a + n, a + 1, a + n + 1, a + n]
    return points, faces


def mesh_schema(path, name):
    top = Abc.IArchive(str(path)).getTop()
    obj = top.getChild(f"{name}_xform").getChild(f"{name}_mesh")
    return AbcGeom.IPolyMesh(obj, Abc.WrapExistingFlag.kWrapExisting).getSchema()


def sample(schema, index):
    return schema.getValue(Abc.ISampleSelector(index / 60.0, NEAR))


def positions(schema, index):
    return np.asarray(sample(schema, index).getPositions())


def face_indices(schema):
    return list(np.asarray(schema.getFaceIndicesProperty().getValue()))


def face_counts(schema):
    return list(np.asarray(schema.getFaceCountsProperty().getValue()))


def num_samples(path, name):
    return mesh_schema(path, name).getNumSamples()


@pytest.fixture
def exporter(vk):
    return vk.AlembicExporter()


def open_quad(exporter, path, positions=QUAD):
    assert exporter.open(str(path), ["cloth"], positions, [QUAD_FACES], [[0, 1, 2, 3]])


def test_one_cloth_gives_transform_and_mesh_with_a_sample_per_frame(exporter, tmp_path):
    path = tmp_path / "one.abc"
    open_quad(exporter, path)
    frames = [QUAD + k for k in (1, 2, 3)]
    for k, frame in enumerate(frames):
        exporter.write_frame(frame, 100.0 * k)  # the passed time is not used
    exporter.close()

    top = Abc.IArchive(str(path)).getTop()
    assert [top.getChild(i).getFullName() for i in range(top.getNumChildren())] == ["/cloth_xform"]
    xform = top.getChild("cloth_xform")
    assert AbcGeom.IXform.matches(xform.getHeader())
    xform_schema = AbcGeom.IXform(xform, Abc.WrapExistingFlag.kWrapExisting).getSchema()
    assert xform_schema.getNumSamples() == 0
    mesh = xform.getChild("cloth_mesh")
    assert mesh.getFullName() == "/cloth_xform/cloth_mesh"
    assert AbcGeom.IPolyMesh.matches(mesh.getHeader())

    schema = mesh_schema(path, "cloth")
    assert schema.getNumSamples() == 4
    sampling = schema.getTimeSampling()
    assert [sampling.getSampleTime(i) for i in range(4)] == [0.0, 1 / 60, 2 / 60, 3 / 60]
    for index, expected in enumerate([QUAD] + frames):
        np.testing.assert_array_equal(positions(schema, index), expected.astype(np.float32))
        assert list(np.asarray(sample(schema, index).getFaceIndices())) == QUAD_FACES
    assert face_counts(schema) == [3, 3]
    bounds = sample(schema, 3).getSelfBounds()
    assert (bounds.min(), bounds.max()) == (imath.V3d(3, 3, 3), imath.V3d(4, 4, 3.5))


@pytest.mark.parametrize("frame_time", [1 / 24, 1 / 30, 0.001])
def test_the_frame_time_spaces_the_samples_of_archives_opened_after_it(exporter, tmp_path, frame_time):
    first, second = tmp_path / "first.abc", tmp_path / "second.abc"
    assert exporter.get_frame_time() == 1 / 60
    open_quad(exporter, first)
    exporter.set_frame_time(frame_time)  # the open archive keeps its sampling
    exporter.write_frame(QUAD + 1, 0.0)
    open_quad(exporter, second)
    exporter.write_frame(QUAD + 1, 0.0)
    exporter.write_frame(QUAD + 2, 0.0)
    exporter.close()
    for path, step, count in ((first, 1 / 60, 2), (second, frame_time, 3)):
        schema = mesh_schema(path, "cloth")
        sampling = schema.getTimeSampling()
        assert sampling.getTimeSamplingType().getTimePerCycle() == step
        assert [sampling.getSampleTime(i) for i in range(count)] == [i * step for i in range(count)]
        last = schema.getValue(Abc.ISampleSelector(requestedIndex=count - 1))
        np.testing.assert_array_equal(np.asarray(last.getPositions()), (QUAD + count - 1).astype(np.float32))


@pytest.mark.parametrize("frame_time", [0.0, -1 / 60, float("nan"), float("inf")])
def test_a_frame_time_that_is_no_step_is_refused(exporter, frame_time):
    with pytest.raises(ValueError, match="frame_time must be a finite number of seconds above 0, got"):
        exporter.set_frame_time(frame_time)
    assert exporter.get_frame_time() == 1 / 60


def test_positions_are_stored_as_the_nearest_float(exporter, tmp_path):
    path = tmp_path / "float.abc"
    exact = np.array([[0.1, 1e-9, 123456.789]])
    assert exporter.open(str(path), ["p"], exact, [[]], [[0]])
    exporter.close()
    stored = positions(mesh_schema(path, "p"), 0)
    assert stored.dtype == np.float32
    np.testing.assert_array_equal(stored, exact.astype(np.float32))


@pytest.mark.parametrize(
    "global_indices, particle_indices, faces, counts",
    [
        ([10, 11, 12], [12, 10, 11], [1, 2, 0], [3]),
        ([0, 1, 2, 2, 1, 3, 0], [0, 1, 2, 3], [0, 1, 2, 2, 1, 3, 0], [3, 3]),  # 7th has no face
        ([5, 6, 7], [5, 6, 5], [2, 1, 0], [3]),  # twice listed: the last vertex; unknown: 0
        ([-1, 99, 1], [0, 1], [0, 0, 1], [3]),  # outside the table: 0
        ([1, 0], [0, 1], [1, 0], []),
    ],
)
def test_face_indices_are_translated_to_local_vertices(
    exporter, tmp_path, global_indices, particle_indices, faces, counts
):
    path = tmp_path / "faces.abc"
    everything = np.arange(13 * 3, dtype=float).reshape(13, 3)
    assert exporter.open(str(path), ["m"], everything, [global_indices], [particle_indices])
    exporter.close()
    schema = mesh_schema(path, "m")
    assert face_indices(schema) == faces
    assert face_counts(schema) == counts
    np.testing.assert_array_equal(positions(schema, 0), everything[particle_indices])


def test_several_cloths_share_one_global_array(exporter, tmp_path):
    path = tmp_path / "several.abc"
    points = np.arange(7 * 3, dtype=float).reshape(7, 3)
    subsets = {"a": [0, 1, 2], "b": [6, 5, 4, 3], "c": []}
    assert exporter.open(
        str(path), list(subsets), points, [[0, 1, 2], [3, 4, 5, 6], []], list(subsets.values())
    )
    exporter.write_frame(points * 2, 0.0)
    exporter.close()

    top = Abc.IArchive(str(path)).getTop()
    assert [top.getChild(i).getName() for i in range(3)] == ["a_xform", "b_xform", "c_xform"]
    for name, subset in subsets.items():
        schema = mesh_schema(path, name)
        assert schema.getNumSamples() == 2
        np.testing.assert_array_equal(positions(schema, 1), (points * 2)[subset].reshape(-1, 3))
    assert face_indices(mesh_schema(path, "b")) == [3, 2, 1, 0]


def test_a_thousand_frames_of_a_64_by_64_cloth(exporter, tmp_path):
    path = tmp_path / "long.abc"
    points, faces = grid(64)
    everyone = list(range(len(points)))
    assert exporter.open(str(path), ["cloth"], points, [faces], [everyone])
    lift = np.array([0.0, 0.001, 0.0])
    for frame in range(1, 1001):
        exporter.write_frame(points + frame * lift, frame / 60)
    exporter.close()

    schema = mesh_schema(path, "cloth")
    assert schema.getNumSamples() == 1001
    assert schema.getTimeSampling().getSampleTime(1000) == pytest.approx(1000 / 60)
    for frame in (0, 1, 255, 256, 777, 1000):
        np.testing.assert_array_equal(
            positions(schema, frame), (points + frame * lift).astype(np.float32)
        )
    assert face_indices(schema) == faces
    assert len(face_counts(schema)) == 63 * 63 * 2


def test_a_still_cloth_stores_one_block_for_all_its_frames(exporter, tmp_path):
    path = tmp_path / "still.abc"
    open_quad(exporter, path)
    for _ in range(50):
        exporter.write_frame(QUAD, 0.0)
    exporter.close()
    schema = mesh_schema(path, "cloth")
    assert schema.getNumSamples() == 51
    assert schema.getPositionsProperty().isConstant()
    np.testing.assert_array_equal(positions(schema, 50), QUAD.astype(np.float32))
    assert path.stat().st_size < 2000


def frozen_flag(path):
    return path.read_bytes()[5]


def test_open_again_finishes_the_first_file(exporter, tmp_path):
    first, second = tmp_path / "first.abc", tmp_path / "second.abc"
    open_quad(exporter, first)
    exporter.write_frame(QUAD + 1, 0.0)
    open_quad(exporter, second, QUAD + 5)
    assert frozen_flag(first) == 0xFF
    exporter.write_frame(QUAD + 6, 0.0)
    exporter.write_frame(QUAD + 7, 0.0)
    exporter.close()
    assert num_samples(first, "cloth") == 2
    assert num_samples(second, "cloth") == 3
    np.testing.assert_array_equal(
        positions(mesh_schema(second, "cloth"), 0), (QUAD + 5).astype(np.float32)
    )


def test_open_again_on_the_same_path_starts_that_file_over(exporter, tmp_path):
    path = tmp_path / "same.abc"
    open_quad(exporter, path)
    for k in range(20):
        exporter.write_frame(QUAD + k, 0.0)
    open_quad(exporter, path, QUAD + 9)
    exporter.close()
    schema = mesh_schema(path, "cloth")
    assert schema.getNumSamples() == 1
    np.testing.assert_array_equal(positions(schema, 0), (QUAD + 9).astype(np.float32))


def test_close_is_final_and_repeatable(exporter, tmp_path):
    path = tmp_path / "closed.abc"
    exporter.write_frame(QUAD, 0.0)  # nothing open: nothing happens
    exporter.close()
    open_quad(exporter, path)
    exporter.write_frame(QUAD + 1, 0.0)
    exporter.close()
    size = path.stat().st_size
    exporter.write_frame(QUAD + 2, 0.0)
    exporter.close()
    assert path.stat().st_size == size
    assert frozen_flag(path) == 0xFF
    assert num_samples(path, "cloth") == 2


def test_dropping_the_exporter_finishes_the_file(vk, tmp_path):
    path = tmp_path / "dropped.abc"
    exporter = vk.AlembicExporter()
    open_quad(exporter, path)
    exporter.write_frame(QUAD + 1, 0.0)
    del exporter
    assert frozen_flag(path) == 0xFF
    assert num_samples(path, "cloth") == 2


ERROR_LINE = "[Vornu][ERROR] Alembic Exception: {}\n"  # standard output is no terminal: no colour


def test_open_on_an_unwritable_path_logs_the_folder_and_returns_false(exporter, tmp_path, capfd):
    """The line names the folder and the system's reason, what the user can act on, and not
    the file, whose name may be a hidden temporary one the host chose."""
    hidden = tmp_path / "missing" / ".animation.abc.4242-0f0f0f0f.partial.abc"
    for path, folder, reason in [(hidden, hidden.parent, "No such file or directory"),
                                 (tmp_path, tmp_path.parent, "Is a directory")]:
        assert exporter.open(str(path), ["cloth"], QUAD, [QUAD_FACES], [[0, 1, 2, 3]]) is False
        assert capfd.readouterr().out == ERROR_LINE.format(f"Could not create the archive in {folder}: {reason}")
    exporter.write_frame(QUAD, 0.0)
    exporter.close()


def test_a_failed_open_leaves_the_open_archive_writing(exporter, tmp_path, capfd):
    path = tmp_path / "kept.abc"
    open_quad(exporter, path)
    assert not exporter.open(str(tmp_path / "no" / "y.abc"), ["c"], QUAD, [[]], [[0]])
    exporter.write_frame(QUAD + 1, 0.0)
    exporter.close()
    assert num_samples(path, "cloth") == 2


def test_bad_names_are_logged_and_earlier_meshes_kept(exporter, tmp_path, capfd):
    path = tmp_path / "names.abc"
    assert not exporter.open(str(path), ["a", "a"], QUAD, [[], []], [[0], [1]])
    assert capfd.readouterr().out == ERROR_LINE.format("Already have an Object named: a_xform")
    exporter.write_frame(QUAD + 1, 0.0)
    exporter.close()
    assert num_samples(path, "a") == 2
    assert not exporter.open(str(path), ["x/y"], QUAD, [[]], [[0]])
    assert capfd.readouterr().out == ERROR_LINE.format("Object has illegal name: x/y_xform")


def test_open_refuses_particle_indices_outside_the_positions(exporter, tmp_path, capfd):
    path = tmp_path / "refused.abc"
    assert not exporter.open(str(path), ["c"], QUAD, [[]], [[0, 4]])
    assert capfd.readouterr().out == ERROR_LINE.format(
        "particle index 4 is out of range for 4 positions"
    )
    assert not path.exists()
    assert not exporter.open(str(path), ["c"], QUAD, [[]], [[-1]])
    assert "particle index -1 is out of range" in capfd.readouterr().out


def test_a_frame_with_too_few_positions_is_refused_whole(exporter, tmp_path):
    path = tmp_path / "short.abc"
    points = np.arange(6 * 3, dtype=float).reshape(6, 3)
    assert exporter.open(str(path), ["a", "b"], points, [[], []], [[0, 1], [2, 5]])
    exporter.write_frame(points + 1, 0.0)
    with pytest.raises(IndexError, match="particle index 5 is out of range for 5 positions"):
        exporter.write_frame(points[:5] + 2, 0.0)
    exporter.write_frame(points + 3, 0.0)
    exporter.close()
    for name, subset in (("a", [0, 1]), ("b", [2, 5])):
        schema = mesh_schema(path, name)
        assert schema.getNumSamples() == 3
        np.testing.assert_array_equal(positions(schema, 2), (points + 3)[subset])


# --- normals and texture coordinates ------------------------------------------------------------


def right_handed_normals(points, faces):
    """Area-weighted vertex normals of the triangles as given (b - a) x (c - a), unit length."""
    triangles = np.reshape(faces, (-1, 3))
    corners = points[triangles]
    areas = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    normals = np.zeros_like(points)
    np.add.at(normals, triangles, areas[:, None, :])
    lengths = np.linalg.norm(normals, axis=1, keepdims=True)
    return np.divide(normals, lengths, out=np.zeros_like(normals), where=lengths > 0)


def test_normals_face_the_side_readers_show_in_front(exporter, tmp_path):
    """The format's polygons face where their corners run clockwise, so the normals point
    against the right-handed normal of the triangles as passed; a vertex of no triangle has
    none."""
    path = tmp_path / "normals.abc"
    points, faces = grid(4)
    points = np.vstack([points, [[9.0, 9.0, 9.0]]])  # a vertex of no triangle
    everyone = [list(range(len(points)))]
    assert exporter.open(str(path), ["cloth"], points, [faces], everyone)
    bent = points.copy()
    bent[:, 1] = np.sin(bent[:, 0]) * np.cos(bent[:, 2])
    exporter.write_frame(bent, 0.0)
    exporter.close()
    schema = mesh_schema(path, "cloth")
    param = schema.getNormalsParam()
    assert param.getScope() == AbcGeom.GeometryScope.kVertexScope and not param.isIndexed()
    for index, shape in enumerate((points, bent)):
        stored = normals_of(schema, index)
        assert stored.dtype == np.float32
        np.testing.assert_allclose(stored, -right_handed_normals(shape, faces), atol=1e-6)
    # The flat grid in y = 0, its triangles a, a + 1, a + n seen from +y run clockwise.
    np.testing.assert_array_equal(normals_of(schema, 0)[:-1], [[0, 1, 0]] * 16)
    np.testing.assert_array_equal(normals_of(schema, 0)[-1], [0, 0, 0])


def test_texture_coordinates_are_read_as_the_meshs_uvs(exporter, tmp_path):
    path = tmp_path / "uvs.abc"
    assert exporter.open(str(path), ["a", "b"], np.vstack([QUAD, QUAD]), [QUAD_FACES, [4, 5, 6]],
                         [[0, 1, 2, 3], [4, 5, 6, 7]], [QUAD_UVS, None])
    exporter.write_frame(np.vstack([MOVED, QUAD]), 0.0)
    exporter.close()
    schema = mesh_schema(path, "a")
    param = schema.getUVsParam()
    assert param.valid() and param.getScope() == AbcGeom.GeometryScope.kFacevaryingScope
    assert schema.getUVsParam().getNumSamples() == 2 and param.isConstant()
    for index in range(2):
        selector = Abc.ISampleSelector(requestedIndex=index)
        np.testing.assert_array_equal(
            np.asarray(param.getExpandedValue(selector).getVals()), QUAD_UVS.astype(np.float32))
    assert not mesh_schema(path, "b").getUVsParam().valid()


@pytest.mark.parametrize("uvs, message", [
    ([QUAD_UVS], "uvs must have one entry per name (2), got 1"),
    ([QUAD_UVS[:5], None], r"uvs[0] must have shape (6, 2)"),
    ([QUAD_UVS, QUAD_UVS], r"uvs[1] must have shape (3, 2)"),
    ([QUAD_UVS.ravel(), None], r"uvs[0] must have shape (6, 2)"),
])
def test_texture_coordinates_must_give_one_pair_per_corner(exporter, tmp_path, uvs, message):
    path = tmp_path / "never.abc"
    with pytest.raises(ValueError) as raised:
        exporter.open(str(path), ["a", "b"], np.vstack([QUAD, QUAD]), [QUAD_FACES, [4, 5, 6, 7]],
                      [[0, 1, 2, 3], [4, 5, 6, 7]], uvs)
    assert str(raised.value) == message
    assert not path.exists()


# --- the binding's argument checks -----------------------------------------------------------

SAME_LENGTH = "names, global_indices_list, and particle_indices_list must have the same length"


@pytest.mark.parametrize(
    "names, positions, global_indices, particle_indices, error, message",
    [
        (["c"], QUAD, [], [], RuntimeError, SAME_LENGTH),
        (["c"], QUAD, [[]], [], RuntimeError, SAME_LENGTH),
        ([], QUAD, [[]], [[]], RuntimeError, SAME_LENGTH),
        (["c"], QUAD.ravel(), [[]], [[0]], ValueError,
         "array has incorrect number of dimensions: 1; expected 2"),
        (["c"], np.zeros((4, 4)), [[]], [[0]], RuntimeError,
         "global_positions must have shape (N, 3)"),
        (["c"], QUAD, [[0, 1, 2]], [[[0, 1]]], ValueError,
         "array has incorrect number of dimensions: 2; expected 1"),
        (["c"], QUAD, [[[0, 1, 2]]], [[0]], ValueError,
         "array has incorrect number of dimensions: 2; expected 1"),
        (["c"], QUAD, [7], [[0]], ValueError,
         "array has incorrect number of dimensions: 0; expected 1"),
    ],
)
def test_open_argument_checks(exporter, tmp_path, names, positions, global_indices,
                              particle_indices, error, message):
    path = tmp_path / "never.abc"
    with pytest.raises(error) as raised:
        exporter.open(str(path), names, positions, global_indices, particle_indices)
    assert str(raised.value) == message
    assert not path.exists()


def test_index_lists_must_be_lists(exporter, tmp_path):
    with pytest.raises(TypeError):
        exporter.open(str(tmp_path / "t.abc"), ["c"], QUAD, ([0],), [[0]])
    with pytest.raises(TypeError):
        exporter.open(str(tmp_path / "t.abc"), ["c"], QUAD, [[0]], ([0],))
    with pytest.raises(ValueError):  # NumPy's own conversion error passes through
        exporter.open(str(tmp_path / "t.abc"), ["c"], QUAD, [["x"]], [[0]])


def test_write_frame_argument_checks(exporter, tmp_path):
    path = tmp_path / "w.abc"
    triangle = QUAD[:3]
    assert exporter.open(str(path), ["c"], triangle, [[0, 1, 2]], [[0, 1, 2]])
    with pytest.raises(RuntimeError, match=r"^global_positions must have shape \(N, 3\)$"):
        exporter.write_frame(QUAD.T, 0.0)
    with pytest.raises(ValueError, match="incorrect number of dimensions: 3; expected 2"):
        exporter.write_frame(QUAD[None], 0.0)
    exporter.write_frame(triangle.T, 0.0)  # (3, 3) transposed is still (N, 3)
    exporter.close()
    schema = mesh_schema(path, "c")
    assert schema.getNumSamples() == 2
    np.testing.assert_array_equal(positions(schema, 1), triangle.T.astype(np.float32))


def test_positions_are_converted_and_read_through_their_strides(exporter, tmp_path):
    path = tmp_path / "layout.abc"
    as_ints = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 1]]
    assert exporter.open(str(path), ["c"], as_ints, [[0, 1, 2]], [[0, 1, 2, 3]])
    wide = np.zeros((4, 6))
    wide[:, ::2] = QUAD + 1
    exporter.write_frame(wide[:, ::2], 0.0)
    exporter.write_frame(np.asfortranarray(QUAD + 2), 0.0)
    exporter.write_frame((QUAD + 3).astype(np.float32), 0.0)
    exporter.close()
    schema = mesh_schema(path, "c")
    expected = [np.array(as_ints, dtype=float), QUAD + 1, QUAD + 2, QUAD + 3]
    for index, points in enumerate(expected):
        np.testing.assert_array_equal(positions(schema, index), points.astype(np.float32))


def test_an_empty_archive_is_valid(exporter, tmp_path):
    path = tmp_path / "empty.abc"
    assert exporter.open(str(path), [], np.zeros((0, 3)), [], [])
    exporter.write_frame(np.zeros((0, 3)), 0.0)
    exporter.close()
    assert Abc.IArchive(str(path)).getTop().getNumChildren() == 0


# --- equality with the reference library ------------------------------------------------------


def ogawa_tree(path):
    """The archive's group tree with every data block's bytes, offsets resolved away. The
    archive metadata (root child 3) names the writer and is left out."""
    data = path.read_bytes()
    assert data[:5] == b"Ogawa" and data[5] == 0xFF and data[6:8] == b"\x00\x01"

    def word(offset):
        return struct.unpack_from("<Q", data, offset)[0]

    def group(offset):
        children = []
        for i in range(word(offset) if offset else 0):
            entry = word(offset + 8 + 8 * i)
            if entry & (1 << 63):
                start = entry & ~(1 << 63)
                children.append(data[start + 8:start + 8 + word(start)] if start else b"")
            else:
                children.append(group(entry))
        return children

    root = group(word(8))
    del root[3]
    return root


def library_archive(path, cloths, frames, normals):
    """The same calls as the exporter makes, through the reference library; ``normals[i][k]``
    are cloth i's normals at sample k."""
    archive = Abc.OArchive(str(path))
    sampling = archive.addTimeSampling(AbcCoreAbstract.TimeSampling(1 / 60, 0.0))
    schemas = []
    for (name, points, faces, uvs), cloth_normals in zip(cloths, normals):
        xform = AbcGeom.OXform(archive.getTop(), name + "_xform", sampling)
        mesh = AbcGeom.OPolyMesh(xform, name + "_mesh", sampling)
        indices = imath.IntArray(len(faces))
        for i, f in enumerate(faces):
            indices[i] = f
        counts = imath.IntArray(len(faces) // 3)
        for i in range(len(counts)):
            counts[i] = 3
        first = AbcGeom.OPolyMeshSchemaSample(v3f(points), indices, counts)
        if uvs is not None:
            first.setUVs(AbcGeom.OV2fGeomParamSample(v2f(uvs), AbcGeom.GeometryScope.kFacevaryingScope))
        first.setNormals(normal_sample(cloth_normals[0]))
        mesh.getSchema().set(first)
        schemas.append((xform, mesh, cloth_normals))
    for k, frame in enumerate(frames, start=1):
        for (_, mesh, cloth_normals), points in zip(schemas, frame):
            next_sample = AbcGeom.OPolyMeshSchemaSample()
            next_sample.setPositions(v3f(points))
            next_sample.setNormals(normal_sample(cloth_normals[k]))
            mesh.getSchema().set(next_sample)


def v3f(points):
    array = imath.V3fArray(len(points))
    for i, p in enumerate(points):
        array[i] = imath.V3f(*map(float, p))
    return array


def v2f(uvs):
    array = imath.V2fArray(len(uvs))
    for i, uv in enumerate(uvs):
        array[i] = imath.V2f(*map(float, uv))
    return array


def normal_sample(normals):
    array = imath.V3fArray(len(normals))
    for i, n in enumerate(normals):
        array[i] = imath.V3f(*map(float, n))
    return AbcGeom.ON3fGeomParamSample(array, AbcGeom.GeometryScope.kVertexScope)


def normals_of(schema, index):
    selector = Abc.ISampleSelector(requestedIndex=index)
    return np.asarray(schema.getNormalsParam().getExpandedValue(selector).getVals())


def exported_archive(vk, path, cloths, frames):
    points = np.concatenate([np.reshape(p, (-1, 3)) for _, p, _, _ in cloths])
    starts = np.cumsum([0] + [len(p) for _, p, _, _ in cloths])
    exporter = vk.AlembicExporter()
    assert exporter.open(
        str(path), [name for name, _, _, _ in cloths], points,
        [[start + f for f in faces] for start, (_, _, faces, _) in zip(starts, cloths)],
        [list(range(start, start + len(p))) for start, (_, p, _, _) in zip(starts, cloths)],
        [uvs for _, _, _, uvs in cloths],
    )
    for frame in frames:
        exporter.write_frame(np.concatenate([np.reshape(p, (-1, 3)) for p in frame]), 0.0)
    exporter.close()


LIBRARY_CASES = {
    "open only": ([("cloth", QUAD, QUAD_FACES, None)], []),
    "still and moving frames": (
        [("cloth", QUAD, QUAD_FACES, None)], [[QUAD], [QUAD], [MOVED], [MOVED], [FOLDED], [QUAD]]
    ),
    "two cloths, one empty": (
        [("a", QUAD, QUAD_FACES, None), ("b", np.zeros((0, 3)), [], None)], [[MOVED, np.zeros((0, 3))]]
    ),
    "300 frames": ([("cloth", QUAD, QUAD_FACES, None)], [[QUAD + k] for k in range(300)]),
    "texture coordinates on one of two": (
        [("a", QUAD, QUAD_FACES, QUAD_UVS), ("b", QUAD, QUAD_FACES, None)],
        [[MOVED, QUAD], [FOLDED, MOVED]]
    ),
}


@pytest.mark.parametrize("case", list(LIBRARY_CASES))
def test_archive_equals_the_reference_librarys(vk, tmp_path, case):
    cloths, frames = LIBRARY_CASES[case]
    ours, theirs = tmp_path / "ours.abc", tmp_path / "theirs.abc"
    exported_archive(vk, ours, cloths, frames)
    # The library is handed the normals we computed (their values are checked on their own).
    normals = [[normals_of(mesh_schema(ours, name), k) for k in range(len(frames) + 1)]
               for name, _, _, _ in cloths]
    library_archive(theirs, cloths, frames, normals)
    assert ogawa_tree(ours) == ogawa_tree(theirs)
