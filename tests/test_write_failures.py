"""Every writer of the engine reports a file it could not write: a target that cannot be
opened, and a disk that fills up while writing. None may report success with the data lost."""
import re

import pytest

from conftest import fill_disk


def grid_scene(vk):
    solver, world = vk.Solver(), vk.World()
    cloth = vk.Cloth("sheet", vk.ClothMaterial(0.1, 1e-6, 1e-6, 1e-4))
    vk.ClothMesh().init_grid(40, 40, 0.02, cloth, solver)  # some 60 KB as OBJ text
    world.add_cloth(cloth)
    world.add_sphere_collider([0, 0, 0], 0.5, 0.2, "ball")
    return solver, world, cloth


# Each engine writer, called with a target path; raising writers raise RuntimeError.
WRITERS = {
    "obj": lambda vk, path, solver, world, cloth: vk.OBJExporter.export_obj(path, cloth, solver),
    "material": lambda vk, path, solver, world, cloth: vk.ConfigLoader.save_material(path, cloth.get_material(), "m"),
    "physics": lambda vk, path, solver, world, cloth: vk.ConfigLoader.save_physics(path, solver, world, "p"),
    "scene": lambda vk, path, solver, world, cloth: vk.SceneExporter.save_scene(path, "s", solver, world),
}


@pytest.mark.parametrize("writer", WRITERS)
def test_a_target_that_cannot_be_opened_raises_naming_it(vk, tmp_path, writer):
    target = tmp_path / "out.txt"
    target.mkdir()  # a folder where the file should go
    with pytest.raises(RuntimeError, match=f"^Could not open file: {re.escape(str(target))}$"):
        WRITERS[writer](vk, str(target), *grid_scene(vk))


@pytest.mark.parametrize("writer", WRITERS)
def test_a_full_disk_raises_naming_the_file(vk, small_disk, writer):
    disk = small_disk("64k")
    fill_disk(disk)
    target = disk / "out.txt"
    with pytest.raises(RuntimeError, match=f"^Could not write file: {re.escape(str(target))}$"):
        WRITERS[writer](vk, str(target), *grid_scene(vk))


def test_snapshot_keeps_its_messages_and_reports_a_full_disk(vk, tmp_path, small_disk):
    solver, world, _ = grid_scene(vk)
    target = tmp_path / "state.vornu"
    target.mkdir()
    with pytest.raises(RuntimeError, match=r"^Invalid directory\.$"):
        vk.StateSerializer.save(str(target), solver, world)
    disk = small_disk("64k")
    fill_disk(disk)
    assert vk.StateSerializer.save(str(disk / "state.vornu"), solver, world) is False


def test_animation_archive_reports_a_full_disk(vk, tmp_path, small_disk, capfd):
    solver, world, cloth = grid_scene(vk)
    folder = tmp_path / "animation.abc"
    folder.mkdir()
    exporter = vk.AlembicExporter()
    args = (["sheet"], solver.get_positions(), [cloth.get_triangles()], [cloth.get_particle_indices()])
    assert exporter.open(str(folder), *args) is False
    assert capfd.readouterr().out == f"[Vornu][ERROR] Alembic Exception: Could not create the archive in {tmp_path}: Is a directory\n"

    disk = small_disk("256k")
    target = disk / "animation.abc"
    assert exporter.open(str(target), *args)
    fill_disk(disk)
    failure = f"^Could not (write|finish) file: {re.escape(str(target))}$"
    with pytest.raises(RuntimeError, match=failure):
        for frame in range(1, 20):  # each frame adds some 20 KB of new points
            exporter.write_frame(solver.get_positions() + frame * 0.01, 0.0)
    with pytest.raises(RuntimeError, match=failure):
        exporter.close()
    exporter.close()  # closed either way: nothing is left to finish

    # An archive that cannot be finished when the exporter goes: one line naming the folder,
    # never the file.
    (disk / "filler").unlink()
    hidden = disk / ".animation.abc.4242-0f0f0f0f.partial.abc"
    assert exporter.open(str(hidden), *args)
    fill_disk(disk)
    with pytest.raises(RuntimeError):
        for frame in range(1, 20):
            exporter.write_frame(solver.get_positions() + frame * 0.01, 0.0)
    del exporter
    line = f"Alembic Exception: Could not (write|finish) the archive in {re.escape(str(disk))}: No space left on device"
    assert re.fullmatch(rf"\[Vornu\]\[ERROR\] {line}\n", capfd.readouterr().out)
