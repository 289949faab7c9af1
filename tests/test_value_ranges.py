"""Every number that reaches the engine is finite and in its range, from the API, from preset
and scene files, with one message shape: "<what>: <value> is out of range (accepted: ...)";
a refused value changes nothing. Degenerate geometry is refused naming its key. Values
echoed in messages are cut in the middle, so no line runs past about 300 characters."""
import json
import math
import re

import numpy as np
import pytest

NAN, INF = math.nan, math.inf
MESH = "data/meshes/sphere_low.obj"


def above(x):
    return math.nextafter(x, INF)


def below(x):
    return math.nextafter(x, -INF)


def shown(value):
    """A number as the engine writes it: whole numbers as integers, others shortest."""
    if math.isfinite(value) and value == int(value) and abs(value) < 1e16:
        return str(int(value))
    return repr(value)


def point(value):
    return [0.0, value, 0.0]


def world_setter(name, vector=False):
    def apply(vk, value):
        world = vk.World()
        getattr(world, f"set_{name}")(point(value) if vector else value)
        return getattr(world, f"get_{name}")()
    return apply


def collider_getter(make, read):
    return lambda vk, value: read(make(vk, value))


def built_grid(material=None, spacing=0.1, translation=(0, 0, 0)):
    def build(vk, value):
        solver, cloth = vk.Solver(), vk.Cloth("c", material(vk, value) if material else plain_material(vk))
        vk.ClothMesh().init_grid(2, 2, spacing(value) if callable(spacing) else spacing, cloth, solver,
                                 translation(value) if callable(translation) else list(translation))
        return None if material else solver.get_positions()
    return build


def physical(figure):
    figures = dict(density=0.2, stretch_stiffness=1e3, shear_stiffness=30.0, bending_rigidity=2e-5, damping=0.1)

    def make(vk, value):
        material = vk.ClothMaterial.physical(**{**figures, figure: value})
        return getattr(material, figure)
    return make


def plain_material(vk):
    return vk.ClothMaterial(0.1, 1e-6, 1e-6, 0.01)


def compliance_material(field):
    def make(vk, value):
        material = plain_material(vk)
        setattr(material, field, value)
        return material
    return make


def stepped(vk, value):
    solver = vk.Solver()
    solver.add_particle(vk.Particle([0, 0, 0]))
    solver.update(vk.World(), value)
    return solver.get_time()


# (what the message names, accepted text, apply(vk, value) -> what was stored, values just
# inside, values just outside). Each outside value must be refused with the message and
# nothing built or changed; each inside value accepted as given.
SETTERS = {
    "World.set_thickness": ("thickness", "0 to 10", world_setter("thickness"),
                            [0.0, 10.0, 0.02], [-5e-324, above(10.0), -1e308, 2.0**31, NAN, INF]),
    "World.set_wind": ("wind[1]", "-1000 to 1000", world_setter("wind", vector=True),
                       [-1000.0, 1000.0], [above(1000.0), below(-1000.0), 1e19, NAN, -INF]),
    "World.set_gravity": ("gravity[1]", "-1000 to 1000", world_setter("gravity", vector=True),
                          [-1000.0, 1000.0], [above(1000.0), NAN]),
    "World.set_air_density": ("air_density", "0 to 1000", world_setter("air_density"),
                              [0.0, 1000.0], [-5e-324, above(1000.0), INF]),
    "GravityForce": ("gravity[1]", "-1000 to 1000", lambda vk, v: vk.GravityForce(point(v)).get_gravity(),
                     [-1000.0, 1000.0], [below(-1000.0), NAN]),
    "GravityForce.set_gravity": ("gravity[1]", "-1000 to 1000",
                                 lambda vk, v: vk.GravityForce([0, 0, 0]).set_gravity(point(v)),
                                 [1000.0], [above(1000.0)]),
    "AerodynamicForce wind": ("wind_velocity[1]", "-1000 to 1000",
                              lambda vk, v: vk.AerodynamicForce([], point(v), 1.2) and None, [1000.0], [above(1000.0), NAN]),
    "AerodynamicForce density": ("air_density", "0 to 1000",
                                 lambda vk, v: vk.AerodynamicForce([], [0, 0, 0], v) and None,
                                 [0.0, 1000.0], [-5e-324, above(1000.0)]),
    "SphereCollider radius": ("radius", "above 0 to 10000",
                              collider_getter(lambda vk, v: vk.SphereCollider([0, 0, 0], v, 0.5),
                                              lambda c: c.get_radius()),
                              [5e-324, 1e4], [0.0, -1.0, above(1e4), NAN]),
    "SphereCollider center": ("center[1]", "-1000000 to 1000000",
                              collider_getter(lambda vk, v: vk.SphereCollider(point(v), 1.0, 0.5),
                                              lambda c: c.get_center()),
                              [-1e6, 1e6], [above(1e6), -INF]),
    "SphereCollider friction": ("friction", "0 to 10",
                                collider_getter(lambda vk, v: vk.SphereCollider([0, 0, 0], 1.0, v),
                                                lambda c: c.get_friction()),
                                [0.0, 10.0], [-5e-324, above(10.0), NAN]),
    "Collider.set_friction": ("friction", "0 to 10",
                              lambda vk, v: vk.SphereCollider([0, 0, 0], 1.0, 0.5).set_friction(v),
                              [10.0], [above(10.0)]),
    "PlaneCollider origin": ("origin[1]", "-1000000 to 1000000",
                             lambda vk, v: vk.PlaneCollider(point(v), [0, 1, 0], 0.5).get_origin(),
                             [-1e6], [below(-1e6)]),
    "CapsuleCollider radius": ("radius", "above 0 to 10000",
                               lambda vk, v: vk.CapsuleCollider(v, [0, 0, 0], [0, 1, 0], 0.5).get_radius(),
                               [1e4], [0.0, above(1e4)]),
    "CapsuleCollider end": ("end[1]", "-1000000 to 1000000",
                            lambda vk, v: vk.CapsuleCollider(0.1, [0, 0, 0], point(v), 0.5).get_end(),
                            [1e6], [above(1e6)]),
    "MeshCollider friction": ("friction", "0 to 10",
                              lambda vk, v: vk.MeshCollider([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]], v)
                              .get_friction(),
                              [0.0], [-1.0]),
    "MeshCollider vertices": ("vertices[1][1]", "-1000000 to 1000000",
                              lambda vk, v: vk.MeshCollider([[0, 0, 0], point(v), [0, 0, 1]], [[0, 1, 2]], 0.5)
                              .get_world_vertices()[1],
                              [1e6], [above(1e6), NAN]),
    "World.add_plane_collider": ("position[1]", "-1000000 to 1000000",
                                 lambda vk, v: vk.World().add_plane_collider(point(v), [0, 1, 0], 0.5, "p"),
                                 [1e6], [above(1e6)]),
    "World.add_sphere_collider": ("radius", "above 0 to 10000",
                                  lambda vk, v: vk.World().add_sphere_collider([0, 0, 0], v, 0.5, "s"),
                                  [5e-324], [0.0]),
    "World.add_capsule_collider": ("friction", "0 to 10",
                                   lambda vk, v: vk.World().add_capsule_collider([0, 0, 0], [0, 1, 0], 0.1, v, "c"),
                                   [10.0], [above(10.0)]),
    "World.move_collider": ("new_position[1]", "-1000000 to 1000000",
                            lambda vk, v: vk_world_with_ball(vk).move_collider(0, point(v), [0, 0, 0, 1]),
                            [1e6], [above(1e6), NAN]),
    "Solver.update": ("delta_time", "above 0 to 10", stepped, [5e-324, 10.0], [0.0, -1.0, above(10.0), NAN, INF]),
    "ClothMaterial.physical density": ("density", "above 0 to 1000", physical("density"),
                                       [5e-324, 1000.0], [0.0, above(1000.0)]),
    "ClothMaterial.physical stretch": ("stretch_stiffness", "above 0 to 1000000000", physical("stretch_stiffness"),
                                       [1e9], [0.0, above(1e9)]),
    "ClothMaterial.physical shear": ("shear_stiffness", "above 0 to 1000000000", physical("shear_stiffness"),
                                     [5e-324], [-1.0, INF]),
    "ClothMaterial.physical bending": ("bending_rigidity", "above 0 to 1000", physical("bending_rigidity"),
                                       [1000.0], [0.0, above(1000.0)]),
    "ClothMaterial.physical damping": ("damping", "0 to 10000", physical("damping"),
                                       [0.0, 1e4], [-5e-324, above(1e4)]),
    "init_grid density": ("density", "0 to 1000000", built_grid(compliance_material("density")),
                          [0.0, 1e6], [-5e-324, above(1e6), NAN]),
    "init_grid bending compliance": ("bending_compliance", "0 to 1000000",
                                     built_grid(compliance_material("bending_compliance")),
                                     [0.0, 1e6], [-1e-9, above(1e6)]),
    "init_grid spacing": ("spacing", "above 0 to 100", built_grid(spacing=lambda v: v),
                          [5e-324, 100.0], [0.0, -0.1, above(100.0)]),
    "init_grid translation": ("translation[1]", "-1000000 to 1000000", built_grid(translation=point),
                              [1e6 - 1.0], [above(1e6), NAN]),
}


def vk_world_with_ball(vk):
    world = vk.World()
    world.add_sphere_collider([0, 0, 0], 1.0, 0.5, "ball")
    return world


@pytest.mark.parametrize("setter", SETTERS)
def test_setters_take_values_just_inside_and_refuse_values_just_outside(vk, setter):
    what, accepted, apply, inside, outside = SETTERS[setter]
    for value in inside:
        stored = apply(vk, value)  # what the object holds now, where it tells
        if stored is not None:
            assert value in np.atleast_1d(np.asarray(stored, dtype=float)), (value, stored)
    for value in outside:
        with pytest.raises(ValueError) as refused:
            apply(vk, value)
        assert str(refused.value) == f"{what}: {shown(value)} is out of range (accepted: {accepted})"


def test_a_refused_setting_keeps_the_previous_value(vk):
    world, force = vk.World(), vk.GravityForce([0, -1, 0])
    ball = world.add_sphere_collider([0, 0, 0], 1.0, 0.5, "ball") or world.get_colliders()[0]
    for refused in (lambda: world.set_thickness(-1e308), lambda: world.set_wind([NAN, 0, 0]),
                    lambda: world.set_gravity([0, 0, 2e3]), lambda: world.set_air_density(-1),
                    lambda: force.set_gravity([INF, 0, 0]), lambda: ball.set_friction(-1),
                    lambda: world.move_collider(0, [0, 0, 0], [0, 0, 0, 0])):
        with pytest.raises(ValueError):
            refused()
    assert (world.get_thickness(), world.get_air_density()) == (0.02, 0.1)
    assert world.get_wind().tolist() == [0, 0, 0] and world.get_gravity().tolist() == [0, -9.81, 0]
    assert force.get_gravity().tolist() == [0, -1, 0] and ball.get_friction() == 0.5
    assert ball.get_rotation().tolist() == [0, 0, 0, 1]
    # Out of the list, move_collider still does nothing and says nothing.
    world.move_collider(5, [NAN, 0, 0], [0, 0, 0, 0])


def grid_with_rotation(rotation):
    return lambda vk: vk.ClothMesh().init_grid(2, 2, 0.1, vk.Cloth("c", plain_material(vk)), vk.Solver(),
                                              [0, 0, 0], rotation)


# Degenerate geometry: accepted at the threshold 1e-9, refused below it or when not finite.
@pytest.mark.parametrize("make, message", [
    (lambda vk: vk.PlaneCollider([0, 0, 0], [0, 0, 0], 0.5),
     "normal: [0, 0, 0] is degenerate (accepted: a length of at least 1e-09)"),
    (lambda vk: vk.PlaneCollider([0, 0, 0], [0, 9e-10, 0], 0.5),
     "normal: [0, 9e-10, 0] is degenerate (accepted: a length of at least 1e-09)"),
    (lambda vk: vk.World().add_plane_collider([0, 0, 0], [NAN, 1, 0], 0.5, "p"),
     "normal[0]: nan is out of range (accepted: any finite number)"),
    (lambda vk: vk.CapsuleCollider(0.1, [1, 2, 3], [1, 2, 3], 0.5),
     "end: [1, 2, 3] is degenerate (accepted: ends at least 1e-09 apart, start is [1, 2, 3])"),
    (lambda vk: vk.World().add_capsule_collider([0, 0, 0], [0, 0, 5e-10], 0.1, 0.5, "c"),
     "end: [0, 0, 5e-10] is degenerate (accepted: ends at least 1e-09 apart, start is [0, 0, 0])"),
    (grid_with_rotation([0, 0, 0, 0]), "rotation: [0, 0, 0, 0] is degenerate (accepted: a norm of at least 1e-09)"),
    (grid_with_rotation([0, 0, 0, INF]), "rotation[3]: inf is out of range (accepted: any finite number)"),
    (lambda vk: vk_world_with_ball(vk).move_collider(0, [0, 0, 0], [5e-10, 0, 0, 0]),
     "new_rotation: [5e-10, 0, 0, 0] is degenerate (accepted: a norm of at least 1e-09)"),
])
def test_degenerate_geometry_is_refused_naming_the_key(vk, make, message):
    with pytest.raises(ValueError) as refused:
        make(vk)
    assert str(refused.value) == message


def test_geometry_at_the_threshold_is_taken(vk):
    assert vk.PlaneCollider([0, 0, 0], [0, 1e-9, 0], 0.5).get_normal().tolist() == [0, 1, 0]
    assert vk.CapsuleCollider(0.1, [0, 0, 0], [0, 0, 1e-9], 0.5).get_end().tolist() == [0, 0, 1e-9]
    grid_with_rotation([0, 0, 0, 1e-9])(vk)


# ---------------------------------------------------------------- files

def scene_with(physics=None, fabric=None, colliders=None):
    fabric_keys = {"name": "f", "rows": 2, "cols": 2, "material": {"density": 0.1, "compliance": {}}}
    return {"type": "scene", "physics": physics or {}, "fabrics": [{**fabric_keys, **(fabric or {})}],
            "colliders": colliders or []}


# (scene, the message after "<scene file>: ").
SCENE_VALUES = [
    (scene_with(physics={"collision": {"thickness": -1e308}}),
     "physics.collision.thickness: -1e+308 is out of range (accepted: 0 to 10)"),
    (scene_with(physics={"environment": {"wind": [1e19, 0, 0]}}),
     "physics.environment.wind[0]: 1e+19 is out of range (accepted: -1000 to 1000)"),
    (scene_with(physics={"environment": {"air_density": 1001}}),
     "physics.environment.air_density: 1001 is out of range (accepted: 0 to 1000)"),
    (scene_with(physics={"gravity": [0, -1000.5, 0]}),
     "physics.gravity[1]: -1000.5 is out of range (accepted: -1000 to 1000)"),
    (scene_with(physics={"substeps": 10001}),
     "physics.substeps: 10001 is out of range (accepted: whole numbers from 1 to 10000)"),
    (scene_with(physics={"iterations": -1}),
     "physics.iterations: -1 is out of range (accepted: whole numbers from 0 to 10000)"),
    (scene_with(fabric={"spacing": 0}), "fabrics[0].spacing: 0 is out of range (accepted: above 0 to 100)"),
    (scene_with(fabric={"translation": [0, 2e6, 0]}),
     "fabrics[0].translation[1]: 2000000 is out of range (accepted: -1000000 to 1000000)"),
    (scene_with(fabric={"rotation": [0, 0, 0, 0]}),
     "fabrics[0].rotation: [0, 0, 0, 0] is degenerate (accepted: a norm of at least 1e-09)"),
    (scene_with(fabric={"material": {"density": 2e6, "compliance": {}}}),
     "fabrics[0].material.density: 2000000 is out of range (accepted: 0 to 1000000)"),
    (scene_with(fabric={"material": {"compliance": {"bending": -1e-3}}}),
     "fabrics[0].material.compliance.bending: -0.001 is out of range (accepted: 0 to 1000000)"),
    (scene_with(fabric={"material": {"model": "physical", "stretch_stiffness": 1e10, "shear_stiffness": 1,
                                      "bending_rigidity": 1}}),
     "fabrics[0].material.stretch_stiffness: 10000000000 is out of range (accepted: above 0 to 1000000000)"),
    (scene_with(fabric={"pins": {"mode": "top_corners", "compliance": -1}}),
     "fabrics[0].pins.compliance: -1 is out of range (accepted: 0 to 1000000)"),
    (scene_with(colliders=[{"type": "sphere"}, {"type": "sphere", "radius": 0}]),
     "colliders[1].radius: 0 is out of range (accepted: above 0 to 10000)"),
    (scene_with(colliders=[{"type": "sphere", "center": [1e7, 0, 0]}]),
     "colliders[0].center[0]: 10000000 is out of range (accepted: -1000000 to 1000000)"),
    (scene_with(colliders=[{"type": "plane", "friction": 11}]),
     "colliders[0].friction: 11 is out of range (accepted: 0 to 10)"),
    (scene_with(colliders=[{"type": "plane", "normal": [0, 0, 0]}]),
     "colliders[0].normal: [0, 0, 0] is degenerate (accepted: a length of at least 1e-09)"),
    (scene_with(colliders=[{"type": "plane", "normal": [0, 1]}]),  # not three numbers: the zero vector
     "colliders[0].normal: [0, 0, 0] is degenerate (accepted: a length of at least 1e-09)"),
    (scene_with(colliders=[{"type": "capsule", "start": [0, 4, 0]}]),
     "colliders[0].end: [0, 4, 0] is degenerate (accepted: ends at least 1e-09 apart, start is [0, 4, 0])"),
]


@pytest.mark.parametrize("document, message", SCENE_VALUES, ids=[m.split(":")[0] for _, m in SCENE_VALUES])
def test_scene_values_out_of_range_are_refused_naming_the_file_and_key(vk, write, document, message):
    path = write(document)
    solver, world = vk.Solver(), vk.World()
    with pytest.raises(ValueError) as refused:
        vk.SceneLoader.load_scene(path, solver, world)
    assert str(refused.value) == f"{path}: {message}"


def test_preset_files_are_named_in_their_own_refusals(vk, write):
    physics = write({"environment": {"wind": [0, 0, -1001]}}, name="windy.json")
    material = write({"model": "physical", "density": 0, "stretch_stiffness": 1, "shear_stiffness": 1,
                      "bending_rigidity": 1}, name="weightless.json")
    scenes = [(scene_with(), physics, "environment.wind[2]: -1001 is out of range (accepted: -1000 to 1000)"),
              (scene_with(fabric={"material": material}), material,
               "density: 0 is out of range (accepted: above 0 to 1000)")]
    for document, preset, message in scenes:
        if preset == physics:
            document["physics"] = physics
        with pytest.raises(ValueError) as refused:
            vk.SceneLoader.load_scene(write(document), vk.Solver(), vk.World())
        assert str(refused.value) == f"{preset}: {message}"


def test_a_scene_at_every_bound_loads_and_steps(vk, write):
    document = scene_with(
        physics={"substeps": 1, "iterations": 0, "gravity": [0, -1000, 0],
                 "collision": {"thickness": 10}, "environment": {"wind": [1000, -1000, 0], "air_density": 0}},
        fabric={"spacing": 100, "translation": [-1e6, 0, 1e6], "rotation": [0, 0, 0, 1e-9],
                "material": {"density": 1e6, "compliance": {"structural": 0, "shear": 1e6, "bending": 0}},
                "pins": {"mode": "by_height", "compliance": 1e6}},
        colliders=[{"type": "plane", "normal": [0, 1e-9, 0], "friction": 10},
                   {"type": "sphere", "radius": 1e4, "friction": 0, "center": [0, -1e6, 0]},
                   {"type": "capsule", "radius": 5e-324, "end": [0, 0, 1e-9]},
                   {"type": "mesh", "path": MESH, "friction": 0}])
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene(write(document), solver, world)
    assert world.get_thickness() == 10 and len(world.get_colliders()) == 4
    solver.update(world, 10.0)
    assert solver.get_frame() == 1


# ---------------------------------------------------------------- long values in messages

LONG = "x" * 3000


def deep_folder(root):
    """A real folder whose path runs to some 3,800 characters."""
    folder = root
    for k in range(15):
        folder = folder / (f"{k:02d}" + "d" * 248)
    folder.mkdir(parents=True)
    return folder


@pytest.mark.parametrize("call", [
    lambda vk, long: vk.SceneLoader.load_scene(long + "/scene.json", vk.Solver(), vk.World()),
    lambda vk, long: vk.ConfigLoader.load_material(long + "/silk.json", plain_material(vk)),
    lambda vk, long: vk.ConfigLoader.save_physics(long + "/p.json", vk.Solver(), vk.World(), "p"),
    lambda vk, long: vk.World().add_mesh_collider(long + "/rock.obj", 0.5, "rock"),
    lambda vk, long: vk.MeshCollider(long + "/rock.obj", 0.5),
    lambda vk, long: vk.OBJExporter.export_obj(long + "/c.obj", vk.Cloth("c", plain_material(vk)), vk.Solver()),
    lambda vk, long: setattr(plain_material(vk), "model", long),
], ids=["scene", "material", "save", "mesh-factory", "mesh-collider", "obj-export", "model"])
def test_long_values_are_cut_in_the_middle(vk, tmp_path, capfd, call):
    long = str(tmp_path / LONG)
    with pytest.raises((RuntimeError, ValueError)) as refused:
        call(vk, long)
    message = str(refused.value)
    assert len(message) <= 300 and "..." in message
    assert str(tmp_path)[:30] in message and "xxxxxxxxxxxxxxxxxxxx" in message
    out, err = capfd.readouterr()  # the OBJ reader's own complaint names the path too
    for line in (out + err).splitlines():
        assert len(line) <= 300


def test_long_paths_in_file_messages_are_cut(vk, tmp_path, capfd):
    folder = deep_folder(tmp_path)
    broken = folder / "broken.json"
    broken.write_text('{"type": "scene", "fabrics": [' + " " * 100 + '"' + "y" * 5000)
    with pytest.raises(RuntimeError) as refused:
        vk.SceneLoader.load_scene(str(broken), vk.Solver(), vk.World())
    assert re.fullmatch(r"Invalid JSON in .{40,}\.\.\..*broken\.json: \[json\.exception\.parse_error\.101\].*",
                        str(refused.value)) and len(str(refused.value)) <= 300

    scene = folder / "scene.json"
    scene.write_text(json.dumps(scene_with(physics={"collision": {"thickness": 11}},
                                           colliders=[{"type": "mesh", "path": LONG}])))
    for document, ending in [(None, "physics.collision.thickness: 11 is out of range (accepted: 0 to 10)"),
                             (scene_with(fabric={"type": "mesh", "path": LONG}), "xxxxxxxx"),
                             (scene_with(colliders=[{"type": LONG}]), "xxxxxxxx")]:
        if document:
            scene.write_text(json.dumps(document))
        with pytest.raises((RuntimeError, ValueError)) as refused:
            vk.SceneLoader.load_scene(str(scene), vk.Solver(), vk.World())
        assert str(refused.value).endswith(ending) and len(str(refused.value)) <= 300

    exporter = vk.AlembicExporter()
    assert not exporter.open(str(folder / "missing" / "animation.abc"), ["c"], np.zeros((1, 3)), [[]], [[0]])
    out, err = capfd.readouterr()
    for line in (out + err).splitlines():
        assert len(line) <= 300, line
    assert out.startswith("[Vornu][ERROR] Alembic Exception: Could not create the archive in ")
    assert "animation.abc" not in out and out.rstrip().endswith("missing: No such file or directory")
