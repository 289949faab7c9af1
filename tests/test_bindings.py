"""The Python face of the core: conversions, copies, argument names, errors and the
registration order that shows in the generated signatures."""
import numpy as np
import pytest

VEC3 = "numpy.ndarray[numpy.float64[3, 1]]"


def public_members(cls):
    return [name for name in vars(cls) if not name.startswith("_")]


def test_module_docstring(vk):
    assert vk.__doc__ == "Vornu: Professional XPBD Simulation Engine"


def test_module_holds_exactly_the_registered_types_in_order_then_its_functions(vk):
    types = [
        "Triangle", "PinMode", "Pin", "ClothMaterial", "AeroFace", "FabricInfo", "ColliderInfo",
        "SceneHeader", "StateInfo", "Force", "GravityForce", "AerodynamicForce", "Particle",
        "Constraint", "DistanceConstraint", "BendingConstraint", "AttachmentConstraint", "Collider",
        "PlaneCollider", "SphereCollider", "CapsuleCollider", "MeshCollider", "SpatialHash", "World",
        "Solver", "ClothMesh", "Cloth", "OBJLoader", "ConfigLoader", "SceneLoader", "SceneExporter",
        "StateSerializer", "Logger", "AlembicExporter", "OBJExporter"]
    functions = ["find_self_intersections", "find_collider_intersections"]
    assert public_members(vk) == types + functions
    assert all(isinstance(getattr(vk, name), type) for name in types)
    assert not any(isinstance(getattr(vk, name), type) for name in functions)


# --- 3-vectors --------------------------------------------------------------------------

@pytest.mark.parametrize("value", [
    [0, 1, 2], (0.0, 1.0, 2.0), np.array([0, 1, 2]), np.array([0.0, 1.0, 2.0], np.float32),
    np.array([[0.0], [1.0], [2.0]]),
])
def test_three_vector_accepts_sequences_and_column_arrays(vk, value):
    assert vk.Particle(value).get_position().tolist() == [0, 1, 2]


@pytest.mark.parametrize("value", [
    np.zeros((1, 3)), [1, 2, 3, 4], [1, 2], [], "abc", None, [1, "a", 3], np.zeros((3, 3)),
])
def test_three_vector_rejects_other_shapes(vk, value):
    with pytest.raises(TypeError):
        vk.Particle(value)


def test_returned_vectors_are_new_float64_arrays(vk):
    p = vk.Particle([1, 2, 3])
    position = p.get_position()
    assert position.dtype == np.float64 and position.shape == (3,)
    position[0] = 99.0
    assert p.get_position().tolist() == [1, 2, 3]
    assert p.get_position() is not p.get_position()


def test_get_velocity_takes_its_time_step_by_position_only(vk):
    p = vk.Particle([1, 0, 0])
    p.set_old_position([0, 0, 0])
    assert p.get_velocity(0.5).tolist() == [2, 0, 0]
    with pytest.raises(TypeError):
        p.get_velocity(dt=0.5)
    assert "arg0: float" in vk.Particle.get_velocity.__doc__


def test_ints_pass_as_floats_but_not_the_other_way(vk):
    p = vk.Particle([0, 0, 0])
    p.set_inverse_mass(2)
    assert isinstance(p.get_inverse_mass(), float)
    solver = vk.Solver()
    solver.set_substeps(3)
    assert solver.get_substeps() == 3
    for bad in (1.5, 3.0, "3", 2**31, -(2**31) - 1):
        with pytest.raises(TypeError):
            solver.set_substeps(bad)
    solver.set_substeps(-(2**31))  # the 32-bit range is accepted unchecked
    assert solver.get_substeps() == -(2**31)
    solver.add_particle(p)
    solver.add_particle(p)
    with pytest.raises(TypeError):
        solver.add_distance_constraint(0.0, 1, 0.0)


def test_constraint_base_has_no_constructor(vk):
    with pytest.raises(TypeError, match="No constructor defined"):
        vk.Constraint()


def test_constraint_classes_and_their_argument_names(vk):
    d = vk.DistanceConstraint(idA=0, idB=1, restLength=1.0, compliance=0.0)
    b = vk.BendingConstraint(idA=0, idB=1, idC=2, idD=3, restAngle=0.5, compliance=1e-3)
    for c in (d, b):
        assert isinstance(c, vk.Constraint)
        assert c.reset_lambda() is None
    with pytest.raises(TypeError):
        vk.DistanceConstraint(idA=0, idB=1, rest_length=1.0, compliance=0.0)
    with pytest.raises(TypeError):
        vk.BendingConstraint(0, 1, 2, 3, rest_angle=0.5, compliance=0.0)


# --- solver -----------------------------------------------------------------------------

def test_particles_cross_the_boundary_as_copies(vk):
    solver = vk.Solver()
    p = vk.Particle([0, 0, 0])
    assert solver.add_particle(p) == 0
    p.set_position([5, 5, 5])
    assert solver.get_particles()[0].get_position().tolist() == [0, 0, 0]
    copies = solver.get_particles()
    copies[0].set_position([7, 7, 7])
    assert solver.get_particles()[0].get_position().tolist() == [0, 0, 0]
    assert solver.get_particles()[0] is not solver.get_particles()[0]


def test_solver_argument_names(vk):
    solver = vk.Solver()
    for point in ([0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]):
        solver.add_particle(particle=vk.Particle(initial_pos=point))
    assert solver.add_distance_constraint(p1=0, p2=1, compliance=0.0) is None
    assert solver.add_bending_constraint(p1=0, p2=2, p3=1, p4=3, rest_angle=0.0, compliance=0.0) is None
    assert solver.add_stitch(idA=1, idB=2) is None
    with pytest.raises(TypeError):
        solver.add_stitch(p1=1, p2=2)
    assert solver.add_pin(particle_id=3, target_position=[0, 1, 0], compliance=1e-6) is None
    assert solver.unpin(particle_id=3) is None
    assert solver.remove_attachment(particle_id=0) is None
    assert solver.set_collision_compliance(compliance=1e-8) is None
    solver.set_substeps(substeps=2)
    solver.set_iterations(iterations=1)
    solver.update(world=vk.World(), delta_time=1 / 60)
    assert solver.get_frame() == 1


def test_update_needs_a_world(vk):
    solver = vk.Solver()
    solver.add_particle(vk.Particle([0, 0, 0]))
    for bad in (None, object()):
        with pytest.raises(TypeError):
            solver.update(bad, 1 / 60)


def test_positions_as_one_array(vk):
    solver = vk.Solver()
    assert solver.get_positions().shape == (0, 3)
    for point in ([0, 0, 0], [1, 2, 3]):
        solver.add_particle(vk.Particle(point))
    positions = solver.get_positions()
    assert positions.dtype == np.float64 and positions.tolist() == [[0, 0, 0], [1, 2, 3]]
    positions[0, 0] = 42.0  # a copy
    assert solver.get_positions()[0, 0] == 0.0

    solver.set_positions([[1, 1, 1], [2, 2, 2]])
    assert solver.get_positions().tolist() == [[1, 1, 1], [2, 2, 2]]
    old = solver.get_particles()[1].get_old_position()
    assert old.tolist() == [1, 2, 3]  # only the current positions are written


@pytest.mark.parametrize("bad", [np.zeros((3, 3)), np.zeros((2, 2)), np.zeros(6), np.zeros((2, 3, 1))])
def test_positions_of_the_wrong_shape_are_refused(vk, bad):
    solver = vk.Solver()
    solver.add_particle(vk.Particle([0, 0, 0]))
    solver.add_particle(vk.Particle([1, 0, 0]))
    with pytest.raises(ValueError, match=r"positions must have shape \(2, 3\)"):
        solver.set_positions(bad)
    assert solver.get_positions().tolist() == [[0, 0, 0], [1, 0, 0]]


# --- world ------------------------------------------------------------------------------

@pytest.mark.parametrize("method", ["add_cloth", "add_collider", "add_force"])
def test_world_refuses_none(vk, method):
    world = vk.World()
    with pytest.raises(TypeError):
        getattr(world, method)(None)
    assert world.get_colliders() == [] and world.get_cloths() == []


def test_move_collider_index_is_unsigned(vk):
    world = vk.World()
    with pytest.raises(TypeError):
        world.move_collider(-1, [0, 0, 0], [0, 0, 0, 1])
    with pytest.raises(TypeError):
        world.move_collider(0, [0, 0, 0], [0, 0, 1])  # a rotation has four numbers


# --- registration order -----------------------------------------------------------------

def test_signatures_name_types_registered_later_by_their_engine_name(vk):
    assert "cloth: Vornu::Cloth" in vk.World.add_cloth.__doc__
    assert "world: _vornukit_core.World" in vk.Solver.update.__doc__
    assert f"initial_pos: {VEC3}" in vk.Particle.__init__.__doc__
    assert f"-> {VEC3}" in vk.Particle.get_position.__doc__
    assert "particles: list[_vornukit_core.Particle]" in vk.SpatialHash.build.__doc__
    assert "out_neighbors: list[int]) -> None" in vk.SpatialHash.query.__doc__
    assert "new_rotation: numpy.ndarray[numpy.float64[4, 1]]" in vk.World.move_collider.__doc__
    # AttachmentConstraint comes before Collider, the Solver after it.
    assert "collider: Vornu::Collider, target_vertex_id: int, compliance: float = 0.0, " \
        "rest_length: float = 0.0" in vk.AttachmentConstraint.__init__.__doc__
    assert "collider: _vornukit_core.Collider, local_anchor: " in vk.Solver.add_attachment_local.__doc__
    assert "(self: _vornukit_core.Solver, triangles: list[_vornukit_core.Triangle], " \
        "particles: list[_vornukit_core.Particle], compliance: float) -> float" \
        in vk.Solver.add_volume_constraint.__doc__


def test_method_registration_order(vk):
    assert public_members(vk.Particle) == [
        "get_position", "set_position", "get_old_position", "set_old_position", "get_inverse_mass",
        "set_inverse_mass", "get_velocity", "add_force", "integrate"]
    assert public_members(vk.Solver) == [
        "update", "clear", "add_particle", "get_particles", "set_substeps", "set_iterations",
        "get_iterations", "get_substeps", "get_time", "get_frame", "add_distance_constraint",
        "add_bending_constraint", "add_volume_constraint", "add_pin", "unpin", "add_stitch",
        "add_attachment", "add_attachment_local", "remove_attachment", "soft_reset",
        "set_collision_compliance", "get_positions", "set_positions", "get_old_positions", "set_old_positions",
        "get_inverse_masses", "set_inverse_masses", "move_particles", "get_constraint_count",
        "get_velocities", "set_velocities", "get_velocity_step", "get_masses", "set_method",
        "get_method", "method_names", "get_stitches"]
    assert public_members(vk.World) == [
        "add_cloth", "add_collider", "add_force", "clear", "add_plane_collider", "add_sphere_collider",
        "add_capsule_collider", "add_mesh_collider", "set_gravity", "set_wind", "set_air_density",
        "set_thickness", "get_thickness", "get_gravity", "get_wind", "get_air_density", "get_cloths",
        "get_colliders", "move_collider"]
    assert public_members(vk.SpatialHash) == ["build", "query"]
    assert public_members(vk.Constraint) == ["reset_lambda"]
    assert public_members(vk.AttachmentConstraint) == ["get_particle_id"]
