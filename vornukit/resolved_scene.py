"""A scene with a sweep case's overrides applied and nothing left to look up.

The resolved document carries its physics and every fabric's material inline (a preset path
is replaced by the preset's content; a fabric without a material gets the default preset's),
and every mesh path is absolute. It therefore loads the same from any working directory and
on any machine that sees the same mesh files, which is what lets a worker run it and a user
rerun it by hand.

An override whose path passes through a preset reference (``fabrics[0].material.density``
while the material names a file) first inlines that preset, then changes its value: the
preset file itself is never touched.
"""
from __future__ import annotations

import copy
import os
from typing import Any, Sequence, cast

import _vornukit_core as core
from vornukit.overrides import Parameter, Step
from vornukit.scene_file import DEFAULT_MATERIAL, SceneFile


class OverrideError(ValueError):
    """A case's overrides cannot be applied to the scene, or a file it names cannot be read."""


def resolve_scene(document: dict, scene_file: str | os.PathLike | SceneFile,
                  overrides: Sequence[tuple[Parameter, Any]] = ()) -> dict:
    """A resolved copy of the scene ``document`` read from ``scene_file``, with ``overrides``.

    ``scene_file`` is the scene's path, or the ``SceneFile`` it was read into, whose presets
    are then read once for every case. An override whose path is inside another's is applied
    after it, so setting a material and that material's density in one case does what it says.
    """
    scene = scene_file if isinstance(scene_file, SceneFile) else SceneFile.of(document, scene_file)
    resolved = copy.deepcopy(document)
    for parameter, value in sorted(overrides, key=lambda pv: len(pv[0].steps)):
        _assign(resolved, parameter, copy.deepcopy(value), scene)
    _inline(resolved, scene)
    return resolved


def _assign(document: dict, parameter: Parameter, value: Any, scene_file: SceneFile) -> None:
    node: Any = document
    steps = parameter.steps
    for depth in range(len(steps) - 1):
        node = _descend(node, steps[: depth + 1], steps[depth + 1], parameter.path, scene_file)
    last = steps[-1]
    if isinstance(last, int):
        _check_index(node, steps, parameter.path)
    elif not isinstance(node, dict):
        raise OverrideError(f"{parameter.path}: {_show(steps[:-1])} is not an object")
    node[last] = value


def _descend(node: Any, where: tuple[Step, ...], following: Step, path: str, scene_file: SceneFile) -> Any:
    """The child at ``where`` (its last step taken from ``node``), made ready to step into."""
    step = where[-1]
    if isinstance(step, int):
        _check_index(node, where, path)
    elif not isinstance(node, dict):
        raise OverrideError(f"{path}: {_show(where[:-1])} is not an object")
    elif step not in node:
        if isinstance(following, int):
            raise OverrideError(f"{path}: the scene has no {_show(where)}")
        node[step] = _absent_value(where, scene_file)
    if _is_preset(where) and isinstance(node[step], str):
        node[step] = _read_preset(node[step], scene_file, path, material=_is_material(where))
    return node[step]


def _absent_value(where: tuple[Step, ...], scene_file: SceneFile) -> Any:
    """What the loader uses where the scene leaves a member out, written out so that it can be
    changed: the default material preset, the solver's own step counts, else nothing."""
    if _is_material(where):
        return DEFAULT_MATERIAL
    if where == ("physics",):
        solver = core.Solver()
        return {"substeps": solver.get_substeps(), "iterations": solver.get_iterations()}
    return {}


def _check_index(node: Any, where: tuple[Step, ...], path: str) -> None:
    if not isinstance(node, list):
        raise OverrideError(f"{path}: {_show(where[:-1])} is not a list")
    if cast(int, where[-1]) >= len(node):
        raise OverrideError(f"{path}: {_show(where)} is out of range ({_show(where[:-1])} has {len(node)})")


def _inline(document: dict, scene_file: SceneFile) -> None:
    if isinstance(document.get("physics"), str):
        document["physics"] = _read_preset(document["physics"], scene_file, "physics")
    fabrics = document.get("fabrics")
    for index, fabric in enumerate(fabrics if isinstance(fabrics, list) else []):
        if not isinstance(fabric, dict):
            continue
        material = fabric.get("material", DEFAULT_MATERIAL)
        if isinstance(material, str):
            fabric["material"] = _read_preset(material, scene_file, f"fabrics[{index}].material", material=True)
        if fabric.get("type", "grid") == "mesh":
            _make_absolute(fabric, scene_file)
    colliders = document.get("colliders")
    for collider in colliders if isinstance(colliders, list) else []:
        if isinstance(collider, dict) and collider.get("type") == "mesh":
            _make_absolute(collider, scene_file)


def _make_absolute(owner: dict, scene_file: SceneFile) -> None:
    path = owner.get("path")
    if isinstance(path, str) and path:
        owner["path"] = os.path.abspath(scene_file.resolve(path))


def _read_preset(path: str, scene_file: SceneFile, where: str, material: bool = False) -> Any:
    """A copy of the preset's content, to be inlined and changed (a ``material`` may be a
    preset's bare name); a preset that cannot be opened or parsed is an ``OverrideError``
    naming the place and the file."""
    found = scene_file.resolve_material(path) if material else scene_file.resolve(path)
    document = scene_file.preset(found)
    if document.unopened:
        raise OverrideError(f"{where}: could not open {found}: {document.unopened}")
    if not document.ok:
        raise OverrideError(f"{where}: {document.problems[0]}")
    return copy.deepcopy(document.value)


def _is_material(where: tuple[Step, ...]) -> bool:
    return len(where) == 3 and where[0] == "fabrics" and isinstance(where[1], int) and where[2] == "material"


def _is_preset(where: tuple[Step, ...]) -> bool:
    return where == ("physics",) or _is_material(where)


def _show(steps: Sequence[Step]) -> str:
    text = ""
    for step in steps:
        text += f"[{step}]" if isinstance(step, int) else (f".{step}" if text else step)
    return text or "the scene"
