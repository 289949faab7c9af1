"""A scene file read once: its document, the presets it names and the meshes it builds from.

The check (``validation.py``), the size check (``limits.py``), the run (``simulation.py``) and
sweeps (``resolved_scene.py``) all work from one ``SceneFile``. Every file is read as
strictly as the engine's loaders read it, so what the host accepts the engine can load:

- JSON without NaN or Infinity, without a number beyond a double's range (the engine's parser
  refuses the whole file for one), without a string holding an unpaired surrogate;
- paths as the engine uses them, character for character: ``silk.json/`` is no file, even
  where a normalising path library would read it as ``silk.json``;
- each file named looked up where the engine's loaders look (``core.ConfigLoader.resolve_path``:
  as written, next to the scene, among the bundled data) and read once however often it is
  named;
- OBJ meshes through the engine's own reader, whose console complaints are captured and put
  in our words.
"""
from __future__ import annotations

import json
import math
import os
from dataclasses import dataclass, field
from typing import Any, Iterator

import numpy as np

import _vornukit_core as core
from vornukit.engine_output import captured_engine_output
from vornukit import messages

# A fabric that names no material loads this preset, looked up like any other path.
DEFAULT_MATERIAL = "data/configs/materials/silk.json"
# The name the engine gives a scene file without one.
DEFAULT_SCENE_NAME = "Untitled Scene"
# A fabric without "name" builds a cloth of this name.
DEFAULT_FABRIC_NAME = "default"
# Digits past which an integer is beyond a double's range (about 1.8e308).
_DOUBLE_DIGITS = 309


@dataclass(frozen=True)
class Problem:
    """One finding: the file, the JSON path inside it (empty for the whole file) and what is wrong."""

    file: str
    path: str
    message: str

    def __str__(self) -> str:
        file = messages.value(self.file)
        return f"{file}: {messages.value(self.path)}: {self.message}" if self.path else f"{file}: {self.message}"


@dataclass
class Document:
    """One JSON file as read: its value, or the problems that kept it from being read (and
    the system's reason when it could not be opened at all)."""

    file: str
    value: Any = None
    problems: list[Problem] = field(default_factory=list)
    unopened: str = ""

    @property
    def ok(self) -> bool:
        return not self.problems


@dataclass(frozen=True)
class Reference:
    """A file the scene names: what it is, where the scene names it, the path as written and
    the path the engine opens."""

    kind: str  # "physics", "material" or "mesh"
    where: str
    written: str
    found: str
    named: bool = True  # False for the default material of a fabric that names none


@dataclass(frozen=True)
class Mesh:
    """An OBJ file as the engine reads it: its vertex and triangle counts, or the problem that
    keeps it from being built."""

    vertices: int = 0
    triangles: int = 0
    problem: str = ""


def read_document(path: str | os.PathLike, missing: str = "no such file") -> Document:
    """The parsed file, or the one problem that stops it; ``missing`` words an absent file."""
    file = os.fspath(path)
    document = Document(file)
    try:
        with open(file, "rb") as handle:  # as written: "scene.json/" names no file
            text = handle.read().decode("utf-8-sig")
    except UnicodeDecodeError:
        document.problems.append(Problem(file, "", "is not UTF-8 text"))
        return document
    except ValueError:  # a path holding a NUL character names no file
        document.unopened = "No such file or directory"
        document.problems.append(Problem(file, "", missing))
        return document
    except OSError as error:
        document.unopened = error.strerror or str(error)
        if isinstance(error, (FileNotFoundError, NotADirectoryError)):
            document.problems.append(Problem(file, "", missing))
        elif isinstance(error, IsADirectoryError):
            document.problems.append(Problem(file, "", "is a folder, not a file"))
        else:
            document.problems.append(Problem(file, "", f"cannot be read: {document.unopened}"))
        return document
    try:
        document.value = json.loads(text, parse_constant=_refuse_constant, parse_int=_integer,
                                    parse_float=_number)
    except json.JSONDecodeError as error:
        document.problems.append(Problem(file, "", f"invalid JSON at line {error.lineno}, column {error.colno}: "
                                                   f"{error.msg}"))
    except RecursionError:
        document.problems.append(Problem(file, "", "invalid JSON: nested too deeply"))
    except ValueError as error:
        document.problems.append(Problem(file, "", f"invalid JSON: {error}"))
    else:
        document.problems.extend(Problem(file, path, message) for path, message in _unreadable_values(document.value))
        if document.problems:
            document.value = None
    return document


class _OutOfRange:
    """A number the engine's parser cannot hold as a double; it refuses the whole file."""

    def __init__(self, text: str):
        self.text = text


def _refuse_constant(name: str) -> Any:
    raise ValueError(f"{name} is not a JSON number")


def _number(text: str) -> Any:
    value = float(text)
    return value if math.isfinite(value) else _OutOfRange(text)


def _integer(text: str) -> Any:
    if len(text.lstrip("-")) > _DOUBLE_DIGITS:
        return _OutOfRange(text)
    value = int(text)
    try:
        float(value)
    except OverflowError:
        return _OutOfRange(text)
    return value


def _unreadable_values(value: Any, path: str = "") -> Iterator[tuple[str, str]]:
    """(JSON path, problem) of every number beyond a double's range and every string with an
    unpaired surrogate, in document order."""
    if isinstance(value, _OutOfRange):
        digits = len(value.text.lstrip("-"))
        yield path, f"is beyond the range of a number (about 1.8e308), got {messages.elide(value.text, 40)}" + (
            f" ({digits} digits)" if digits > 40 else "")
    elif isinstance(value, str):
        if not _is_unicode(value):
            yield path, "is not valid text: it holds an unpaired surrogate"
    elif isinstance(value, dict):
        for key, child in value.items():
            if not _is_unicode(key):
                yield path, "has a key that is not valid text: it holds an unpaired surrogate"
                continue
            yield from _unreadable_values(child, f"{path}.{key}" if path else key)
    elif isinstance(value, list):
        for index, child in enumerate(value):
            yield from _unreadable_values(child, f"{path}[{index}]")


def _is_unicode(text: str) -> bool:
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


class SceneFile:
    """A scene document with the presets and meshes it names, each read at most once."""

    def __init__(self, path: str | os.PathLike, document: Document, meshes: dict[str, Mesh] | None = None):
        self.path = os.fspath(path)
        self.document = document
        self._presets: dict[str, Document] = {}
        self._groups: dict[str, dict[str, list[int]]] = {}
        self.meshes = {} if meshes is None else meshes

    @classmethod
    def read(cls, path: str | os.PathLike, meshes: dict[str, Mesh] | None = None) -> SceneFile:
        """The scene at ``path``; ``meshes`` is the mesh cache of another scene naming the same
        meshes (a sweep's cases), so that each is read once for all of them."""
        return cls(path, read_document(path, missing="no such scene file"), meshes)

    @classmethod
    def of(cls, value: Any, path: str | os.PathLike) -> SceneFile:
        """A document already in memory, its relative paths read as if it were at ``path``."""
        return cls(path, Document(os.fspath(path), value))

    @property
    def value(self) -> Any:
        return self.document.value

    @property
    def is_object(self) -> bool:
        return isinstance(self.value, dict)

    @property
    def name(self) -> str:
        name = self.value.get("name", DEFAULT_SCENE_NAME) if self.is_object else DEFAULT_SCENE_NAME
        return name if isinstance(name, str) else DEFAULT_SCENE_NAME

    def fabrics(self) -> list[tuple[int, dict]]:
        """(index, fabric) of every fabric that is an object."""
        return _objects(self.value.get("fabrics") if self.is_object else None)

    def colliders(self) -> list[tuple[int, dict]]:
        return _objects(self.value.get("colliders") if self.is_object else None)

    def resolve(self, path: str) -> str:
        """Where the engine's loaders find ``path`` when this scene names it."""
        return core.ConfigLoader.resolve_path(path, self.path)

    def resolve_material(self, material: str) -> str:
        """Where the engine's loader finds a fabric's ``material`` string: a path as ``resolve``
        finds it, or the bundled preset a bare name ("silk") stands for."""
        return core.ConfigLoader.resolve_material(material, self.path)

    def material_presets(self) -> list[str]:
        """The preset names a bare ``material`` can reach from this scene, sorted."""
        return list(core.ConfigLoader.material_presets(self.path))

    def references(self) -> list[Reference]:
        """Every file the scene names, in document order: the physics preset, each fabric's
        material (the default one where it names none) and mesh, each mesh collider's mesh."""
        found: list[Reference] = []
        physics = self.value.get("physics") if self.is_object else None
        if isinstance(physics, str):
            found.append(Reference("physics", "physics", physics, self.resolve(physics)))
        for i, fabric in self.fabrics():
            if "material" not in fabric:
                found.append(Reference("material", f"fabrics[{i}]", DEFAULT_MATERIAL,
                                       self.resolve(DEFAULT_MATERIAL), named=False))
            elif isinstance(fabric["material"], str):
                found.append(Reference("material", f"fabrics[{i}].material", fabric["material"],
                                       self.resolve_material(fabric["material"])))
            if fabric.get("type") == "mesh" and isinstance(fabric.get("path"), str) and fabric["path"]:
                found.append(Reference("mesh", f"fabrics[{i}].path", fabric["path"], self.resolve(fabric["path"])))
        for i, collider in self.colliders():
            if collider.get("type") == "mesh" and isinstance(collider.get("path"), str) and collider["path"]:
                found.append(Reference("mesh", f"colliders[{i}].path", collider["path"],
                                       self.resolve(collider["path"])))
        return found

    def preset(self, found: str) -> Document:
        """The preset file at ``found`` (a resolved path), read once."""
        if found not in self._presets:
            self._presets[found] = read_document(found)
        return self._presets[found]

    def mesh(self, found: str) -> Mesh:
        """The OBJ file at ``found`` (a resolved path) as the engine reads it, read once."""
        key = os.path.join(os.getcwd(), found)  # joined, not normalised: "x.obj/" stays no file
        if key not in self.meshes:
            self.meshes[key] = _read_mesh(found)
        return self.meshes[key]

    def vertex_groups(self, found: str) -> dict[str, list[int]]:
        """The vertex groups of the OBJ file at ``found`` as the engine reads them: each "g" or
        "o" name with the vertices of its faces, ascending; read once."""
        key = os.path.join(os.getcwd(), found)
        if key not in self._groups:
            with captured_engine_output():
                self._groups[key] = dict(core.OBJLoader.load_groups(found)[1])
        return self._groups[key]


def _objects(value: Any) -> list[tuple[int, dict]]:
    return [(i, item) for i, item in enumerate(value) if isinstance(item, dict)] if isinstance(value, list) else []


def _read_mesh(found: str) -> Mesh:
    if not os.path.isfile(found):
        return Mesh(problem="no such OBJ file")
    with captured_engine_output() as output:
        ok, vertices, indices = core.OBJLoader.load(found)
    if not ok:
        said = output.text().replace("OBJ Error:", "").replace("OBJ Warning:", "").strip()
        return Mesh(problem="cannot be read as an OBJ mesh" + (f" ({said.splitlines()[0].strip()})" if said else ""))
    flat = np.asarray(indices, dtype=np.int64)
    corners = flat[: len(flat) - len(flat) % 3]
    wrong = np.flatnonzero((corners < 0) | (corners >= len(vertices)))
    if len(wrong):
        return Mesh(problem=f"triangle {wrong[0] // 3} names vertex {corners[wrong[0]]}, but the mesh has "
                            f"{len(vertices)} {'vertex' if len(vertices) == 1 else 'vertices'}")
    outside = _first_outside_coordinates(vertices)
    if outside:
        return Mesh(problem=outside)
    return Mesh(len(vertices), len(corners) // 3)


# Every point the engine builds from lies within this many metres of the origin on each axis.
COORDINATE_LIMIT = 1e6


def _first_outside_coordinates(vertices: Any) -> str:
    """The first vertex coordinate beyond the engine's range (or not a number), worded; else empty."""
    points = np.asarray(vertices, dtype=np.float64).reshape(-1)
    outside = np.flatnonzero(~(np.abs(points) <= COORDINATE_LIMIT))
    if not len(outside):
        return ""
    k = int(outside[0])
    return (f"vertices[{k // 3}][{k % 3}] must be between {-COORDINATE_LIMIT:g} and {COORDINATE_LIMIT:g}, "
            f"got {points[k]:g}")
