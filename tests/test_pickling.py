"""The plain value types pickle and copy with every field: materials, pin settings, faces and
the records the loaders return (their fields not bound as attributes included)."""
import copy
import pickle

import numpy as np
import pytest


def same_state(a, b):
    """Equal states, arrays compared by value and nested records by their own states."""
    if hasattr(a, "__getstate__") and type(a).__module__ == "_vornukit_core":
        return type(a) is type(b) and same_state(a.__getstate__(), b.__getstate__())
    if isinstance(a, (tuple, list)):
        return len(a) == len(b) and all(same_state(x, y) for x, y in zip(a, b))
    if isinstance(a, np.ndarray):
        return np.array_equal(a, b)
    return a == b


def loaded_records(vk, tmp_path):
    header = vk.SceneLoader.get_scene_header("data/scenes/obstacle_course.json")
    solver, world = vk.Solver(), vk.World()
    vk.SceneLoader.load_scene("data/scenes/drape_sphere.json", solver, world)
    solver.update(world, 1 / 60)
    snapshot = str(tmp_path / "state.vornu")
    assert vk.StateSerializer.save(snapshot, solver, world)
    return [header, header.fabrics[0], header.colliders[0], vk.StateSerializer.get_state_info(snapshot)]


def made_values(vk):
    physical = vk.ClothMaterial.physical(0.25, 120.0, 8.0, 3e-5, 0.4)
    group_pin = vk.Pin(vk.PinMode.GROUP, 1e-5, 0.1)
    group_pin.set_indices([4, 1, 7])
    group_pin.set_group("collar")
    return [vk.Triangle(1, 2, 3), vk.AeroFace(4, 5, 6), vk.Pin(vk.PinMode.LEFT_EDGE, 1e-6, 0.03),
            vk.ClothMaterial(0.1, 1e-6, 2e-6, 3e-3), physical, vk.PinMode.BY_HEIGHT, group_pin]


def test_values_come_back_as_they_were(vk, tmp_path):
    values = made_values(vk) + loaded_records(vk, tmp_path)
    for value in values:
        for copied in (pickle.loads(pickle.dumps(value)), copy.deepcopy(value), copy.copy(value)):
            assert copied is not value or isinstance(value, vk.PinMode)
            assert same_state(value, copied)
    pin = pickle.loads(pickle.dumps(values[2]))
    assert (pin.get_pin_mode(), pin.get_compliance(), pin.get_threshold()) == (vk.PinMode.LEFT_EDGE, 1e-6, 0.03)
    pin = pickle.loads(pickle.dumps(values[6]))
    assert (pin.get_pin_mode(), pin.get_indices(), pin.get_group()) == (vk.PinMode.GROUP, [4, 1, 7], "collar")
    material = pickle.loads(pickle.dumps(values[4]))
    assert [getattr(material, k) for k in ("model", "density", "stretch_stiffness", "shear_stiffness",
                                           "bending_rigidity", "damping")] == ["physical", 0.25, 120.0, 8.0, 3e-5, 0.4]
    for record in values[-4:]:
        again = pickle.loads(pickle.dumps(record))
        names = [n for n in dir(record) if not n.startswith("_") and not isinstance(getattr(record, n), list)]
        assert [getattr(again, n) for n in names] == [getattr(record, n) for n in names]
    header, fabric = values[-4], values[-3]
    assert [f.name for f in header.fabrics] == [f.name for f in pickle.loads(pickle.dumps(header)).fabrics]
    # The fabric's placement is no attribute, yet it travels with the record.
    assert len(fabric.__getstate__()) == 10
    assert np.array_equal(fabric.__getstate__()[6], pickle.loads(pickle.dumps(fabric)).__getstate__()[6])


def test_a_pickled_material_builds_the_same_cloth(vk):
    material = vk.ClothMaterial.physical(0.25, 120.0, 8.0, 3e-5, 0.4)
    built = []
    for m in (material, pickle.loads(pickle.dumps(material))):
        solver, cloth = vk.Solver(), vk.Cloth("c", m)
        vk.ClothMesh().init_grid(3, 3, 0.1, cloth, solver)
        built.append((solver.get_inverse_masses(), m.model))
    assert np.array_equal(built[0][0], built[1][0]) and built[1][1] == "physical"


@pytest.mark.parametrize("name, fields", [
    ("Triangle", 3), ("AeroFace", 3), ("Pin", 5), ("ClothMaterial", 9), ("FabricInfo", 10),
    ("ColliderInfo", 3), ("SceneHeader", 5), ("StateInfo", 4)])
def test_a_state_of_the_wrong_length_is_refused(vk, name, fields):
    cls = getattr(vk, name)
    with pytest.raises(ValueError, match=f"a pickled {name} holds {fields} fields, got 2"):
        cls.__new__(cls).__setstate__((1, 2))
