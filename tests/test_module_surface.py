"""The whole Python surface of the module, class by class: bases, which classes can be
constructed, static functions, member order, the generated signature of every callable and a
docstring on every class, callable and attribute. A type named before its registration shows
its engine name (Vornu::...)."""
import inspect

import pytest

V3 = "numpy.ndarray[numpy.float64[3, 1]]"
V4 = "numpy.ndarray[numpy.float64[4, 1]]"
M = "_vornukit_core."

# Per class: Python base, then each public member in registration order with its signature
# after the name (instance methods without "self"), or None for a data attribute/property.
# "__init__" lists the constructor overloads; "static" marks static functions.
SURFACE = {
    "Triangle": (None, [
        ("__init__", ["a: int, b: int, c: int"]), ("a", None), ("b", None), ("c", None)]),
    "Pin": (None, [
        ("__init__", [f"mode: {M}PinMode, compliance: float, threshold: float"]),
        ("get_pin_mode", f") -> {M}PinMode"), ("get_compliance", ") -> float"),
        ("get_threshold", ") -> float"), ("set_mode", f", pin_mode: {M}PinMode) -> None"),
        ("set_compliance", ", compliance: float) -> None"),
        ("set_threshold", ", threshold: float) -> None"), ("get_indices", ") -> list[int]"),
        ("set_indices", ", indices: list[int]) -> None"), ("get_group", ") -> str"),
        ("set_group", ", group: str) -> None")]),
    "ClothMaterial": (None, [
        ("__init__", ["density: float, structural: float, shear: float, bending: float"]),
        ("density", None), ("structural_compliance", None), ("shear_compliance", None),
        ("bending_compliance", None),
        ("physical", ("static", "density: float, stretch_stiffness: float, shear_stiffness: float, "
                                f"bending_rigidity: float, damping: float = 0.0) -> {M}ClothMaterial")),
        ("model", None), ("stretch_stiffness", None), ("shear_stiffness", None), ("bending_rigidity", None),
        ("damping", None)]),
    "AeroFace": (None, [
        ("__init__", ["a: int, b: int, c: int"]), ("a", None), ("b", None), ("c", None)]),
    "FabricInfo": (None, [(name, None) for name in (
        "name", "type", "rows", "cols", "spacing", "source", "material", "pin_mode")]),
    "ColliderInfo": (None, [("name", None), ("type", None), ("summary", None)]),
    "SceneHeader": (None, [(name, None) for name in (
        "version", "name", "physics_preset", "fabrics", "colliders")]),
    "StateInfo": (None, [(name, None) for name in ("version", "frame", "timestamp", "particle_count")]),
    "Force": (None, []),
    "GravityForce": ("Force", [
        ("__init__", [f"gravity: {V3}"]), ("set_gravity", f", gravity: {V3}) -> None"),
        ("get_gravity", f") -> {V3}")]),
    "AerodynamicForce": ("Force", [
        ("__init__", [f"faces: list[{M}AeroFace], wind_velocity: {V3}, air_density: float"])]),
    "Particle": (None, [
        ("__init__", [f"initial_pos: {V3}"]), ("get_position", f") -> {V3}"),
        ("set_position", f", position: {V3}) -> None"), ("get_old_position", f") -> {V3}"),
        ("set_old_position", f", old_position: {V3}) -> None"), ("get_inverse_mass", ") -> float"),
        ("set_inverse_mass", ", inverse_mass: float) -> None"),
        ("get_velocity", f", arg0: float) -> {V3}"), ("add_force", f", force: {V3}) -> None"),
        ("integrate", ", dt: float) -> None")]),
    "Constraint": (None, [("reset_lambda", ") -> None")]),
    "DistanceConstraint": ("Constraint", [
        ("__init__", ["idA: int, idB: int, restLength: float, compliance: float"])]),
    "BendingConstraint": ("Constraint", [
        ("__init__", ["idA: int, idB: int, idC: int, idD: int, restAngle: float, compliance: float"])]),
    "AttachmentConstraint": ("Constraint", [
        ("__init__", [
            "particle_id: int, collider: Vornu::Collider, target_vertex_id: int, "
            "compliance: float = 0.0, rest_length: float = 0.0",
            f"particle_id: int, collider: Vornu::Collider, local_anchor: {V3}, "
            "compliance: float = 0.0, rest_length: float = 0.0"]),
        ("get_particle_id", ") -> int")]),
    "Collider": (None, [
        ("get_friction", ") -> float"), ("set_friction", ", friction: float) -> None"),
        ("get_name", ") -> str"), ("set_name", ", name: str) -> None"),
        ("get_position", f") -> {V3}"), ("get_rotation", f") -> {V4}")]),
    "PlaneCollider": ("Collider", [
        ("__init__", [f"origin: {V3}, normal: {V3}, friction: float"]),
        ("get_origin", f") -> {V3}"), ("get_normal", f") -> {V3}")]),
    "SphereCollider": ("Collider", [
        ("__init__", [f"center: {V3}, radius: float, friction: float"]),
        ("get_center", f") -> {V3}"), ("get_radius", ") -> float")]),
    "CapsuleCollider": ("Collider", [
        ("__init__", [f"radius: float, start: {V3}, end: {V3}, friction: float"]),
        ("get_start", f") -> {V3}"), ("get_end", f") -> {V3}"), ("get_radius", ") -> float")]),
    "MeshCollider": ("Collider", [
        ("__init__", [f"mesh_path: str, friction: float, scale: {V3} = array([1., 1., 1.])",
                      f"vertices: list[{V3}], triangles: list[Annotated[list[int], FixedSize(3)]], "
                      "friction: float"]),
        ("get_mesh_path", ") -> str"), ("get_world_vertices", f") -> list[{V3}]"),
        ("get_triangles", ") -> list[int]"), ("get_scale", f") -> {V3}")]),
    "SpatialHash": (None, [
        ("__init__", ["table_size: int, cell_size: float"]),
        ("build", f", particles: list[{M}Particle]) -> None"),
        ("query", f", particles: list[{M}Particle], pos: {V3}, radius: float, "
                  "out_neighbors: list[int]) -> None")]),
    "World": (None, [
        ("__init__", [""]), ("add_cloth", ", cloth: Vornu::Cloth) -> None"),
        ("add_collider", f", collider: {M}Collider) -> None"), ("add_force", f", force: {M}Force) -> None"),
        ("clear", ") -> None"),
        ("add_plane_collider", f", position: {V3}, normal: {V3}, friction: float, name: str) -> None"),
        ("add_sphere_collider", f", center: {V3}, radius: float, friction: float, name: str) -> None"),
        ("add_capsule_collider",
         f", start: {V3}, end: {V3}, radius: float, friction: float, name: str) -> None"),
        ("add_mesh_collider", ", path: str, friction: float, name: str) -> None"),
        ("set_gravity", f", gravity: {V3}) -> None"), ("set_wind", f", wind: {V3}) -> None"),
        ("set_air_density", ", density: float) -> None"),
        ("set_thickness", ", thickness: float) -> None"), ("get_thickness", ") -> float"),
        ("get_gravity", f") -> {V3}"), ("get_wind", f") -> {V3}"), ("get_air_density", ") -> float"),
        ("get_cloths", ") -> list[Vornu::Cloth]"), ("get_colliders", f") -> list[{M}Collider]"),
        ("move_collider", f", index: int, new_position: {V3}, new_rotation: {V4}) -> None")]),
    "Solver": (None, [
        ("__init__", [""]), ("update", f", world: {M}World, delta_time: float) -> None"),
        ("clear", ") -> None"), ("add_particle", f", particle: {M}Particle) -> int"),
        ("get_particles", f") -> list[{M}Particle]"),
        ("set_substeps", ", substeps: int) -> None"), ("set_iterations", ", iterations: int) -> None"),
        ("get_iterations", ") -> int"), ("get_substeps", ") -> int"), ("get_time", ") -> float"),
        ("get_frame", ") -> int"),
        ("add_distance_constraint", ", p1: int, p2: int, compliance: float) -> None"),
        ("add_bending_constraint",
         ", p1: int, p2: int, p3: int, p4: int, rest_angle: float, compliance: float) -> None"),
        ("add_volume_constraint",
         f", triangles: list[{M}Triangle], particles: list[{M}Particle], compliance: float) -> float"),
        ("add_pin", f", particle_id: int, target_position: {V3}, compliance: float = 0.0) -> None"),
        ("unpin", ", particle_id: int) -> None"),
        ("add_stitch", ", idA: int, idB: int, compliance: float = 0.0) -> None"),
        ("add_attachment", f", particle_id: int, collider: {M}Collider, target_vertex_id: int, "
                           "compliance: float = 0.0, rest_length: float = 0.0) -> None"),
        ("add_attachment_local", f", particle_id: int, collider: {M}Collider, local_anchor: {V3}, "
                                 "compliance: float = 0.0, rest_length: float = 0.0) -> None"),
        ("remove_attachment", ", particle_id: int) -> None"), ("soft_reset", ") -> None"),
        ("set_collision_compliance", ", compliance: float) -> None"),
        ("get_positions", ") -> numpy.ndarray[numpy.float64]"),
        ("set_positions", ", positions: numpy.ndarray[numpy.float64]) -> None"),
        ("get_old_positions", ") -> numpy.ndarray[numpy.float64]"),
        ("set_old_positions", ", old_positions: numpy.ndarray[numpy.float64]) -> None"),
        ("get_inverse_masses", ") -> numpy.ndarray[numpy.float64]"),
        ("set_inverse_masses", ", inverse_masses: numpy.ndarray[numpy.float64]) -> None"),
        ("move_particles",
         ", indices: numpy.ndarray[numpy.int64], positions: numpy.ndarray[numpy.float64]) -> None"),
        ("get_constraint_count", ") -> int"),
        ("get_velocities", ") -> numpy.ndarray[numpy.float64]"),
        ("set_velocities", ", velocities: numpy.ndarray[numpy.float64]) -> None"),
        ("get_velocity_step", ") -> float"), ("get_masses", ") -> numpy.ndarray[numpy.float64]"),
        ("set_method", ", name: str) -> None"), ("get_method", ") -> str"),
        ("method_names", ("static", ") -> list[str]")),
        ("get_stitches", ") -> list[tuple[int, int, float]]")]),
    "ClothMesh": (None, [
        ("__init__", [""]),
        ("init_grid", f", rows: int, cols: int, spacing: float, out_cloth: Vornu::Cloth, "
                      f"solver: {M}Solver, translation: {V3} = array([0., 0., 0.]), "
                      f"rotation: {V4} = array([0., 0., 0., 1.])) -> None"),
        ("build_from_mesh", f", positions: list[{V3}], indices: list[int], out_cloth: Vornu::Cloth, "
                            f"solver: {M}Solver, mesh_path: str, translation: {V3} = array([0., 0., 0.]), "
                            f"rotation: {V4} = array([0., 0., 0., 1.])) -> None")]),
    "Cloth": (None, [
        ("__init__", [f"name: str, material: {M}ClothMaterial"]), ("get_name", ") -> str"),
        ("get_particle_id", ", row: int, col: int) -> int"),
        ("get_material", f") -> {M}ClothMaterial"),
        ("set_material", f", material: {M}ClothMaterial) -> None"), ("is_closed", ") -> bool"),
        ("get_rest_volume", ") -> float"), ("get_pin", f") -> {M}Pin"),
        ("set_pin", f", pin: {M}Pin) -> None"), ("set_rest_volume", ", rest_volume: float) -> None"),
        ("get_particle_indices", ") -> list[int]"), ("get_aerofaces", f") -> list[{M}AeroFace]"),
        ("get_triangles", ") -> list[int]"), ("get_triangles_native", f") -> list[{M}Triangle]"),
        ("get_rows", ") -> int"), ("get_cols", ") -> int"),
        ("get_uvs", ") -> numpy.ndarray[numpy.float64]"),
        ("get_uv_indices", ") -> numpy.ndarray[numpy.int32]"),
        ("set_uvs", ", uvs: numpy.ndarray[numpy.float64], uv_indices: numpy.ndarray[numpy.int64]) -> None"),
        ("get_particle_indices_array", ") -> numpy.ndarray[numpy.int32]"),
        ("get_triangles_array", ") -> numpy.ndarray[numpy.int32]"),
        ("get_aerofaces_array", ") -> numpy.ndarray[numpy.int32]"),
        ("get_vertex_groups", ") -> dict[str, list[int]]"), ("get_scale", f") -> {V3}")]),
    "OBJLoader": (None, [
        ("load", ("static", f"path: str) -> tuple[bool, list[{V3}], list[int]]")),
        ("load_arrays", ("static", "path: str) -> tuple[bool, numpy.ndarray[numpy.float64], "
                                   "numpy.ndarray[numpy.int32], numpy.ndarray[numpy.float64], "
                                   "numpy.ndarray[numpy.int32]]")),
        ("load_groups", ("static", "path: str) -> tuple[bool, dict[str, list[int]]]"))]),
    "ConfigLoader": (None, [
        ("load_material", ("static", f"filepath: str, material: {M}ClothMaterial) -> None")),
        ("load_physics", ("static", f"filepath: str, solver: {M}Solver, world: {M}World) -> None")),
        ("save_material", ("static", f"filepath: str, material: {M}ClothMaterial, name: str) -> None")),
        ("save_physics",
         ("static", f"filepath: str, solver: {M}Solver, world: {M}World, name: str) -> None")),
        ("resolve_path", ("static", "path: str, referring_file: str) -> str")),
        ("resolve_material", ("static", "material: str, referring_file: str) -> str")),
        ("is_preset_name", ("static", "material: str) -> bool")),
        ("material_presets", ("static", "referring_file: str) -> list[str]"))]),
    "SceneLoader": (None, [
        ("load_scene", ("static", f"filepath: str, solver: {M}Solver, world: {M}World) -> None")),
        ("get_scene_header", ("static", f"filepath: str) -> {M}SceneHeader"))]),
    "SceneExporter": (None, [
        ("save_scene", ("static", f"filepath: str, name: str, solver: {M}Solver, world: {M}World) -> None"))]),
    "StateSerializer": (None, [
        ("load", ("static", f"path: str, solver: {M}Solver, world: {M}World) -> bool")),
        ("save", ("static", f"path: str, solver: {M}Solver, world: {M}World) -> bool")),
        ("get_state_info", ("static", f"path: str) -> {M}StateInfo"))]),
    "Logger": (None, [(level, ("static", "message: str) -> None")) for level in ("info", "warn", "error")]),
    "AlembicExporter": (None, [
        ("__init__", [""]),
        ("open", ", path: str, names: list[str], global_positions: numpy.ndarray[numpy.float64], "
                 "global_indices: list, particle_indices: list, uvs: Optional[list] = None) -> bool"),
        ("write_frame", ", global_positions: numpy.ndarray[numpy.float64], time: float) -> None"),
        ("close", ") -> None"), ("set_frame_time", ", frame_time: float) -> None"),
        ("get_frame_time", ") -> float")]),
    "OBJExporter": (None, [
        ("__init__", [""]),
        ("export_obj", ("static", f"filename: str, cloth: {M}Cloth, solver: {M}Solver) -> None"))]),
}


def members_of(cls):
    """Public members in registration order, led by "__init__" when the class has a constructor."""
    names = [name for name in vars(cls) if not name.startswith("_")]
    has_init = "Initialize self" not in cls.__init__.__doc__
    return ["__init__"] * has_init + names


def init_signatures(cls):
    """The constructor's overloads, as the argument texts after "self"."""
    doc = cls.__init__.__doc__
    lines = [line for line in doc.splitlines() if line.startswith(("__init__(self", "1. ", "2. "))]
    lines = [line.split(". ", 1)[1] if line[0].isdigit() else line for line in lines]
    prefix = f"__init__(self: {M}{cls.__name__}"
    assert all(line.startswith(prefix) and line.endswith(") -> None") for line in lines)
    return [line[len(prefix):-len(") -> None")].lstrip(", ") for line in lines]


def described(doc, signatures=1):
    """Whether each of a callable's signature lines is followed by a description."""
    blocks = [block.strip() for block in doc.split("\n\n") if block.strip()]
    if signatures > 1:  # "name(*args, **kwargs)" and "Overloaded function." first, then per overload
        blocks = blocks[1:]
    return len(blocks) == 2 * signatures and all(blocks[1::2])


# Module-level functions, registered after every class, with their signatures.
FUNCTIONS = {
    "find_self_intersections": "positions: numpy.ndarray[numpy.float64], triangles: numpy.ndarray[numpy.int64]) "
                               "-> numpy.ndarray[numpy.int64]",
    "find_collider_intersections": "positions: numpy.ndarray[numpy.float64], triangles: numpy.ndarray[numpy.int64], "
                                   f"colliders: list[{M}Collider]) -> numpy.ndarray[numpy.int64]",
}


def test_every_class_is_listed_in_registration_order(vk):
    names = [name for name in vars(vk) if not name.startswith("_") and name != "PinMode"]
    assert names == list(SURFACE) + list(FUNCTIONS)


@pytest.mark.parametrize("name", list(FUNCTIONS))
def test_module_function_signature(vk, name):
    doc = vk.__dict__[name].__doc__
    assert doc.startswith(f"{name}({FUNCTIONS[name]}\n\n") and described(doc)


@pytest.mark.parametrize("name", list(SURFACE))
def test_class_surface(vk, name):
    cls = getattr(vk, name)
    base, members = SURFACE[name]
    assert cls.__bases__[0].__name__ == (base or "pybind11_object")
    assert cls.__doc__
    expected_names = [member for member, _ in members]
    if "__init__" not in expected_names:
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()
    assert members_of(cls) == expected_names

    for member, form in members:
        raw = inspect.getattr_static(cls, member)
        if member == "__init__":
            assert init_signatures(cls) == form
            assert described(cls.__init__.__doc__, len(form))
        elif form is None:
            assert isinstance(raw, property) and raw.__doc__
        elif isinstance(form, tuple):
            assert isinstance(raw, staticmethod)
            first_line, _, rest = getattr(cls, member).__doc__.partition("\n")
            assert first_line == f"{member}({form[1]}"
            assert rest.strip()
        else:
            assert not isinstance(raw, staticmethod)
            doc = getattr(cls, member).__doc__
            assert doc.startswith(f"{member}(self: {M}{name}{form}\n\n") and described(doc)


def test_export_obj_keeps_its_own_first_line(vk):
    assert vk.OBJExporter.export_obj.__doc__.startswith(
        f"export_obj(filename: str, cloth: {M}Cloth, solver: {M}Solver) -> None\n\n"
        "Exports a specific cloth instance to an OBJ file\n")


def test_the_engines_scene_loader_says_what_it_leaves_to_the_host(vk):
    doc = " ".join(vk.SceneLoader.load_scene.__doc__.split())
    assert "adds neither gravity nor pins" in doc and "vornukit.load_scene" in doc


def test_static_functions_work_on_the_class_and_through_an_instance(vk, tmp_path):
    assert vk.OBJLoader.load(str(tmp_path / "missing.obj")) == (False, [], [])
    solver, cloth = vk.Solver(), vk.Cloth("c", vk.ClothMaterial(0.1, 0.0, 0.0, 0.0))
    vk.ClothMesh().init_grid(2, 2, 1.0, cloth, solver)
    vk.OBJExporter().export_obj(filename=str(tmp_path / "c.obj"), cloth=cloth, solver=solver)
    assert (tmp_path / "c.obj").exists()


def test_shared_objects_come_back_as_themselves_and_as_their_own_class(vk):
    world, solver = vk.World(), vk.Solver()
    cloth = vk.Cloth("c", vk.ClothMaterial(0.1, 0.0, 0.0, 0.0))
    world.add_cloth(cloth)
    world.add_plane_collider([0, 0, 0], [0, 1, 0], 0.1, "floor")
    world.add_sphere_collider([0, 0, 0], 1.0, 0.1, "ball")
    world.add_capsule_collider([0, 0, 0], [0, 1, 0], 0.1, 0.1, "pole")
    world.add_mesh_collider("data/meshes/sphere_low.obj", 0.1, "mesh")
    made = world.get_colliders()
    assert [type(c).__name__ for c in made] == ["PlaneCollider", "SphereCollider", "CapsuleCollider",
                                                "MeshCollider"]
    assert all(a is b for a, b in zip(made, world.get_colliders()))
    assert world.get_cloths()[0] is cloth and cloth.get_material() is cloth.get_material()

    # Engine-made objects too: a loaded cloth's material is the one the cloth uses.
    vk.SceneLoader.load_scene("data/scenes/flag_in_wind.json", solver, world)
    loaded = world.get_cloths()[1]
    loaded.get_material().density = 7.0
    assert loaded.get_material().density == 7.0


def test_unique_objects_cross_as_copies(vk):
    cloth = vk.Cloth("c", vk.ClothMaterial(0.1, 0.0, 0.0, 0.0))
    pin = vk.Pin(vk.PinMode.BY_HEIGHT, 0.0, 0.5)
    cloth.set_pin(pin)
    pin.set_threshold(9.0)
    assert cloth.get_pin().get_threshold() == 0.5
    assert cloth.get_pin() is not cloth.get_pin()
    solver = vk.Solver()
    vk.ClothMesh().init_grid(2, 2, 1.0, cloth, solver)
    faces = cloth.get_aerofaces()
    faces[0].a = 99
    assert cloth.get_aerofaces()[0].a != 99
    triangles = cloth.get_triangles_native()
    triangles[0].a = 99
    assert cloth.get_triangles_native()[0].a != 99
