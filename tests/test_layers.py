"""The engine's layers point one way, core <- scene <- io <- python: a folder includes
headers of its own layer and of the layers below it only."""
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
LAYERS = ["core", "scene", "io", "python"]
INCLUDED_FOLDER = re.compile(r'^\s*#\s*include\s+"([^/"]+)/', re.MULTILINE)
# Still pointing up: a mesh collider reads its OBJ file with io's loader.
KNOWN = {"scene/mesh_collider.cpp includes io/"}


@pytest.mark.parametrize("depth", range(len(LAYERS)), ids=LAYERS)
def test_a_layer_includes_nothing_above_it(depth):
    allowed = set(LAYERS[: depth + 1])
    wrong = [
        f"{path.relative_to(ROOT)} includes {folder}/"
        for path in sorted((ROOT / LAYERS[depth]).rglob("*"))
        if path.suffix in {".h", ".cpp"}
        for folder in INCLUDED_FOLDER.findall(path.read_text())
        if folder not in allowed
    ]
    assert sorted(set(wrong) - KNOWN) == []


INCLUDED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOLVER_FACADE = {"core/solver.h", "core/solver_method.h", "core/solver_methods.h"}


@pytest.mark.parametrize("pieces, forbidden", [
    # Constraints and self-contacts read and write the particle state; they know no solver,
    # and no method's internals.
    (["core/constraints", "core/self_contacts"], lambda header: header in SOLVER_FACADE or
     header.startswith("core/xpbd/")),
    # A method steps the state and the store it is given, not the solver holding them.
    (["core/xpbd"], lambda header: header == "core/solver.h"),
    # Forces and colliders act on the particle state; only the cloth builders add to a solver.
    (["scene"], lambda header: header == "core/solver.h"),
])
def test_the_solver_pieces_reach_no_further_than_they_need(pieces, forbidden):
    builders = {"scene/cloth_mesh.h", "scene/cloth_mesh.cpp"}
    wrong = [
        f"{path.relative_to(ROOT)} includes {header}"
        for folder in pieces
        for path in sorted((ROOT / folder).rglob("*"))
        if path.suffix in {".h", ".cpp"} and str(path.relative_to(ROOT)) not in builders
        for header in INCLUDED.findall(path.read_text())
        if forbidden(header)
    ]
    assert wrong == []
