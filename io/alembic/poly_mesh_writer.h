#pragma once
// The polygon-mesh schema of an object: points, face indices, face counts, the bounding box
// of the points and the vertex normals, one sample of each per mesh sample, and optionally
// texture coordinates per face corner. Later samples carry points and normals only; the
// topology and the texture coordinates then repeat the previous sample.
#include <cstdint>
#include <vector>

#include "io/alembic/alembic_time_sampling.h"

namespace Vornu {

class AlembicObjectWriter;
class AlembicPropertyWriter;
class AlembicSampleStore;

class PolyMeshWriter {
public:
    // Metadata of a mesh object and its schema compound, as readers match them.
    static constexpr const char* schema_name = ".geom";
    static constexpr const char* schema_metadata =
        "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1";
    static constexpr const char* object_metadata =
        "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1;"
        "schemaObjTitle=AbcGeom_PolyMesh_v1:.geom";

    // Adds the schema's properties to `object` (created with the metadata above); the texture
    // coordinates only `with_uvs`.
    PolyMeshWriter(AlembicObjectWriter& object, AlembicSampleStore& store,
                   std::uint32_t time_sampling_index, AlembicTimeSampling time_sampling, bool with_uvs);

    // positions and normals: x, y, z per point; uvs: u, v per face corner, in the order of
    // face_indices (ignored without texture coordinates). A full sample: points and topology.
    void set_sample(const std::vector<float>& positions, const std::vector<float>& normals,
                    const std::vector<std::int32_t>& face_indices, const std::vector<std::int32_t>& face_counts,
                    const std::vector<float>& uvs);
    // A sample that moves the points and keeps the topology.
    void set_positions(const std::vector<float>& positions, const std::vector<float>& normals);

private:
    void set_points(const std::vector<float>& positions);

    AlembicSampleStore& store;
    AlembicPropertyWriter& self_bounds_property;
    AlembicPropertyWriter& positions_property;
    AlembicPropertyWriter& face_indices_property;
    AlembicPropertyWriter& face_counts_property;
    AlembicPropertyWriter* uvs_property;  // none without texture coordinates
    AlembicPropertyWriter& normals_property;
};

}  // namespace Vornu
