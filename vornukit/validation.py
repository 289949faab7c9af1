"""Checks a scene file, and the preset and mesh files it names, before anything is built.

Whatever ``vornukit simulate`` would refuse before its first frame, the check refuses, in the
same words; ``simulate`` runs it first. The shape of each file kind is a JSON Schema shipped in
``vornukit/schemas`` (scene, material and physics files; editors can use the same files),
with the range of every number the engine accepts. On top of the schemas:

- the files are read as strictly as the engine reads them (``scene_file.py``);
- every file a scene names must be found where the engine's loaders will look for it: as
  written, then next to the scene file, then in the engine's bundled data; every OBJ mesh
  must be read by the engine's reader with triangles naming vertices it has;
- a rotation, a plane's normal, a capsule's axis must not be degenerate;
- every vertex a pin or a stitch names must be one of its fabric's, every fabric and vertex
  group it names must exist, and a stitch's two ends must have as many vertices;
- each cloth's output file name must fit a file system's name;
- the scene's particles must fit the engine's indices and, unless told not to, the memory
  available (``limits.py``).

A problem is one line naming the file, the JSON path and what is wrong::

    flag.json: fabrics[0].rows: must be a positive integer, got -5

Keys that no schema knows are warnings, not errors: the engine ignores them, but they are
usually a misspelt key whose value is then silently left at its default.
"""
from __future__ import annotations

import difflib
import json
import math
import os
from dataclasses import dataclass, field
from functools import cache
from importlib import resources
from pathlib import Path
from typing import Any, Iterable

from jsonschema import Draft202012Validator, ValidationError  # type: ignore[import-untyped]
from referencing import Registry, Resource

import _vornukit_core as core
from vornukit import limits, messages, outputs
from vornukit.scene_file import DEFAULT_FABRIC_NAME, Document, Problem, Reference, SceneFile, read_document

__all__ = ["Problem", "ValidationReport", "schema_directory", "validate", "validate_scene", "validate_file"]

SCHEMA_FILES = ("common", "scene", "material", "physics")
# Shortest length of a rotation, a plane's normal, and a capsule's axis.
DEGENERATE = 1e-9
# A mesh collider's placement, which the other shapes do not read.
_MESH_PLACEMENT = ("translation", "rotation", "scale")
# Material keys that only the physical model reads.
_PHYSICAL_KEYS = ("stretch_stiffness", "shear_stiffness", "bending_rigidity", "damping")


@dataclass
class ValidationReport:
    """Errors stop a run; warnings do not."""

    errors: list[Problem] = field(default_factory=list)
    warnings: list[Problem] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        return not self.errors


def schema_directory() -> Path:
    """The folder holding ``scene.schema.json``, ``material.schema.json`` and ``physics.schema.json``."""
    return Path(str(resources.files("vornukit") / "schemas"))


@cache
def _validators() -> dict[str, Draft202012Validator]:
    schemas = {name: json.loads((schema_directory() / f"{name}.schema.json").read_text(encoding="utf-8"))
               for name in SCHEMA_FILES}
    registry = Registry().with_resources(
        (f"{name}.schema.json", Resource.from_contents(schema)) for name, schema in schemas.items())
    return {name: Draft202012Validator(schema, registry=registry) for name, schema in schemas.items()}


def validate_scene(scene_path: str | os.PathLike, check_references: bool = True,
                   size_check: bool = True) -> ValidationReport:
    """Check a scene file and, with ``check_references``, every file it names and its size."""
    return validate(SceneFile.read(scene_path), check_references, size_check)


def validate(scene: SceneFile, check_references: bool = True, size_check: bool = True) -> ValidationReport:
    """Check a scene already read. With ``check_references``, also every file it names (presets
    against their schemas, meshes through the engine's reader) and then its size: the particle
    count must fit the engine's indices and, with ``size_check``, the estimated memory must be
    available."""
    report = ValidationReport()
    if not _readable(scene.document, report):
        return report
    _check_document(scene.value, "scene", scene.path, report)
    if not scene.is_object:
        return report
    _check_shapes(scene, report)
    _check_cloth_names(scene, report)
    if check_references:
        _check_references(scene, report)
        if report.ok:
            _check_vertex_references(scene, report)
        if report.ok:
            _check_size(scene, report, size_check)
    return report


def validate_file(path: str | os.PathLike, kind: str) -> ValidationReport:
    """Check one material or physics preset file (``kind`` "material" or "physics")."""
    report = ValidationReport()
    document = read_document(path)
    if _readable(document, report):
        _check_document(document.value, kind, document.file, report)
    return report


def _readable(document: Document, report: ValidationReport) -> bool:
    report.errors.extend(document.problems)
    return document.ok


def _check_document(document: Any, kind: str, file: str, report: ValidationReport) -> None:
    errors: list[Problem] = []
    warnings: list[Problem] = []
    for error in sorted(_validators()[kind].iter_errors(document), key=lambda e: _document_order(document, e)):
        for problem, is_warning in _problems(error, file):
            found = warnings if is_warning else errors
            if problem not in found:
                found.append(problem)
    # A file of another kind (or no kind) fails everywhere; its "type" says all there is to say.
    wrong_kind = [problem for problem in errors if problem.path == "type"]
    if wrong_kind:
        report.errors.extend(wrong_kind)
        return
    report.errors.extend(errors)
    report.warnings.extend(warnings)
    if kind == "material":
        _check_material_model(document, file, "", report)
    elif kind == "scene" and isinstance(document, dict):
        for i, fabric in enumerate(_list(document.get("fabrics"))):
            if isinstance(fabric, dict):
                _check_material_model(fabric.get("material"), file, f"fabrics[{i}].material.", report)
                if fabric.get("type", "grid") != "mesh" and "scale" in fabric:
                    report.warnings.append(Problem(file, f"fabrics[{i}].scale", "is read only for mesh fabrics; ignored"))
        for i, collider in enumerate(_list(document.get("colliders"))):
            if isinstance(collider, dict) and collider.get("type", "plane") != "mesh":
                for key in _MESH_PLACEMENT:
                    if key in collider:
                        report.warnings.append(Problem(file, f"colliders[{i}].{key}",
                                                       "is read only for mesh colliders; ignored"))


def _document_order(document: Any, error: ValidationError) -> list[int]:
    """Where the error's value sits in the file: its keys' and indices' positions, in turn."""
    order, node = [], document
    for part in error.absolute_path:
        order.append(list(node).index(part) if isinstance(node, dict) else part)
        node = node[part]
    return order


def _problems(error: ValidationError, file: str) -> Iterable[tuple[Problem, bool]]:
    """One schema error as problems; unknown keys come out as warnings."""
    where = list(error.absolute_path)
    if error.validator == "additionalProperties":
        known = sorted(error.schema.get("properties", {}))
        for key in sorted(set(error.instance) - set(known)):
            nearest = difflib.get_close_matches(key, known, n=1, cutoff=0.0)
            hint = f"; the nearest known key is {json.dumps(nearest[0])}" if nearest else ""
            yield Problem(file, _json_path(where), f"unknown key {json.dumps(key)}{hint}"), True
    elif error.validator == "oneOf" and _branch_error(error) is not None:
        yield from _problems(_branch_error(error), file)
    elif error.validator == "required":
        for key in error.validator_value:
            if isinstance(error.instance, dict) and key not in error.instance:
                yield Problem(file, _json_path([*where, key]), "required key is missing"), False
    else:
        yield Problem(file, _json_path(where), _what_is_wrong(error)), False


def _branch_error(error: ValidationError) -> ValidationError | None:
    """Of a value that fits none of several kinds, the first error of the kind of its own
    JSON type (a number out of the number's range, not "is not an array")."""
    kind = _json_type(error.instance)
    for sub in error.context or ():
        if error.validator_value[sub.schema_path[0]].get("type") == kind:
            return sub
    return None


def _json_type(value: Any) -> str:
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, (int, float)):
        return "number"
    for kind, name in ((dict, "object"), (list, "array"), (str, "string")):
        if isinstance(value, kind):
            return name
    return "null"


def _json_path(parts: list[Any]) -> str:
    text = ""
    for part in parts:
        text += f"[{part}]" if isinstance(part, int) else (f".{part}" if text else str(part))
    return text


def _what_is_wrong(error: ValidationError) -> str:
    got = f", got {_show(error.instance)}"
    if error.validator in ("minimum", "maximum", "exclusiveMinimum") and error.schema.get("type") != "integer":
        accepted = _range(error.schema)
        if accepted:
            return f"must be {accepted}{got}"
    if error.validator == "const":
        return f"must be {json.dumps(error.validator_value)}{got}"
    if error.validator == "enum":
        choices = ", ".join(json.dumps(choice) for choice in error.validator_value)
        return f"must be one of {choices}{got}{_did_you_mean(error.instance, error.validator_value)}"
    if error.validator == "oneOf":
        return f"must be {' or '.join(_expected(branch) for branch in error.validator_value)}{got}"
    if error.validator == "pattern":
        return f"must be a number, or a number written as a string{got}"
    if error.validator == "maximum" and error.schema.get("type") == "integer":
        return f"must be {_expected(error.schema)} no larger than {error.validator_value}{got}"
    return f"must be {_expected(error.schema)}{got}"


def _did_you_mean(value: Any, choices: list[Any]) -> str:
    if not isinstance(value, str):
        return ""
    close = difflib.get_close_matches(value, [c for c in choices if isinstance(c, str)], n=1)
    return f" (did you mean {json.dumps(close[0])}?)" if close else ""


_ARTICLES = {"integer": "an integer", "number": "a number", "string": "a string", "object": "an object",
             "array": "an array", "boolean": "true or false", "null": "null"}


def _expected(schema: dict) -> str:
    """What a value kind of the schemas accepts, in words ("a positive integer")."""
    kind = schema.get("type")
    if isinstance(kind, list):
        return " or ".join(_ARTICLES[k] for k in kind)
    if kind == "integer" and schema.get("minimum") == 1:
        return "a positive integer"
    if kind == "number" and _range(schema):
        return f"a number {_range(schema)}"
    if kind in ("integer", "number"):
        low = schema.get("minimum")
        if schema.get("exclusiveMinimum") == 0:
            return f"a positive {kind}"
        if low == 0:
            return f"a non-negative {kind}"
    if kind == "array" and schema.get("minItems") == schema.get("maxItems") is not None:
        return f"an array of {schema['minItems']} {schema['items']['type']}s"
    if kind == "array" and schema.get("minItems") == 1:
        return "a non-empty array"
    if kind == "string" and schema.get("minLength") == 1:
        return "a non-empty string"
    return _ARTICLES.get(str(kind), "valid")


def _range(schema: dict) -> str:
    """A number kind's accepted range in words, when it has both ends ("between 0 and 10",
    "above 0 and at most 100"); else empty."""
    high = schema.get("maximum")
    if high is None:
        return ""
    if "exclusiveMinimum" in schema:
        return f"above {schema['exclusiveMinimum']:g} and at most {high:g}"
    if "minimum" in schema:
        return f"between {schema['minimum']:g} and {high:g}"
    return ""


def _show(value: Any, limit: int = 60) -> str:
    if isinstance(value, float) and not math.isfinite(value):
        return str(value)
    return messages.elide(json.dumps(value, ensure_ascii=False), limit)


def _check_material_model(material: Any, file: str, where: str, report: ValidationReport) -> None:
    """The physical figures of a material that does not ask for the physical model are ignored."""
    if not isinstance(material, dict) or material.get("model") == "physical":
        return
    for key in _PHYSICAL_KEYS:
        if key in material:
            report.warnings.append(Problem(file, where + key, 'is read only with "model": "physical"; ignored'))


def _check_references(scene: SceneFile, report: ValidationReport) -> None:
    """Every file the scene names must be found; presets are checked against their schemas,
    each once however often it is named; meshes must build."""
    checked: set[str] = set()
    for reference in scene.references():
        if not os.path.isfile(reference.found):
            report.errors.append(Problem(scene.path, reference.where, _missing(reference, scene)))
        elif reference.kind == "mesh":
            problem = scene.mesh(reference.found).problem
            if problem:
                report.errors.append(Problem(scene.path, reference.where,
                                             f"{messages.value(reference.written)}: {problem}"))
        elif reference.found not in checked:
            checked.add(reference.found)
            document = scene.preset(reference.found)
            if _readable(document, report):
                _check_document(document.value, reference.kind, document.file, report)


def _check_shapes(scene: SceneFile, report: ValidationReport) -> None:
    """Shapes the engine cannot build: a zero rotation, a plane without a normal direction, a
    capsule whose ends coincide (each below ``DEGENERATE``, keys left out taking the loader's
    defaults)."""
    def refuse(where: str, message: str) -> None:
        report.errors.append(Problem(scene.path, where, message))

    for i, fabric in scene.fabrics():
        rotation = _numbers(fabric.get("rotation", [0, 0, 0, 1]), 4)
        if rotation is not None and math.hypot(*rotation) < DEGENERATE:
            refuse(f"fabrics[{i}].rotation", f"must have a length of at least {DEGENERATE:g}, "
                                             f"got {_show(fabric['rotation'])}")
    for i, collider in scene.colliders():
        kind = collider.get("type", "plane")
        rotation = _numbers(collider.get("rotation", [0, 0, 0, 1]), 4)
        if kind == "mesh" and rotation is not None and math.hypot(*rotation) < DEGENERATE:
            refuse(f"colliders[{i}].rotation", f"must have a length of at least {DEGENERATE:g}, "
                                               f"got {_show(collider['rotation'])}")
        if kind == "plane":
            normal = _numbers(collider.get("normal", [0, 1, 0]), 3)
            if normal is not None and math.hypot(*normal) < DEGENERATE:
                refuse(f"colliders[{i}].normal", f"must have a length of at least {DEGENERATE:g}, "
                                                 f"got {_show(collider['normal'])}")
        elif kind == "capsule":
            start = _numbers(collider.get("start", [0, 0, 0]), 3)
            end = _numbers(collider.get("end", [0, 4, 0]), 3)
            if start is not None and end is not None and math.dist(start, end) < DEGENERATE:
                refuse(f"colliders[{i}].end", f"must be at least {DEGENERATE:g} from start, got {_show(end)} "
                                              f"and start {_show(start)}")


def _numbers(value: Any, count: int) -> list[float] | None:
    """``value`` when it is a list of ``count`` numbers (else the schema has said what is wrong)."""
    if isinstance(value, list) and len(value) == count and all(_json_type(v) == "number" for v in value):
        return value
    return None


@dataclass
class _Fabric:
    """What the pins and stitches of a scene may name of one of its fabrics."""

    name: str
    vertices: int
    groups: dict[str, list[int]] | None  # None for a grid


def _scene_fabrics(scene: SceneFile) -> list[_Fabric]:
    counts = dict(limits.fabric_particles(scene))
    fabrics = []
    for i, fabric in scene.fabrics():
        mesh = fabric.get("type", "grid") == "mesh"
        groups = scene.vertex_groups(scene.resolve(fabric["path"])) if mesh else None
        fabrics.append(_Fabric(fabric.get("name", DEFAULT_FABRIC_NAME), counts.get(i, 0), groups))
    return fabrics


class _Refused(Exception):
    """A name or an index a scene gives that its fabrics do not have: where, and why."""

    def __init__(self, where: str, message: str):
        super().__init__(message)
        self.where = where


def _check_vertex_references(scene: SceneFile, report: ValidationReport) -> None:
    """Pins by index or group, and stitches, name vertices, groups and fabrics the scene has
    (the schema has checked their form)."""
    fabrics = _scene_fabrics(scene)
    try:
        for (i, fabric), built in zip(scene.fabrics(), fabrics):
            pins = fabric.get("pins", {})
            where = f"fabrics[{i}].pins"
            if pins.get("mode") == "indices":
                for k, index in enumerate(pins["indices"]):
                    _vertex(built, index, f"{where}.indices[{k}]")
            elif pins.get("mode") == "group":
                _group(built, pins["group"], f"{where}.group")
        for k, stitch in enumerate(scene.value.get("stitches", [])):
            ends = [_stitch_end(fabrics, stitch[end], f"stitches[{k}].{end}") for end in ("a", "b")]
            (fabric_a, a), (_, b) = ends
            if len(a) != len(b):
                raise _Refused(f"stitches[{k}].b", f"has {_vertex_count(len(b))} but a has {_vertex_count(len(a))}; "
                                                   "a stitch zips ends of the same size")
            if any(x == y for x, y in zip(a, b)):
                raise _Refused(f"stitches[{k}]", f"joins a vertex of fabric {_quoted(fabric_a.name)} to itself")
    except _Refused as refused:
        report.errors.append(Problem(scene.path, refused.where, str(refused)))


def _stitch_end(fabrics: list[_Fabric], end: dict, where: str) -> tuple[_Fabric, list[tuple[int, int]]]:
    """The fabric a stitch end names and its (fabric, vertex) pairs, in zipping order."""
    if ("vertex" in end) == ("group" in end):
        raise _Refused(where, 'takes "vertex" or "group", not both' if "vertex" in end else 'needs "vertex" or "group"')
    place = _named_fabric(fabrics, end["fabric"], f"{where}.fabric")
    fabric = fabrics[place]
    if "vertex" in end:
        return fabric, [(place, _vertex(fabric, end["vertex"], f"{where}.vertex"))]
    return fabric, [(place, v) for v in _group(fabric, end["group"], f"{where}.group")]


def _named_fabric(fabrics: list[_Fabric], name: str | int | float, where: str) -> int:
    if not isinstance(name, str):  # an index, whole (the schema has checked it)
        if name >= len(fabrics):
            raise _Refused(where, f"must be the index of a fabric, from 0 to {len(fabrics) - 1}, got {name}")
        return int(name)
    found = [k for k, fabric in enumerate(fabrics) if fabric.name == name]
    if len(found) > 1:
        raise _Refused(where, f"{_quoted(name)} names {len(found)} fabrics; give them different names, "
                              "or name the fabric by its index")
    if not found:
        raise _Refused(where, f"no fabric named {_quoted(name)} (fabrics: {_listing(f.name for f in fabrics)})")
    return found[0]


def _vertex(fabric: _Fabric, index: int, where: str) -> int:
    if fabric.vertices == 0:
        raise _Refused(where, f"fabric {_quoted(fabric.name)} has no vertices")
    if index >= fabric.vertices:
        raise _Refused(where, f"must be a vertex of fabric {_quoted(fabric.name)}, from 0 to {fabric.vertices - 1}, "
                              f"got {index}")
    return index


def _group(fabric: _Fabric, name: str, where: str) -> list[int]:
    if fabric.groups is None:
        raise _Refused(where, f"fabric {_quoted(fabric.name)} is a grid, which has no vertex groups")
    if name not in fabric.groups:
        known = f"groups: {_listing(sorted(fabric.groups))}" if fabric.groups else "its mesh names none"
        raise _Refused(where, f"no vertex group {_quoted(name)} in fabric {_quoted(fabric.name)} ({known})")
    return fabric.groups[name]


def _quoted(name: str) -> str:
    return json.dumps(messages.elide(name, 60), ensure_ascii=False)


def _listing(names: Iterable[str], shown: int = 12) -> str:
    names = list(names)
    return ", ".join(messages.elide(name, 60) for name in names[:shown]) + (", ..." if len(names) > shown else "")


def _vertex_count(n: int) -> str:
    return f"{n} vertex" if n == 1 else f"{n} vertices"


def _check_cloth_names(scene: SceneFile, report: ValidationReport) -> None:
    """Each cloth's output file name must fit in a file system's name."""
    fabrics = scene.fabrics()
    names = [fabric.get("name", DEFAULT_FABRIC_NAME) for _, fabric in fabrics]
    if not all(isinstance(name, str) for name in names):
        return
    for (i, fabric), safe in zip(fabrics, outputs.cloth_names(names)):
        size = len((safe + outputs.CLOTH_SUFFIX).encode())
        if size > outputs.MAX_FILE_NAME:
            report.errors.append(Problem(scene.path, f"fabrics[{i}].name", (
                f"is too long: the cloth's file {messages.elide(safe, 40)}{outputs.CLOTH_SUFFIX} would have a "
                f"name of {size} bytes, more than the {outputs.MAX_FILE_NAME} a file system allows")))


def _check_size(scene: SceneFile, report: ValidationReport, memory: bool) -> None:
    """The particles must fit the engine's indices and, with ``memory``, in the memory
    available (``limits.estimate_scene``)."""
    try:
        limits.check_index_range(scene)
        if memory:
            limits.check_memory(scene)
    except limits.TooLarge as error:
        report.errors.append(Problem(scene.path, error.where, str(error)))


def _missing(reference: Reference, scene: SceneFile) -> str:
    written = messages.value(reference.written)
    if not reference.named:
        return f"names no material, and the default material was not found: {written}"
    if reference.kind == "material" and core.ConfigLoader.is_preset_name(reference.written):
        presets = ", ".join(scene.material_presets()) or "none found"
        return f"no material file or preset named {json.dumps(reference.written)} (presets: {presets})"
    what = {"physics": "physics preset", "material": "material preset", "mesh": "OBJ file"}[reference.kind]
    return f"no such {what}: {written}"


def _list(value: Any) -> list:
    return value if isinstance(value, list) else []
