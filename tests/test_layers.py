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
