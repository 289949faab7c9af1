"""The scenes and example scripts that ship with the package, for ``vornukit examples``.

An installed package holds them under ``vornukit/data/``: the scenes in ``scenes/`` beside
the presets and meshes they name, the scripts in ``examples/``. In a checkout they are its
``data/scenes/`` and ``examples/``. A scene names its presets and meshes as ``data/...``,
which the engine finds among the package's data from any folder, so a shipped scene, or a
copy of one, runs wherever it is.
"""
from __future__ import annotations

import ast
import json
import os
import shutil
from dataclasses import dataclass
from pathlib import Path

from vornukit.atomic import OutputSet

_PACKAGE = Path(__file__).resolve().parent
SCENE, SCRIPT = "scene", "script"


@dataclass(frozen=True)
class Example:
    """One shipped file: its name (the file's name), kind (``scene`` or ``script``), where
    it is, and a line saying what it is (the scene's name, the script's first line)."""

    name: str
    kind: str
    path: Path
    summary: str


class UnknownExample(LookupError):
    """A name that matches no shipped file, or more than one."""


def shipped_folders() -> dict[str, Path]:
    """The folder of each kind: the installed package's if it has them, else the checkout's."""
    installed = _PACKAGE / "data"
    if (installed / "scenes").is_dir():
        return {SCENE: installed / "scenes", SCRIPT: installed / "examples"}
    return {SCENE: _PACKAGE.parent / "data" / "scenes", SCRIPT: _PACKAGE.parent / "examples"}


def examples() -> list[Example]:
    """Every shipped scene, then every example script, each by name."""
    found = []
    for kind, pattern in ((SCENE, "*.json"), (SCRIPT, "*.py")):
        folder = shipped_folders()[kind]
        files = sorted(folder.glob(pattern)) if folder.is_dir() else []
        found += [Example(path.name, kind, path, _summary(kind, path)) for path in files]
    return found


def find_example(name: str) -> Example:
    """The shipped file called ``name``, with or without its suffix."""
    every = examples()
    matches = [e for e in every if name in (e.name, e.path.stem)]
    if len(matches) == 1:
        return matches[0]
    if matches:
        raise UnknownExample(f"{name!r} names more than one example: {', '.join(e.name for e in matches)}")
    known = ", ".join(e.name for e in every) or "none are installed"
    raise UnknownExample(f"no example named {name!r} (known: {known})")


def copy_examples(chosen: list[Example], folder: str | os.PathLike) -> list[Path]:
    """Copies the files into ``folder`` (created if needed), all of them or, if one cannot be
    written, none (``atomic.OutputError``); an existing file of the same name is left alone
    (``FileExistsError``). Returns the paths written."""
    folder = Path(folder)
    taken = [folder / e.name for e in chosen if (folder / e.name).exists()]
    if taken:
        raise FileExistsError(f"{taken[0]} exists already; copied nothing")
    with OutputSet(folder) as outputs:
        for example in chosen:
            with outputs.writing(example.name) as staged:
                shutil.copyfile(example.path, staged)
        return outputs.commit()


def _summary(kind: str, path: Path) -> str:
    """A scene's name, or a script's first docstring line; empty where it has none."""
    try:
        text = path.read_text(encoding="utf-8")
        if kind == SCENE:
            name = json.loads(text).get("name", "")
            return name if isinstance(name, str) else ""
        docstring = ast.get_docstring(ast.parse(text)) or ""
    except (OSError, ValueError, SyntaxError, AttributeError):
        return ""
    return docstring.strip().splitlines()[0] if docstring.strip() else ""
