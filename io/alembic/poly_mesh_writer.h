#pragma once
// The polygon-mesh schema of an object: points, face indices, face counts and the bounding
// box of the points, one sample of each per mesh sample. Later samples may carry points
// only; the topology then repeats the previous sample.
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

    // Adds the schema's properties to `object` (created with the metadata above).
    PolyMeshWriter(AlembicObjectWriter& object, AlembicSampleStore& store,
                   std::uint32_t time_sampling_index, AlembicTimeSampling time_sampling);

    // positions: x, y, z per point. A full sample: points and topology.
    void set_sample(const std::vector<float>& positions, const std::vector<std::int32_t>& face_indices,
                    const std::vector<std::int32_t>& face_counts);
    // A sample that moves the points and keeps the topology.
    void set_positions(const std::vector<float>& positions);

private:
    void set_points(const std::vector<float>& positions);

    AlembicSampleStore& store;
    AlembicPropertyWriter& self_bounds_property;
    AlembicPropertyWriter& positions_property;
    AlembicPropertyWriter& face_indices_property;
    AlembicPropertyWriter& face_counts_property;
};

}  // namespace Vornu
