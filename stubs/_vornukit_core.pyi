"""
Vornu: Professional XPBD Simulation Engine
"""
from __future__ import annotations
import numpy
import numpy.typing
import typing
__all__: list[str] = ['AeroFace', 'AerodynamicForce', 'AlembicExporter', 'AttachmentConstraint', 'BendingConstraint', 'CapsuleCollider', 'Cloth', 'ClothMaterial', 'ClothMesh', 'Collider', 'ColliderInfo', 'ConfigLoader', 'Constraint', 'DistanceConstraint', 'FabricInfo', 'Force', 'GravityForce', 'Logger', 'MeshCollider', 'OBJExporter', 'OBJLoader', 'Particle', 'Pin', 'PinMode', 'PlaneCollider', 'SceneExporter', 'SceneHeader', 'SceneLoader', 'Solver', 'SpatialHash', 'SphereCollider', 'StateInfo', 'StateSerializer', 'Triangle', 'World', 'find_collider_intersections', 'find_self_intersections']
class Triangle:
    """
    A triangle of a cloth: three global particle indices, in the order that gives its front side by the right-hand rule.
    """
    def __getstate__(self) -> tuple:
        ...
    def __init__(self, a: int, b: int, c: int) -> None:
        """
        A face of the three particles a, b, c.
        """
    def __setstate__(self, arg0: tuple, /) -> None:
        ...
    @property
    def a(self) -> int:
        """
        The first corner's global particle index.
        """
    @a.setter
    def a(self, arg0: int, /) -> None:
        ...
    @property
    def b(self) -> int:
        """
        The second corner's global particle index.
        """
    @b.setter
    def b(self, arg0: int, /) -> None:
        ...
    @property
    def c(self) -> int:
        """
        The third corner's global particle index.
        """
    @c.setter
    def c(self, arg0: int, /) -> None:
        ...
class PinMode:
    """
    Which particles the host pins by a cloth's pin settings.
    
    Members:
    
      TOP_CORNERS : The two ends of the cloth's top edge.
    
      BY_HEIGHT : Every particle within the threshold of the highest point.
    
      NONE : No particle.
    
      LEFT_EDGE : Every particle within the threshold of the lowest x.
    
      RIGHT_EDGE : Every particle within the threshold of the highest x.
    
      INDICES : The particles at the stored places in the cloth's particle list.
    
      GROUP : The vertices of a mesh's vertex group, stored as places in the cloth's particle list with the group's name.
    """
    BY_HEIGHT: typing.ClassVar[PinMode]
    GROUP: typing.ClassVar[PinMode]
    INDICES: typing.ClassVar[PinMode]
    LEFT_EDGE: typing.ClassVar[PinMode]
    NONE: typing.ClassVar[PinMode]
    RIGHT_EDGE: typing.ClassVar[PinMode]
    TOP_CORNERS: typing.ClassVar[PinMode]
    __members__: typing.ClassVar[dict[str, PinMode]]
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: int) -> None:
        ...
    def __int__(self) -> int:
        ...
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: int) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class Pin:
    """
    A cloth's pin settings: which particles the host pins (mode), how stiffly (compliance) and within what distance (threshold, m). The engine stores them and pins nothing itself.
    """
    def __getstate__(self) -> tuple:
        ...
    def __init__(self, mode: PinMode, compliance: float, threshold: float) -> None:
        """
        Pin settings of the given mode, compliance and threshold (m).
        """
    def __setstate__(self, arg0: tuple, /) -> None:
        ...
    def get_compliance(self) -> float:
        """
        Returns the pins' compliance (inverse stiffness; 0 holds rigidly).
        """
    def get_group(self) -> str:
        """
        Returns the name of the vertex group the places come from (GROUP); "" otherwise.
        """
    def get_indices(self) -> list[int]:
        """
        Returns the pinned places in the cloth's particle list (INDICES, GROUP): a grid's row-major index, a mesh's OBJ vertex.
        """
    def get_pin_mode(self) -> PinMode:
        """
        Returns the pin mode.
        """
    def get_threshold(self) -> float:
        """
        Returns the selection distance in m (BY_HEIGHT, LEFT_EDGE, RIGHT_EDGE).
        """
    def set_compliance(self, compliance: float) -> None:
        """
        Sets the pins' compliance (inverse stiffness).
        """
    def set_group(self, group: str) -> None:
        """
        Sets the name of the vertex group the places come from.
        """
    def set_indices(self, indices: list[int]) -> None:
        """
        Sets the pinned places in the cloth's particle list.
        """
    def set_mode(self, pin_mode: PinMode) -> None:
        """
        Sets the pin mode.
        """
    def set_threshold(self, threshold: float) -> None:
        """
        Sets the selection distance in m.
        """
class ClothMaterial:
    """
    What a cloth is built from, shared by handle. The compliance model takes the density and three compliances as they are; the physical model derives masses and stiffnesses from SI figures.
    """
    @staticmethod
    def physical(density: float, stretch_stiffness: float, shear_stiffness: float, bending_rigidity: float, damping: float = 0.0) -> ClothMaterial:
        """
        Returns a physical-model material: density (kg/m^2), stretch and shear stiffness (N/m), bending rigidity (N m) and damping rate (1/s); ValueError for figures it cannot build with.
        """
    def __getstate__(self) -> tuple:
        ...
    def __init__(self, density: float, structural: float, shear: float, bending: float) -> None:
        """
        A compliance-model material: density (kg/m^2) and the stretch, shear and bending compliances.
        """
    def __setstate__(self, arg0: tuple, /) -> None:
        ...
    @property
    def bending_compliance(self) -> float:
        """
        Compliance of the bending constraints, compliance model.
        """
    @bending_compliance.setter
    def bending_compliance(self, arg0: float, /) -> None:
        ...
    @property
    def bending_rigidity(self) -> float:
        """
        Flexural rigidity per unit width in N m, physical model.
        """
    @bending_rigidity.setter
    def bending_rigidity(self, arg0: float, /) -> None:
        ...
    @property
    def damping(self) -> float:
        """
        Velocity damping rate in 1/s, physical model.
        """
    @damping.setter
    def damping(self, arg0: float, /) -> None:
        ...
    @property
    def density(self) -> float:
        """
        Area density in kg/m^2.
        """
    @density.setter
    def density(self, arg0: float, /) -> None:
        ...
    @property
    def model(self) -> str:
        """
        The fabric model: "compliance" or "physical".
        """
    @model.setter
    def model(self, arg1: str, /) -> None:
        ...
    @property
    def shear_compliance(self) -> float:
        """
        Compliance of the grid's diagonal constraints, compliance model.
        """
    @shear_compliance.setter
    def shear_compliance(self, arg0: float, /) -> None:
        ...
    @property
    def shear_stiffness(self) -> float:
        """
        In-plane shear stiffness per unit width in N/m, physical model.
        """
    @shear_stiffness.setter
    def shear_stiffness(self, arg0: float, /) -> None:
        ...
    @property
    def stretch_stiffness(self) -> float:
        """
        Tensile stiffness per unit width in N/m, physical model.
        """
    @stretch_stiffness.setter
    def stretch_stiffness(self, arg0: float, /) -> None:
        ...
    @property
    def structural_compliance(self) -> float:
        """
        Compliance (inverse stiffness) of the stretch constraints, compliance model.
        """
    @structural_compliance.setter
    def structural_compliance(self, arg0: float, /) -> None:
        ...
class AeroFace:
    """
    A face the wind acts on: three global particle indices.
    """
    def __getstate__(self) -> tuple:
        ...
    def __init__(self, a: int, b: int, c: int) -> None:
        """
        A face of the three particles a, b, c.
        """
    def __setstate__(self, arg0: tuple, /) -> None:
        ...
    @property
    def a(self) -> int:
        """
        The first corner's global particle index.
        """
    @a.setter
    def a(self, arg0: int, /) -> None:
        ...
    @property
    def b(self) -> int:
        """
        The second corner's global particle index.
        """
    @b.setter
    def b(self, arg0: int, /) -> None:
        ...
    @property
    def c(self) -> int:
        """
        The third corner's global particle index.
        """
    @c.setter
    def c(self, arg0: int, /) -> None:
        ...
class FabricInfo:
    """
    One fabric of a scene file's summary (SceneLoader.get_scene_header).
    """
    def __getstate__(self) -> tuple:
        ...
    def __setstate__(self, arg0: tuple, /) -> None:
        ...
    @property
    def cols(self) -> int:
        """
        A grid's column count (0 for a mesh).
        """
    @property
    def material(self) -> str:
        """
        The material preset's stem, "custom_material" or "default_material".
        """
    @property
    def name(self) -> str:
        """
        The fabric's name.
        """
    @property
    def pin_mode(self) -> str:
        """
        The pin mode as the file writes it ("none" without pins).
        """
    @property
    def rows(self) -> int:
        """
        A grid's row count (0 for a mesh).
        """
    @property
    def source(self) -> str:
        """
        A mesh's OBJ file stem.
        """
    @property
    def spacing(self) -> float:
        """
        A grid's particle spacing in m (0 for a mesh).
        """
    @property
    def type(self) -> str:
        """
        "grid" or "mesh".
        """
class ColliderInfo:
    """
    One collider of a scene file's summary (SceneLoader.get_scene_header).
    """
    def __getstate__(self) -> tuple:
        ...
    def __setstate__(self, arg0: tuple, /) -> None:
        ...
    @property
    def name(self) -> str:
        """
        The collider's name.
        """
    @property
    def summary(self) -> str:
        """
        One line of its shape, numbers with two decimals.
        """
    @property
    def type(self) -> str:
        """
        Its kind: plane, sphere, capsule or mesh.
        """
class SceneHeader:
    """
    A scene file's summary, read without building anything.
    """
    def __getstate__(self) -> tuple:
        ...
    def __setstate__(self, arg0: tuple, /) -> None:
        ...
    @property
    def colliders(self) -> list[ColliderInfo]:
        """
        The colliders' summaries, in file order.
        """
    @property
    def fabrics(self) -> list[FabricInfo]:
        """
        The fabrics' summaries, in file order.
        """
    @property
    def name(self) -> str:
        """
        The scene's name.
        """
    @property
    def physics_preset(self) -> str:
        """
        The physics preset's path, "custom" for inline physics or "default" for none.
        """
    @property
    def version(self) -> float:
        """
        The file's version number.
        """
class StateInfo:
    """
    A state snapshot's header (StateSerializer.get_state_info).
    """
    def __getstate__(self) -> tuple:
        ...
    def __setstate__(self, arg0: tuple, /) -> None:
        ...
    @property
    def frame(self) -> int:
        """
        The solver's frame count when saved.
        """
    @property
    def particle_count(self) -> int:
        """
        The number of particles saved.
        """
    @property
    def timestamp(self) -> float:
        """
        The solver's simulated time when saved, in s.
        """
    @property
    def version(self) -> int:
        """
        The snapshot format's version.
        """
class Force:
    """
    A force the solver applies to the particles at every substep.
    """
class GravityForce(Force):
    """
    Uniform gravity: every movable particle accelerates by the gravity vector (m/s^2).
    """
    def __init__(self, gravity: numpy.typing.ArrayLike) -> None:
        """
        Gravity of the given acceleration in m/s^2.
        """
    def get_gravity(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the acceleration in m/s^2.
        """
    def set_gravity(self, gravity: numpy.typing.ArrayLike) -> None:
        """
        Sets the acceleration in m/s^2.
        """
class AerodynamicForce(Force):
    """
    Wind on a set of faces: drag and lift from the air's velocity relative to each face.
    """
    def __init__(self, faces: list[AeroFace], wind_velocity: numpy.typing.ArrayLike, air_density: float) -> None:
        """
        Wind of the given velocity (m/s) and air density (kg/m^3) on the given faces.
        """
class Particle:
    """
    A simulated point: position and previous position (m), whose difference is its velocity, an inverse mass (1/kg) and an acceleration accumulator.
    """
    def __init__(self, initial_pos: numpy.typing.ArrayLike) -> None:
        """
        A particle at rest at the given position (m), inverse mass 1.
        """
    def add_force(self, force: numpy.typing.ArrayLike) -> None:
        """
        Adds force (N) times the inverse mass to the acceleration.
        """
    def get_inverse_mass(self) -> float:
        """
        Returns the inverse mass in 1/kg (0: immovable).
        """
    def get_old_position(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the previous position in m.
        """
    def get_position(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the position in m.
        """
    def get_velocity(self, arg0: float, /) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns (position - old position) / dt in m/s for a time step dt in s; zero below 1e-7 s.
        """
    def integrate(self, dt: float) -> None:
        """
        Takes one damped Verlet step of dt seconds with the accumulated acceleration, then clears it.
        """
    def set_inverse_mass(self, inverse_mass: float) -> None:
        """
        Sets the inverse mass in 1/kg, unchecked.
        """
    def set_old_position(self, old_position: numpy.typing.ArrayLike) -> None:
        """
        Sets the previous position (m) only.
        """
    def set_position(self, position: numpy.typing.ArrayLike) -> None:
        """
        Sets the position (m) only.
        """
class Constraint:
    """
    A stand-alone constraint of extended position-based dynamics; the solver never sees it.
    """
    def reset_lambda(self) -> None:
        """
        Sets the accumulated multiplier to 0.
        """
class DistanceConstraint(Constraint):
    """
    Keeps two particles at a rest length.
    """
    def __init__(self, idA: int, idB: int, restLength: float, compliance: float) -> None:
        """
        Holds particles idA and idB at restLength (m) with the given compliance (inverse stiffness).
        """
class BendingConstraint(Constraint):
    """
    Keeps the fold angle of two triangles sharing an edge.
    """
    def __init__(self, idA: int, idB: int, idC: int, idD: int, restAngle: float, compliance: float) -> None:
        """
        Holds the hinge idA-idB with wings idC and idD at restAngle (rad) with the given compliance.
        """
class AttachmentConstraint(Constraint):
    """
    Ties a particle to a point that moves with a collider.
    """
    @typing.overload
    def __init__(self, particle_id: int, collider: Collider, target_vertex_id: int, compliance: float = 0.0, rest_length: float = 0.0) -> None:
        """
        Ties the particle to a mesh collider's vertex, at rest_length (m) with the given compliance.
        """
    @typing.overload
    def __init__(self, particle_id: int, collider: Collider, local_anchor: numpy.typing.ArrayLike, compliance: float = 0.0, rest_length: float = 0.0) -> None:
        """
        Ties the particle to an anchor given in the collider's own frame (m), at rest_length (m).
        """
    def get_particle_id(self) -> int:
        """
        Returns the tied particle's index.
        """
class Collider:
    """
    A shape the cloth cannot enter: it pushes particles out, with friction, at every substep.
    """
    def get_friction(self) -> float:
        """
        Returns the friction coefficient.
        """
    def get_name(self) -> str:
        """
        Returns the collider's name.
        """
    def get_position(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the position of its pose in m.
        """
    def get_rotation(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the rotation of its pose as a unit quaternion (x, y, z, w).
        """
    def set_friction(self, friction: float) -> None:
        """
        Sets the friction coefficient.
        """
    def set_name(self, name: str) -> None:
        """
        Sets the collider's name.
        """
class PlaneCollider(Collider):
    """
    An infinite plane: particles stay on the side its normal points to.
    """
    def __init__(self, origin: numpy.typing.ArrayLike, normal: numpy.typing.ArrayLike, friction: float) -> None:
        """
        A plane through origin (m) with the given normal and friction.
        """
    def get_normal(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the plane's normal.
        """
    def get_origin(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns a point of the plane in m.
        """
class SphereCollider(Collider):
    """
    A solid sphere.
    """
    def __init__(self, center: numpy.typing.ArrayLike, radius: float, friction: float) -> None:
        """
        A sphere of the given centre and radius (m) and friction.
        """
    def get_center(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the centre in m.
        """
    def get_radius(self) -> float:
        """
        Returns the radius in m.
        """
class CapsuleCollider(Collider):
    """
    A solid capsule: the points within a radius of a segment.
    """
    def __init__(self, radius: float, start: numpy.typing.ArrayLike, end: numpy.typing.ArrayLike, friction: float) -> None:
        """
        A capsule of the given radius (m) around the segment start-end (m), with friction.
        """
    def get_end(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the segment's second end in m.
        """
    def get_radius(self) -> float:
        """
        Returns the radius in m.
        """
    def get_start(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the segment's first end in m.
        """
class MeshCollider(Collider):
    """
    A triangle mesh the cloth keeps out of, searched through a bounding-volume hierarchy.
    """
    @typing.overload
    def __init__(self, mesh_path: str, friction: float, scale: numpy.typing.ArrayLike = ...) -> None:
        """
        The mesh of an OBJ file (m), its vertices scaled per axis by scale, with friction; RuntimeError when it cannot be read.
        """
    @typing.overload
    def __init__(self, vertices: list[numpy.typing.ArrayLike], triangles: list[typing.Sequence[int]], friction: float) -> None:
        """
        The mesh of the given vertices (m) and triangles, with friction.
        """
    def get_mesh_path(self) -> str:
        """
        Returns the OBJ path it was read from ("": none).
        """
    def get_scale(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the factors (x, y, z) the OBJ file's vertices were scaled by; ones for a mesh given as vertices.
        """
    def get_triangles(self) -> list[int]:
        """
        Returns the triangles' vertex indices in input order, flat (a, b, c, a, b, c, ...), as a list.
        """
    def get_world_vertices(self) -> list[numpy.typing.NDArray[numpy.float64]]:
        """
        Returns the vertices in their current pose, in m, as a list.
        """
class SpatialHash:
    """
    A hashed grid of cells over particles, for finding near ones.
    """
    def __init__(self, table_size: int, cell_size: float) -> None:
        """
        An empty hash of table_size buckets and cells of cell_size (m).
        """
    def build(self, particles: list[Particle]) -> None:
        """
        Sorts the particles into their cells' buckets.
        """
    def query(self, particles: list[Particle], pos: numpy.typing.ArrayLike, radius: float, out_neighbors: list[int]) -> None:
        """
        Clears out_neighbors and fills it with the indices of the particles (those of the last build) closer than radius (m) to pos; one may appear more than once.
        """
class World:
    """
    What a scene holds besides the particles: cloths, colliders and forces by shared handle, and the gravity, wind, air density and collision thickness settings.
    """
    def __init__(self) -> None:
        """
        An empty world.
        """
    def add_capsule_collider(self, start: numpy.typing.ArrayLike, end: numpy.typing.ArrayLike, radius: float, friction: float, name: str) -> None:
        """
        Adds a named capsule around the segment start-end (m) of the given radius (m) and friction.
        """
    def add_cloth(self, cloth: Cloth) -> None:
        """
        Appends the cloth (shared, not copied).
        """
    def add_collider(self, collider: Collider) -> None:
        """
        Appends the collider; the solver applies them in order.
        """
    def add_force(self, force: Force) -> None:
        """
        Appends the force; the solver applies them in order.
        """
    def add_mesh_collider(self, path: str, friction: float, name: str) -> None:
        """
        Adds a named mesh collider read from an OBJ file; RuntimeError when it cannot be read.
        """
    def add_plane_collider(self, position: numpy.typing.ArrayLike, normal: numpy.typing.ArrayLike, friction: float, name: str) -> None:
        """
        Adds a named plane through position (m) with the given normal and friction.
        """
    def add_sphere_collider(self, center: numpy.typing.ArrayLike, radius: float, friction: float, name: str) -> None:
        """
        Adds a named sphere of the given centre and radius (m) and friction.
        """
    def clear(self) -> None:
        """
        Empties the three lists; the settings stay.
        """
    def get_air_density(self) -> float:
        """
        Returns the air density setting in kg/m^3.
        """
    def get_cloths(self) -> list[Cloth]:
        """
        Returns the cloths (shared), as a list.
        """
    def get_colliders(self) -> list[Collider]:
        """
        Returns the colliders (shared, of their own class), as a list.
        """
    def get_gravity(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the gravity setting in m/s^2.
        """
    def get_thickness(self) -> float:
        """
        Returns the collision thickness in m.
        """
    def get_wind(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the wind setting in m/s.
        """
    def move_collider(self, index: int, new_position: numpy.typing.ArrayLike, new_rotation: numpy.typing.ArrayLike) -> None:
        """
        Gives the collider at index a new pose: position (m) and rotation (x, y, z, w); its motion over the next frame is what it imparts to the cloth. An index past the end does nothing.
        """
    def set_air_density(self, density: float) -> None:
        """
        Sets the air density setting in kg/m^3.
        """
    def set_gravity(self, gravity: numpy.typing.ArrayLike) -> None:
        """
        Sets the gravity setting in m/s^2 (it acts only through a GravityForce).
        """
    def set_thickness(self, thickness: float) -> None:
        """
        Sets the collision thickness in m: how far the cloth keeps from colliders and from itself.
        """
    def set_wind(self, wind: numpy.typing.ArrayLike) -> None:
        """
        Sets the wind setting in m/s (it acts only through an AerodynamicForce).
        """
class Solver:
    """
    The simulation: owns every particle and constraint and advances them a frame at a time in equal substeps with its solving method (extended position-based dynamics, "xpbd", unless set).
    """
    @staticmethod
    def method_names() -> list[str]:
        """
        Returns the names of the solving methods, in order.
        """
    def __init__(self) -> None:
        """
        An empty solver with 15 substeps and 2 iterations per substep.
        """
    def add_attachment(self, particle_id: int, collider: Collider, target_vertex_id: int, compliance: float = 0.0, rest_length: float = 0.0) -> None:
        """
        Ties a particle to a mesh collider's vertex, at rest_length (m) with the given compliance.
        """
    def add_attachment_local(self, particle_id: int, collider: Collider, local_anchor: numpy.typing.ArrayLike, compliance: float = 0.0, rest_length: float = 0.0) -> None:
        """
        Ties a particle to an anchor in the collider's own frame (m), at rest_length (m).
        """
    def add_bending_constraint(self, p1: int, p2: int, p3: int, p4: int, rest_angle: float, compliance: float) -> None:
        """
        Keeps the fold of hinge p1-p2 with wings p3 and p4 at rest_angle (rad), with the given compliance.
        """
    def add_distance_constraint(self, p1: int, p2: int, compliance: float) -> None:
        """
        Keeps particles p1 and p2 at their current distance, with the given compliance.
        """
    def add_particle(self, particle: Particle) -> int:
        """
        Adds a copy of the particle; returns its index.
        """
    def add_pin(self, particle_id: int, target_position: numpy.typing.ArrayLike, compliance: float = 0.0) -> None:
        """
        Holds a particle at target_position (m), with the given compliance.
        """
    def add_stitch(self, idA: int, idB: int, compliance: float = 0.0) -> None:
        """
        Sews two particles together (rest length 0), with the compliance.
        """
    def add_volume_constraint(self, triangles: list[Triangle], particles: list[Particle], compliance: float) -> float:
        """
        Keeps the volume the closed triangles enclose; returns that rest volume in m^3, measured on the given particles.
        """
    def clear(self) -> None:
        """
        Removes every particle and constraint; time and frame start again at 0.
        """
    def get_constraint_count(self) -> int:
        """
        Returns the length of the main constraint list (pins and attachments aside).
        """
    def get_frame(self) -> int:
        """
        Returns the number of frames run.
        """
    def get_inverse_masses(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the inverse masses as an (N,) float64 array in 1/kg.
        """
    def get_iterations(self) -> int:
        """
        Returns the constraint passes per substep.
        """
    def get_masses(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the masses as an (N,) float64 array in kg; inf for a particle that never moves.
        """
    def get_method(self) -> str:
        """
        Returns the name of the solving method ("xpbd" unless set).
        """
    def get_old_positions(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the previous positions (before the last substep) as an (N, 3) float64 array in m.
        """
    def get_particles(self) -> list[Particle]:
        """
        Returns copies of all particles, as a list.
        """
    def get_positions(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the positions as an (N, 3) float64 array in m.
        """
    def get_stitches(self) -> list[tuple[int, int, float]]:
        """
        Returns every stitch in the order added, as (particle a, particle b, compliance) tuples.
        """
    def get_substeps(self) -> int:
        """
        Returns the number of substeps per frame.
        """
    def get_time(self) -> float:
        """
        Returns the simulated time in s.
        """
    def get_velocities(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the velocities as an (N, 3) float64 array in m/s: (position - old position) over get_velocity_step().
        """
    def get_velocity_step(self) -> float:
        """
        Returns the substep length in s velocities refer to: the last update's, or before any update a 1/60 s frame's.
        """
    def move_particles(self, indices: numpy.typing.ArrayLike, positions: numpy.typing.ArrayLike) -> None:
        """
        Moves the listed particles to new positions (m), shifting their previous positions alike so they keep their velocity.
        """
    def remove_attachment(self, particle_id: int) -> None:
        """
        Removes every attachment of the particle.
        """
    def set_collision_compliance(self, compliance: float) -> None:
        """
        Sets the compliance of the cloth's contacts with itself.
        """
    def set_inverse_masses(self, inverse_masses: numpy.typing.ArrayLike) -> None:
        """
        Sets the inverse masses from an (N,) array in 1/kg.
        """
    def set_iterations(self, iterations: int) -> None:
        """
        Sets the constraint passes per substep.
        """
    def set_method(self, name: str) -> None:
        """
        Sets the solving method by name (one of method_names()); particles, constraints, settings, frame and time stay. ValueError for an unknown name.
        """
    def set_old_positions(self, old_positions: numpy.typing.ArrayLike) -> None:
        """
        Sets the previous positions from an (N, 3) array in m.
        """
    def set_positions(self, positions: numpy.typing.ArrayLike) -> None:
        """
        Sets the positions from an (N, 3) array in m.
        """
    def set_substeps(self, substeps: int) -> None:
        """
        Sets the number of substeps per frame.
        """
    def set_velocities(self, velocities: numpy.typing.ArrayLike) -> None:
        """
        Sets velocities in m/s from a finite (N, 3) array: each old position goes get_velocity_step() times it behind the position.
        """
    def soft_reset(self) -> None:
        """
        Puts every particle back where it was added, at rest; time and frame start again at 0.
        """
    def unpin(self, particle_id: int) -> None:
        """
        Removes every pin of the particle.
        """
    def update(self, world: World, delta_time: float) -> None:
        """
        Advances one frame of delta_time seconds with the world's forces, colliders and thickness; Ctrl-C ends it between substeps.
        """
class ClothMesh:
    """
    Builds cloths into a solver: particles, constraints, masses, faces and texture coordinates.
    """
    def __init__(self) -> None:
        """
        A builder; it holds nothing.
        """
    def build_from_mesh(self, positions: list[numpy.typing.ArrayLike], indices: list[int], out_cloth: Cloth, solver: Solver, mesh_path: str, translation: numpy.typing.ArrayLike = ..., rotation: numpy.typing.ArrayLike = ...) -> None:
        """
        Builds a triangle mesh (positions in m, three indices per triangle) into the cloth, rotated and translated; IndexError for an index that is no position. The cloth gets no texture coordinates.
        """
    def init_grid(self, rows: int, cols: int, spacing: float, out_cloth: Cloth, solver: Solver, translation: numpy.typing.ArrayLike = ..., rotation: numpy.typing.ArrayLike = ...) -> None:
        """
        Builds a rows x cols grid of the given spacing (m) into the cloth: columns along x, rows along y, then rotated (x, y, z, w) and translated (m). Texture u runs along the columns, v along the rows.
        """
class Cloth:
    """
    One piece of fabric: which solver particles are its own, its triangles, aerodynamic faces and texture coordinates, its material, how it was built and its pin settings.
    """
    def __init__(self, name: str, material: ClothMaterial) -> None:
        """
        An empty cloth of the given name and material; a builder fills it.
        """
    def get_aerofaces(self) -> list[AeroFace]:
        """
        Returns copies of the aerodynamic faces, as a list.
        """
    def get_aerofaces_array(self) -> numpy.typing.NDArray[numpy.int32]:
        """
        Returns the aerodynamic faces' global particle indices as an (M, 3) int32 array.
        """
    def get_cols(self) -> int:
        """
        Returns a grid's column count (0 for a mesh).
        """
    def get_material(self) -> ClothMaterial:
        """
        Returns the material itself (shared, not a copy).
        """
    def get_name(self) -> str:
        """
        Returns the cloth's name.
        """
    def get_particle_id(self, row: int, col: int) -> int:
        """
        Returns the global particle index of a grid's row and column; IndexError outside the grid.
        """
    def get_particle_indices(self) -> list[int]:
        """
        Returns the global indices of the cloth's particles, as a list.
        """
    def get_particle_indices_array(self) -> numpy.typing.NDArray[numpy.int32]:
        """
        Returns the global indices of the cloth's particles as an (N,) int32 array.
        """
    def get_pin(self) -> Pin:
        """
        Returns a copy of the pin settings.
        """
    def get_rest_volume(self) -> float:
        """
        Returns the stored rest volume in m^3 (inf: none).
        """
    def get_rows(self) -> int:
        """
        Returns a grid's row count (0 for a mesh).
        """
    def get_scale(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the factors (x, y, z) a mesh's vertices were scaled by before the rotation and translation.
        """
    def get_triangles(self) -> list[int]:
        """
        Returns the triangles' global indices, three per triangle.
        """
    def get_triangles_array(self) -> numpy.typing.NDArray[numpy.int32]:
        """
        Returns the triangles' global particle indices as an (M, 3) int32 array.
        """
    def get_triangles_native(self) -> list[Triangle]:
        """
        Returns copies of the triangles, as a list.
        """
    def get_uv_indices(self) -> numpy.typing.NDArray[numpy.int32]:
        """
        Returns, per triangle, the index of each corner's texture coordinate: an (M, 3) int32 array.
        """
    def get_uvs(self) -> numpy.typing.NDArray[numpy.float64]:
        """
        Returns the texture coordinates (u, v) as a (K, 2) float64 array; (0, 2) for none.
        """
    def get_vertex_groups(self) -> dict[str, list[int]]:
        """
        Returns a mesh cloth's vertex groups as its scene's OBJ names them: a dict of each "g" or "o" name to the OBJ vertices of its faces, ascending (places in the cloth's particle list); empty for a grid or a cloth built by hand.
        """
    def is_closed(self) -> bool:
        """
        Returns whether every edge is shared by exactly two triangles.
        """
    def set_material(self, material: ClothMaterial) -> None:
        """
        Sets the material the next build uses.
        """
    def set_pin(self, pin: Pin) -> None:
        """
        Stores a copy of the pin settings; the host applies them.
        """
    def set_rest_volume(self, rest_volume: float) -> None:
        """
        Stores a rest volume in m^3.
        """
    def set_uvs(self, uvs: numpy.typing.ArrayLike, uv_indices: numpy.typing.ArrayLike) -> None:
        """
        Sets the texture coordinates: (K, 2) values and an (M, 3) index per triangle corner; empty arrays remove them. ValueError for shapes or indices that do not fit.
        """
class OBJLoader:
    """
    Reads Wavefront OBJ meshes, polygons split into triangles.
    """
    @staticmethod
    def load(path: str) -> tuple[bool, list[numpy.typing.NDArray[numpy.float64]], list[int]]:
        """
        Returns (ok, positions, indices): the vertices (m) as a list and three vertex indices per triangle; both empty when the file cannot be read.
        """
    @staticmethod
    def load_arrays(path: str) -> tuple[bool, numpy.typing.NDArray[numpy.float64], numpy.typing.NDArray[numpy.int32], numpy.typing.NDArray[numpy.float64], numpy.typing.NDArray[numpy.int32]]:
        """
        Returns (ok, positions (V, 3), triangles (M, 3), uvs (K, 2), uv_indices (M, 3)): the mesh with its texture coordinates per triangle corner, which are empty unless every corner has one.
        """
    @staticmethod
    def load_groups(path: str) -> tuple[bool, dict[str, list[int]]]:
        """
        Returns (ok, groups): each "g" or "o" name with the vertices of its faces, ascending, as a dict of lists; empty when the file cannot be read.
        """
class ConfigLoader:
    """
    Material and physics preset files (JSON), read and written.
    """
    @staticmethod
    def is_preset_name(material: str) -> bool:
        """
        Returns whether a "material" string is a bare name (no folder, no extension), which may name a preset.
        """
    @staticmethod
    def load_material(filepath: str, material: ClothMaterial) -> None:
        """
        Reads a material preset file into the material.
        """
    @staticmethod
    def load_physics(filepath: str, solver: Solver, world: World) -> None:
        """
        Reads a physics preset file into the solver (substeps, iterations) and the world's settings.
        """
    @staticmethod
    def material_presets(referring_file: str) -> list[str]:
        """
        Returns the sorted names of the material presets a bare name reaches from the referring file.
        """
    @staticmethod
    def resolve_material(material: str, referring_file: str) -> str:
        """
        Returns the file a scene opens for a fabric's "material" string: a path as resolve_path finds it or, for a bare name ("silk") that names no file, the preset data/configs/materials/<name>.json found the same way; the string itself when neither exists.
        """
    @staticmethod
    def resolve_path(path: str, referring_file: str) -> str:
        """
        Returns the file a scene opens for a path it names: as written, next to the referring file, or among the bundled presets and meshes.
        """
    @staticmethod
    def save_material(filepath: str, material: ClothMaterial, name: str) -> None:
        """
        Writes the material as a named preset file.
        """
    @staticmethod
    def save_physics(filepath: str, solver: Solver, world: World, name: str) -> None:
        """
        Writes the solver's and world's settings as a named physics preset file.
        """
class SceneLoader:
    """
    Scene files (JSON): built into a solver and world, or summarised.
    """
    @staticmethod
    def get_scene_header(filepath: str) -> SceneHeader:
        """
        Returns the scene file's summary (a SceneHeader) without building anything.
        """
    @staticmethod
    def load_scene(filepath: str, solver: Solver, world: World) -> None:
        """
        Builds the scene file into the solver and world: physics, cloths and colliders, added to what they hold. It adds neither gravity nor pins: vornukit.load_scene adds them as the command line does.
        """
class SceneExporter:
    """
    Writes a world and solver's set-up as a scene file.
    """
    @staticmethod
    def save_scene(filepath: str, name: str, solver: Solver, world: World) -> None:
        """
        Writes how each cloth was built, its material and pins, the physics and the colliders as a named scene file (not where the particles are now).
        """
class StateSerializer:
    """
    State snapshots: the running state of a simulation in one checksummed file.
    """
    @staticmethod
    def get_state_info(path: str) -> StateInfo:
        """
        Returns a snapshot's header (a StateInfo) without loading it.
        """
    @staticmethod
    def load(path: str, solver: Solver, world: World) -> bool:
        """
        Restores a snapshot into a solver and world that hold the same scene; returns False, with one logged line, for a file that does not fit.
        """
    @staticmethod
    def save(path: str, solver: Solver, world: World) -> bool:
        """
        Writes the particles, multipliers, frame, time, world settings and collider poses; returns whether it succeeded.
        """
class Logger:
    """
    The engine's message channel: one coloured, tagged line on standard output.
    """
    @staticmethod
    def error(message: str) -> None:
        """
        Writes an error line.
        """
    @staticmethod
    def info(message: str) -> None:
        """
        Writes an information line.
        """
    @staticmethod
    def warn(message: str) -> None:
        """
        Writes a warning line.
        """
class AlembicExporter:
    """
    Records an animation of several cloths into one Alembic archive: one mesh per name, one sample per frame.
    """
    def __init__(self) -> None:
        """
        An exporter with no archive open, sampling at 1/60 s.
        """
    def close(self) -> None:
        """
        Finishes the file; does nothing when none is open.
        """
    def get_frame_time(self) -> float:
        """
        Returns the seconds between samples of the archives opened from now on.
        """
    def open(self, path: str, names: list[str], global_positions: numpy.typing.ArrayLike, global_indices: list, particle_indices: list, uvs: list | None = None) -> bool:
        """
        Starts an archive at path (finishing any open one) with each mesh's particles, faces and first pose; uvs gives per mesh the (u, v) of each face corner or None. Returns False, with one logged line, when it cannot.
        """
    def set_frame_time(self, frame_time: float) -> None:
        """
        Sets the seconds between samples of the archives opened from now on; ValueError unless finite and above 0.
        """
    def write_frame(self, global_positions: numpy.typing.ArrayLike, time: float) -> None:
        """
        Appends one pose of every mesh from the (N, 3) positions in m; time is not used.
        """
class OBJExporter:
    """
    Writes a cloth's current shape as a Wavefront OBJ file.
    """
    @staticmethod
    def export_obj(filename: str, cloth: Cloth, solver: Solver) -> None:
        """
        Exports a specific cloth instance to an OBJ file
        
        Positions in m; a cloth with texture coordinates also gets them and per-vertex normals. RuntimeError when the file cannot be written.
        """
    def __init__(self) -> None:
        """
        A writer; it holds nothing.
        """
def find_collider_intersections(positions: numpy.typing.ArrayLike, triangles: numpy.typing.ArrayLike, colliders: list[Collider]) -> numpy.typing.NDArray[numpy.int64]:
    """
    Returns the (triangle, collider) pairs where a triangle meets a collider, as an int64 array of shape (K, 2) in ascending order, colliders at their current poses: a plane's closed half-space behind it, a sphere's or capsule's closed solid, a mesh's triangles as a surface. positions and triangles as for find_self_intersections. ValueError as there, or for None among the colliders.
    """
def find_self_intersections(positions: numpy.typing.ArrayLike, triangles: numpy.typing.ArrayLike) -> numpy.typing.NDArray[numpy.int64]:
    """
    Returns the pairs of triangles (i < j) that share no vertex and meet, touching included, as an int64 array of shape (K, 2) in ascending order. positions: (N, 3) in m; triangles: (M, 3) vertex indices. Exact for the given doubles. ValueError for a wrong shape, a missing vertex or a position that is not finite.
    """
