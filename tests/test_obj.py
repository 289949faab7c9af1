"""OBJ reading (through the parser, triangulated) and writing of one cloth."""
import numpy as np
import pytest

LOW_SPHERE = "data/meshes/sphere_low.obj"
DENSE_SPHERE = "data/meshes/sphere_dense.obj"


def write(tmp_path, text, name="mesh.obj"):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


@pytest.mark.parametrize("path, vertices, triangles", [(LOW_SPHERE, 162, 320), (DENSE_SPHERE, 2562, 5120)])
def test_shipped_meshes_load_as_closed_spheres(vk, path, vertices, triangles):
    ok, positions, indices = vk.OBJLoader.load(path)
    assert ok and len(positions) == vertices and len(indices) == 3 * triangles
    assert all(p.shape == (3,) and p.dtype == np.float64 for p in positions)
    assert 0 <= min(indices) and max(indices) < vertices
    np.testing.assert_allclose(np.linalg.norm(positions, axis=1), 0.5, atol=1e-6)
    # Closed: every edge is shared by exactly two triangles.
    edges = {}
    for t in np.reshape(indices, (-1, 3)):
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            edges[min(a, b), max(a, b)] = edges.get((min(a, b), max(a, b)), 0) + 1
    assert set(edges.values()) == {2}


def test_polygons_are_triangulated(vk, tmp_path):
    path = write(tmp_path, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nf 1 2 3 4\nf 2 5 3\n")
    ok, positions, indices = vk.OBJLoader.load(path)
    assert ok and len(positions) == 5
    quad, triangle = indices[:6], indices[6:]
    assert triangle == [1, 4, 2]
    halves = [set(quad[:3]), set(quad[3:])]
    assert halves[0] | halves[1] == {0, 1, 2, 3} and len(halves[0] & halves[1]) == 2
    corners = np.array(positions)[quad].reshape(2, 3, 3)
    areas = [np.linalg.norm(np.cross(c[1] - c[0], c[2] - c[0])) / 2 for c in corners]
    assert sum(areas) == pytest.approx(1.0)


def test_only_vertex_indices_are_kept_across_groups(vk, tmp_path):
    text = ("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\n"
            "o first\nf 1/1/1 2/1/1 3/1/1\n"
            "o second\nf -1//1 -3//1 -2//1\n")  # relative indices count back from the last vertex
    ok, positions, indices = vk.OBJLoader.load(write(tmp_path, text))
    assert ok and len(positions) == 4
    assert indices == [0, 1, 2, 3, 1, 2]


def test_coordinates_have_float_precision(vk, tmp_path):
    ok, positions, _ = vk.OBJLoader.load(write(tmp_path, "v 0.1 -2.5 1e-7\n"))
    assert ok
    np.testing.assert_array_equal(positions[0], np.array([0.1, -2.5, 1e-7], dtype=np.float32).astype(np.float64))


def test_vertices_without_faces(vk, tmp_path, capfd):
    ok, positions, indices = vk.OBJLoader.load(write(tmp_path, "v 1 2 3\nv 4 5 6\n"))
    assert ok and indices == []
    np.testing.assert_array_equal(positions, [[1, 2, 3], [4, 5, 6]])
    assert capfd.readouterr() == ("", "")


def test_parser_warnings_go_to_standard_output(vk, tmp_path, capfd):
    ok, _, indices = vk.OBJLoader.load(write(tmp_path, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"))
    out, err = capfd.readouterr()
    assert ok and indices == [0, 1, 8]  # reported as read; the mesh collider refuses it
    assert out.startswith("OBJ Warning: ") and err == ""


@pytest.mark.parametrize("text", [None, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n"])
def test_unreadable_file_gives_nothing(vk, tmp_path, capfd, text):
    path = str(tmp_path / "missing.obj") if text is None else write(tmp_path, text)
    assert vk.OBJLoader.load(path) == (False, [], [])
    out, err = capfd.readouterr()
    assert out == "" and err.startswith("OBJ Error: ")


def test_loader_has_no_constructor(vk):
    with pytest.raises(TypeError):
        vk.OBJLoader()


def mesh_cloth(vk, positions, indices, leading_particles=0):
    """A cloth built from the given mesh into a solver that already holds some particles."""
    solver = vk.Solver()
    for _ in range(leading_particles):
        solver.add_particle(vk.Particle([0, 0, 0]))
    cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 1e-8, 1e-7, 1e-5))
    vk.ClothMesh().build_from_mesh(positions, indices, cloth, solver, "")
    return cloth, solver


def test_export_writes_local_face_numbers_and_general_numbers(vk, tmp_path):
    positions = [[1e-7, 2.5, 1.23456789], [-3, 1e6, 123456], [0, -0.5, 0]]
    cloth, solver = mesh_cloth(vk, positions, [0, 1, 2], leading_particles=10)
    assert cloth.get_particle_indices() == [10, 11, 12]
    solver.move_particles([12], [[0, -0.5, 1234567]])  # beyond what a mesh may be built with
    target = tmp_path / "cloth.obj"
    vk.OBJExporter.export_obj(str(target), cloth, solver)
    assert target.read_text() == (
        "v 1e-07 2.5 1.23457\n"
        "v -3 1e+06 123456\n"
        "v 0 -0.5 1.23457e+06\n"
        "f 1 2 3\n"
    )


def test_export_round_trip(vk, tmp_path):
    ok, positions, indices = vk.OBJLoader.load(LOW_SPHERE)
    cloth, solver = mesh_cloth(vk, positions, indices, leading_particles=3)
    target = str(tmp_path / "round.obj")
    vk.OBJExporter().export_obj(target, cloth, solver)
    ok, again, again_indices = vk.OBJLoader.load(target)
    assert ok and again_indices == indices
    np.testing.assert_allclose(again, positions, rtol=1e-5, atol=1e-6)


def test_export_to_missing_directory_raises_naming_the_path(vk, tmp_path):
    # A cloth that was not written must not look as if it had been.
    cloth, solver = mesh_cloth(vk, [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])
    target = tmp_path / "no" / "such" / "dir.obj"
    with pytest.raises(RuntimeError, match=f"^Could not open file: {target}$"):
        vk.OBJExporter.export_obj(str(target), cloth, solver)
    assert not target.parent.exists()


def test_export_refuses_particles_the_solver_lacks(vk, tmp_path):
    cloth, _ = mesh_cloth(vk, [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2], leading_particles=5)
    target = tmp_path / "cloth.obj"
    target.write_text("kept")
    with pytest.raises(IndexError, match="cloth 'sheet' lists particle 5, but the solver has 0 particles"):
        vk.OBJExporter.export_obj(str(target), cloth, vk.Solver())
    assert target.read_text() == "kept"


def test_export_docstring(vk):
    assert "Exports a specific cloth instance to an OBJ file" in vk.OBJExporter.export_obj.__doc__


# --- texture coordinates and normals -----------------------------------------------------------

# Two quads side by side whose shared edge is a texture seam: vertices 2 and 5 carry one
# coordinate in the left quad and another in the right one.
SEAM = ("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
        "vt 0 0\nvt 0.5 0\nvt 0.5 1\nvt 0 1\nvt 0.6 0\nvt 1 0\nvt 1 1\nvt 0.6 1\n"
        "f 1/1 2/2 3/3 4/4\nf 2/5 5/6 6/7 3/8\n")


def test_arrays_carry_each_corners_texture_coordinate(vk, tmp_path):
    ok, positions, triangles, uvs, uv_indices = vk.OBJLoader.load_arrays(write(tmp_path, SEAM))
    assert ok
    assert (positions.dtype, positions.shape) == (np.float64, (6, 3))
    assert (triangles.dtype, triangles.shape, uv_indices.dtype, uv_indices.shape) == (
        np.int32, (4, 3), np.int32, (4, 3))
    _, listed_positions, listed_indices = vk.OBJLoader.load(write(tmp_path, SEAM))
    np.testing.assert_array_equal(positions, listed_positions)
    assert triangles.ravel().tolist() == listed_indices
    assert uvs.shape == (8, 2)
    # Each corner's coordinate is the one its face gave its vertex: vertex 1 (x = 1) has u 0.5
    # in the left quad and 0.6 in the right one.
    corner_u = uvs[uv_indices][..., 0]
    corner_x = positions[triangles][..., 0]
    left = corner_x.max(axis=1) <= 1
    np.testing.assert_allclose(corner_u[left], corner_x[left] / 2, atol=1e-7)
    np.testing.assert_allclose(corner_u[~left], 0.6 + 0.4 * (corner_x[~left] - 1), atol=1e-7)


@pytest.mark.parametrize("faces, warning", [
    ("f 1 2 3\n", False),                    # no coordinates at all
    ("f 1/1 2 3/1\n", True),                 # some corners without one
    ("f 1/1 2/5 3/1\n", True),               # one past the last "vt" (the parser warns too)
])
def test_a_layout_that_misses_corners_is_dropped(vk, tmp_path, capfd, faces, warning):
    text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n" + faces
    ok, positions, triangles, uvs, uv_indices = vk.OBJLoader.load_arrays(write(tmp_path, text))
    assert ok and triangles.tolist() == [[0, 1, 2]] and len(positions) == 3
    assert uvs.shape == (0, 2) and uv_indices.shape == (0, 3)
    assert ("texture coordinates ignored: 1 of 3 face corners" in capfd.readouterr().out) == warning


def test_a_missing_file_gives_empty_arrays(vk, tmp_path, capfd):
    ok, *arrays = vk.OBJLoader.load_arrays(str(tmp_path / "missing.obj"))
    assert not ok and [a.shape for a in arrays] == [(0, 3), (0, 3), (0, 2), (0, 3)]


def flat_grid(vk, rows=3, cols=4):
    solver, cloth = vk.Solver(), vk.Cloth("grid", vk.ClothMaterial(0.1, 1e-8, 1e-7, 1e-5))
    vk.ClothMesh().init_grid(rows, cols, 0.5, cloth, solver)
    return cloth, solver


def test_a_textured_cloth_is_written_with_coordinates_and_normals(vk, tmp_path):
    cloth, solver = flat_grid(vk)
    target = tmp_path / "grid.obj"
    vk.OBJExporter.export_obj(str(target), cloth, solver)
    lines = target.read_text().splitlines()
    kinds = [line.split()[0] for line in lines]
    assert kinds == ["v"] * 12 + ["vt"] * 12 + ["vn"] * 12 + ["f"] * 12
    # The grid lies in z = 0 with its triangles counter-clockwise seen from +z: OBJ's front.
    assert set(lines[24:36]) == {"vn 0 0 1"}
    assert lines[36] == "f 1/1/1 2/2/2 6/6/6"
    ok, positions, triangles, uvs, uv_indices = vk.OBJLoader.load_arrays(str(target))
    assert ok
    np.testing.assert_allclose(positions, solver.get_positions(), atol=1e-6)
    np.testing.assert_array_equal(triangles, np.reshape(cloth.get_triangles(), (-1, 3)))
    np.testing.assert_allclose(uvs[uv_indices], cloth.get_uvs()[cloth.get_uv_indices()], atol=1e-6)


def test_normals_follow_the_current_shape(vk, tmp_path):
    cloth, solver = flat_grid(vk, 2, 2)
    positions = solver.get_positions()
    positions[3, 2] = 0.5  # lift one corner: the two triangles tilt apart
    solver.set_positions(positions)
    target = tmp_path / "bent.obj"
    vk.OBJExporter.export_obj(str(target), cloth, solver)
    normals = np.array([[float(x) for x in line.split()[1:]]
                        for line in target.read_text().splitlines() if line.startswith("vn ")])
    corners = positions[np.reshape(cloth.get_triangles(), (-1, 3))]
    faces = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    expected = np.zeros((4, 3))
    np.add.at(expected, np.reshape(cloth.get_triangles(), (-1, 3)), faces[:, None, :])
    expected /= np.linalg.norm(expected, axis=1, keepdims=True)
    np.testing.assert_allclose(normals, expected, atol=1e-5)


def test_a_seam_survives_a_scene_load_and_the_export(vk, tmp_path, write):
    mesh = tmp_path / "seam.obj"
    mesh.write_text(SEAM)
    scene = write({"type": "scene", "fabrics": [{"name": "seam", "type": "mesh", "path": str(mesh),
                                                 "material": {"density": 0.1, "compliance": {}}}]})
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(scene, solver, world)
    cloth = world.get_cloths()[0]
    _, _, _, uvs, uv_indices = vk.OBJLoader.load_arrays(str(mesh))
    np.testing.assert_array_equal(cloth.get_uvs(), uvs)
    np.testing.assert_array_equal(cloth.get_uv_indices(), uv_indices)
    target = tmp_path / "out.obj"
    vk.OBJExporter.export_obj(str(target), cloth, solver)
    _, _, _, again, again_indices = vk.OBJLoader.load_arrays(str(target))
    np.testing.assert_array_equal(again, uvs)
    np.testing.assert_array_equal(again_indices, uv_indices)
