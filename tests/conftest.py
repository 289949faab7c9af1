"""Shared fixtures: the module under test, and the project root as working directory (scene
and preset files name their paths relative to it)."""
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
