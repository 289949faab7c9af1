"""The surface-contact kernels' engine-level tests (tests/engine/surface_contact_tests.cpp:
distances, barrier, step bound, candidate search, friction, exact predicates), built on
demand in the CMake build folder that produced the module under test, and run group by
group."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _vornukit_core

ROOT = Path(__file__).resolve().parent.parent
GROUPS = ["distances", "distance_derivatives", "barrier_function", "pair_barrier", "mollifier", "step_bound",
          "search", "kept_candidates", "rest_limits", "friction", "predicates"]


def build_folder():
    """The module's own folder when it is a build of this checkout (a development or
    sanitizer build), else the build under build/ from which pip installed it."""
    module = Path(_vornukit_core.__file__).resolve()
    for folder in [module.parent, *sorted((ROOT / "build").glob("*/"))]:
        cache = folder / "CMakeCache.txt"
        if (cache.is_file() and (folder / module.name).is_file()
                and f"CMAKE_HOME_DIRECTORY:INTERNAL={ROOT}\n" in cache.read_text()):
            return folder
    return None


@pytest.fixture(scope="module")
def kernel_tests():
    folder = build_folder()
    if folder is None:
        pytest.skip("the module under test does not come from a CMake build of this checkout")
    # ninja comes with the interpreter's environment
    env = dict(os.environ, PATH=f"{Path(sys.executable).parent}{os.pathsep}{os.environ.get('PATH', '')}")
    built = subprocess.run(["cmake", "--build", str(folder), "--target", "surface_contact_tests"],
                           capture_output=True, text=True, env=env)
    assert built.returncode == 0, built.stdout + built.stderr
    return folder / "surface_contact_tests"


def test_every_group_is_run(kernel_tests):
    listed = subprocess.run([str(kernel_tests), "--list"], capture_output=True, text=True, check=True)
    assert listed.stdout.split() == GROUPS


@pytest.mark.parametrize("group", GROUPS)
def test_kernel_group(kernel_tests, group):
    result = subprocess.run([str(kernel_tests), group], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
