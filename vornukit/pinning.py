"""Turn a cloth's stored pin settings into solver pins.

The engine only stores a cloth's ``Pin``; choosing the particles is the host's decision. The
rules used here, in world space (the y axis points up):

* ``TOP_CORNERS``: the two extreme corners of the cloth's top edge. For a grid cloth the
  top edge is whichever of its four border lines (first row, last row, first column, last
  column) has the highest mean height; a tie goes to the last row, the top edge of an
  unrotated grid. Its two end particles are pinned. For a mesh cloth the top edge is the set
  of particles within a small tolerance of the highest point; its extreme corners are the
  particle of that set farthest from the set's centre and the particle farthest from that
  one.
* ``BY_HEIGHT``: every particle within ``threshold`` of the cloth's highest point.
* ``LEFT_EDGE`` / ``RIGHT_EDGE``: every particle within ``threshold`` of the cloth's lowest /
  highest world x, the side edge of a cloth hung from a vertical pole.
* ``INDICES`` / ``GROUP``: the particles at the places the pin settings list in the cloth's
  own particle list (a grid's row-major index, a mesh's OBJ vertex); for ``GROUP`` the scene
  loader took them from the mesh's vertex group.

Each pin holds its particle where it is now, with the pin's compliance.
"""
from __future__ import annotations

from typing import Sequence

import numpy as np

import _vornukit_core as core

_TOP_TOLERANCE = 1e-6


def pinned_particles(cloth: core.Cloth, positions: np.ndarray) -> list[int]:
    """Global indices of the particles the cloth's pin settings select.

    ``positions`` is the (N, 3) array of all solver positions (``Solver.get_positions()``).
    """
    mode = cloth.get_pin().get_pin_mode()
    indices = cloth.get_particle_indices()
    if mode == core.PinMode.NONE or not indices:
        return []
    if mode == core.PinMode.BY_HEIGHT:
        return _by_height(indices, positions, cloth.get_pin().get_threshold())
    if mode in (core.PinMode.INDICES, core.PinMode.GROUP):
        return _listed(cloth, indices, cloth.get_pin().get_indices())
    if mode in (core.PinMode.LEFT_EDGE, core.PinMode.RIGHT_EDGE):
        return _side_edge(indices, positions, cloth.get_pin().get_threshold(), mode == core.PinMode.LEFT_EDGE)
    grid = _grid_shape(cloth, len(indices))
    if grid is not None:
        return _grid_top_corners(indices, positions, *grid)
    return _mesh_top_corners(indices, positions)


def pin_cloth(solver: core.Solver, cloth: core.Cloth) -> list[int]:
    """Pin the particles selected by the cloth's pin settings; returns their indices."""
    positions = solver.get_positions()
    selected = pinned_particles(cloth, positions)
    compliance = cloth.get_pin().get_compliance()
    for index in selected:
        solver.add_pin(index, positions[index], compliance)
    return selected


def _by_height(indices: Sequence[int], positions: np.ndarray, threshold: float) -> list[int]:
    heights = positions[list(indices), 1]
    top = heights.max()
    return [i for i, y in zip(indices, heights) if y >= top - threshold]


def _listed(cloth: core.Cloth, indices: Sequence[int], places: Sequence[int]) -> list[int]:
    """The particles at ``places`` of the cloth's list, each once, in the order listed."""
    for place in places:
        if not 0 <= place < len(indices):
            raise ValueError(f"pin index {place} is not a vertex of cloth {cloth.get_name()!r}, "
                             f"which has {len(indices)}")
    return list(dict.fromkeys(indices[place] for place in places))


def _side_edge(indices: Sequence[int], positions: np.ndarray, threshold: float, left: bool) -> list[int]:
    xs = positions[list(indices), 0]
    if left:
        return [i for i, x in zip(indices, xs) if x <= xs.min() + threshold]
    return [i for i, x in zip(indices, xs) if x >= xs.max() - threshold]


def _grid_shape(cloth: core.Cloth, count: int) -> tuple[int, int] | None:
    """(rows, cols) when the cloth is a grid whose particle list matches its size."""
    rows, cols = cloth.get_rows(), cloth.get_cols()
    return (rows, cols) if rows > 0 and cols > 0 and rows * cols == count else None


def _grid_top_corners(indices: Sequence[int], positions: np.ndarray, rows: int, cols: int) -> list[int]:
    grid = np.asarray(indices).reshape(rows, cols)
    borders = [grid[rows - 1, :], grid[0, :], grid[:, 0], grid[:, cols - 1]]
    heights = [positions[line, 1].mean() for line in borders]
    best = max(range(len(borders)), key=lambda k: (heights[k], -k))
    line = borders[best]
    corners = [int(line[0]), int(line[-1])]
    return corners if corners[0] != corners[1] else corners[:1]


def _mesh_top_corners(indices: Sequence[int], positions: np.ndarray) -> list[int]:
    ids = np.asarray(indices)
    heights = positions[ids, 1]
    top = ids[heights >= heights.max() - _TOP_TOLERANCE]
    points = positions[top]
    first = top[np.argmax(np.linalg.norm(points - points.mean(axis=0), axis=1))]
    second = top[np.argmax(np.linalg.norm(points - positions[first], axis=1))]
    return sorted({int(first), int(second)})
