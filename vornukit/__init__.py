"""Host-side helpers for the Vornu cloth engine.

The engine itself is the extension module ``_vornukit_core``. This package adds what a host
program needs around it: the command line (``vornukit simulate``/``validate``/``info``/``sweep``/
``examples``), loading a scene with the forces and pins the command line adds (``load_scene``),
the check of scene files against the shipped JSON Schemas, turning a cloth's stored pin settings
into solver pins, the previews of a run (a movie and a picture of its last frame, drawn with
Pillow and encoded by imageio-ffmpeg), parameter sweeps on a Dask cluster (``sweep``; needs the
``sweep`` extra: ``pip install 'vornukit[sweep]'``), the shipped scenes and example scripts
(``examples``), and a script that opens a recorded animation in Blender.

The names below are imported on first use, so that importing the package (as the command
line does first) loads neither the engine nor NumPy.
"""
from __future__ import annotations

from importlib import import_module

TYPE_CHECKING = False  # read as true by type checkers; typing itself is not imported at run time
__version__ = "0.1.0"

_WHERE = {"load_scene": "vornukit.loading", "LoadedScene": "vornukit.loading",
          "pin_cloth": "vornukit.pinning", "pinned_particles": "vornukit.pinning",
          "simulate_scene": "vornukit.simulation", "SimulationResult": "vornukit.simulation",
          "sweep": "vornukit.sweeps", "validate_scene": "vornukit.validation",
          "ValidationReport": "vornukit.validation", "Problem": "vornukit.validation",
          "examples": "vornukit.shipped", "find_example": "vornukit.shipped", "Example": "vornukit.shipped"}

__all__ = ["__version__", *_WHERE]

if TYPE_CHECKING:
    from typing import Any

    from vornukit.loading import LoadedScene, load_scene
    from vornukit.pinning import pin_cloth, pinned_particles
    from vornukit.shipped import Example, examples, find_example
    from vornukit.simulation import SimulationResult, simulate_scene
    from vornukit.sweeps import sweep
    from vornukit.validation import Problem, ValidationReport, validate_scene


def __getattr__(name: str) -> Any:
    if name in _WHERE:
        return getattr(import_module(_WHERE[name]), name)
    raise AttributeError(f"module 'vornukit' has no attribute {name!r}")
