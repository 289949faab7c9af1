// Module-level functions, after the registered types: which triangles of a surface pass
// through each other, or through colliders (core/surface_contacts/intersections.h). The
// answer for two triangles is exact for the given doubles.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/surface_contacts/collider_surfaces.h"
#include "core/surface_contacts/intersections.h"
#include "python/registration.h"
#include "scene/collider.h"

namespace Vornu::bind {

namespace {

using surface::ColliderSurfaces;

// Copies the array's buffer as one flat list of x, y, z per vertex, 3N doubles in row order. Only
// the shape is checked here.
std::vector<double> positions_from(const py::array_t<double, py::array::forcecast>& positions) {
    if (positions.ndim() != 2 || positions.shape(1) != 3) {
        throw py::value_error("positions must have shape (N, 3)");
    }
    const double* data = positions.data();
    return std::vector<double>(data, data + positions.size());
}

using IndexArray = py::array_t<long long, py::array::forcecast>;

std::vector<int> triangles_from(const IndexArray& triangles) {
    // Each index becomes an int. Example: −5 and 2147483648 both map to −1, which the intersection
    // routines report as a missing vertex.
    if (triangles.ndim() != 2 || triangles.shape(1) != 3) throw py::value_error("triangles must have shape (M, 3)");
    std::vector<int> out(static_cast<std::size_t>(triangles.size()));
    const long long* data = triangles.data();
    for (std::size_t k = 0; k < out.size(); ++k) {
        // Beyond the int range cannot name a vertex: -1 is reported as a missing vertex.
        out[k] = data[k] >= 0 && data[k] <= 0x7fffffff ? static_cast<int>(data[k]) : -1;
    }
    return out;
}

py::array_t<long long> pairs_array(const std::vector<std::array<int, 2>>& pairs) {
    // Returns a new (K, 2) int64 array with the pairs in the order given.
    py::array_t<long long> out({static_cast<py::ssize_t>(pairs.size()), py::ssize_t{2}});
    auto view = out.mutable_unchecked<2>();
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        view(k, 0) = pairs[k][0];
        view(k, 1) = pairs[k][1];
    }
    return out;
}

// The scene's colliders at their current poses, as the contact kernels see them.
ColliderSurfaces surfaces_of(const std::vector<std::shared_ptr<Collider>>& colliders, std::vector<double>& points) {
    // Each collider appends its geometry to points, and surfaces refers into it. The two must
    // therefore be passed to the kernel together. The STL caster lets None through as a null
    // shared_ptr, so None is checked here and raises ValueError.
    ColliderSurfaces surfaces;
    for (const std::shared_ptr<Collider>& collider : colliders) {
        if (collider == nullptr) throw py::value_error("colliders must not hold None");
        collider->add_surface(surfaces, points);
    }
    return surfaces;
}

py::array_t<long long> find_self_intersections_of(const py::array_t<double, py::array::forcecast>& positions,
                                                  const IndexArray& triangles) {
    // Both inputs are converted in full before the search. A shape error raises ValueError before
    // any intersection work starts.
    return pairs_array(surface::find_self_intersections(positions_from(positions), triangles_from(triangles)));
}

py::array_t<long long> find_collider_intersections_of(const py::array_t<double, py::array::forcecast>& positions,
                                                      const IndexArray& triangles,
                                                      const std::vector<std::shared_ptr<Collider>>& colliders) {
    // points is filled by surfaces_of and must outlive the call below, which reads it alongside
    // surfaces.
    std::vector<double> points;
    // The colliders are converted before positions and triangles, so a None collider raises
    // ValueError before any shape check runs.
    const ColliderSurfaces surfaces = surfaces_of(colliders, points);
    return pairs_array(
        surface::find_collider_intersections(positions_from(positions), triangles_from(triangles), surfaces, points));
}

}  // namespace

// Both functions take plain arrays rather than a Solver, so they can check any surface, such as a
// solver's positions read with get_positions.
void register_intersection_queries(py::module_& m) {
    m.def("find_self_intersections", &find_self_intersections_of, py::arg("positions"), py::arg("triangles"),
          "Returns the pairs of triangles (i < j) that share no vertex and meet, touching included, as an int64 array "
          "of shape (K, 2) in ascending order. positions: (N, 3) in m; triangles: (M, 3) vertex indices. Exact for the "
          "given doubles. ValueError for a wrong shape, a missing vertex or a position that is not finite.");
    m.def("find_collider_intersections", &find_collider_intersections_of, py::arg("positions"), py::arg("triangles"),
          py::arg("colliders"),
          "Returns the (triangle, collider) pairs where a triangle meets a collider, as an int64 array of shape (K, 2) "
          "in ascending order, colliders at their current poses: a plane's closed half-space behind it, a sphere's or "
          "capsule's closed solid, a mesh's triangles as a surface. positions and triangles as for "
          "find_self_intersections. ValueError as there, or for None among the colliders.");
}

}  // namespace Vornu::bind
