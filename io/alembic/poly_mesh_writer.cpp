// Property order and metadata follow archives from the reference library: ".selfBnds"
// (six doubles, min xyz then max xyz, computed from the points), "P" (float triples),
// ".faceIndices" and ".faceCounts" (int32), then the geometry parameters "uv" (float pairs,
// one per face corner, not indexed) and "N" (float triples, one per point). An empty point
// set has the empty box (+max, -max), the value a box takes before it is extended by any
// point.
#include "io/alembic/poly_mesh_writer.h"

#include <array>
#include <limits>

#include "io/alembic/alembic_object_writer.h"
#include "io/alembic/alembic_property_writer.h"

namespace Vornu {

namespace {

using Kind = AlembicPropertyWriter::Kind;
using Pod = AlembicPropertyWriter::Pod;

AlembicPropertyWriter& add(AlembicObjectWriter& object, const char* name, Kind kind, Pod pod,
                           std::uint8_t extent, const char* metadata, std::uint32_t index,
                           AlembicTimeSampling sampling) {
    return object.add_property(
        AlembicPropertyWriter(name, kind, pod, extent, metadata, index, sampling));
}

// min x, y, z then max x, y, z; a NaN coordinate never extends the box.
std::array<double, 6> bounds_of(const std::vector<float>& positions) {
    constexpr double big = std::numeric_limits<double>::max();
    std::array<double, 6> box = {big, big, big, -big, -big, -big};
    for (std::size_t i = 0; i + 2 < positions.size(); i += 3) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double value = positions[i + axis];
            if (value < box[axis]) box[axis] = value;
            if (value > box[axis + 3]) box[axis + 3] = value;
        }
    }
    return box;
}

constexpr const char* uvs_metadata =
    "arrayExtent=1;geoScope=fvr;interpretation=vector;isGeomParam=true;podExtent=2;podName=float32_t";
constexpr const char* normals_metadata =
    "arrayExtent=1;geoScope=vtx;interpretation=normal;isGeomParam=true;podExtent=3;podName=float32_t";

}  // namespace

PolyMeshWriter::PolyMeshWriter(AlembicObjectWriter& object, AlembicSampleStore& store,
                               std::uint32_t time_sampling_index,
                               AlembicTimeSampling time_sampling, bool with_uvs)
    : store(store),
      self_bounds_property(add(object, ".selfBnds", Kind::scalar, Pod::float64, 6,
                               "interpretation=box", time_sampling_index, time_sampling)),
      positions_property(add(object, "P", Kind::array, Pod::float32, 3,
                             "geoScope=vtx;interpretation=point", time_sampling_index,
                             time_sampling)),
      face_indices_property(add(object, ".faceIndices", Kind::array, Pod::int32, 1, "",
                                time_sampling_index, time_sampling)),
      face_counts_property(add(object, ".faceCounts", Kind::array, Pod::int32, 1, "",
                               time_sampling_index, time_sampling)),
      uvs_property(with_uvs ? &add(object, "uv", Kind::array, Pod::float32, 2, uvs_metadata,
                                   time_sampling_index, time_sampling)
                            : nullptr),
      normals_property(add(object, "N", Kind::array, Pod::float32, 3, normals_metadata,
                           time_sampling_index, time_sampling)) {}

void PolyMeshWriter::set_points(const std::vector<float>& positions) {
    const std::array<double, 6> box = bounds_of(positions);
    self_bounds_property.set_sample(store, box.data(), 1);
    positions_property.set_sample(store, positions.data(), positions.size() / 3);
}

void PolyMeshWriter::set_sample(const std::vector<float>& positions, const std::vector<float>& normals,
                                const std::vector<std::int32_t>& face_indices,
                                const std::vector<std::int32_t>& face_counts, const std::vector<float>& uvs) {
    set_points(positions);
    face_indices_property.set_sample(store, face_indices.data(), face_indices.size());
    face_counts_property.set_sample(store, face_counts.data(), face_counts.size());
    if (uvs_property) uvs_property->set_sample(store, uvs.data(), uvs.size() / 2);
    normals_property.set_sample(store, normals.data(), normals.size() / 3);
}

void PolyMeshWriter::set_positions(const std::vector<float>& positions, const std::vector<float>& normals) {
    set_points(positions);
    face_indices_property.set_from_previous();
    face_counts_property.set_from_previous();
    if (uvs_property) uvs_property->set_from_previous();
    normals_property.set_sample(store, normals.data(), normals.size() / 3);
}

}  // namespace Vornu
