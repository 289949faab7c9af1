"""Shared fixtures: the module under test, and the project root as working directory (scene
and preset files name their paths relative to it)."""
import json
from pathlib import Path

import pytest

import _vornukit_core

ROOT = Path(__file__).resolve().parent.parent


@pytest.fixture
def vk():
    return _vornukit_core


@pytest.fixture(autouse=True)
def project_root_cwd(monkeypatch):
    monkeypatch.chdir(ROOT)


@pytest.fixture
def solver_of(vk):
    """Makes a solver holding free particles at the given points."""
    def make(points, substeps=1, iterations=1):
        solver = vk.Solver()
        for point in points:
            solver.add_particle(vk.Particle(point))
        solver.set_substeps(substeps)
        solver.set_iterations(iterations)
        return solver
    return make


@pytest.fixture
def write(tmp_path):
    """Writes text, or a JSON value, to a file under tmp_path; returns its path."""
    def write_file(content, name="input.json"):
        path = tmp_path / name
        path.write_text(content if isinstance(content, str) else json.dumps(content), encoding="utf-8")
        return str(path)
    return write_file
