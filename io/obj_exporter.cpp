// OBJ writing of one cloth: a "v" line per particle of the cloth (its current position,
// %g numbers) and an "f" line per triangle with 1-based local numbers: 1 plus the first place
// of the corner in the cloth's particle list (a corner not in the list is written as 1),
// looked up in a table built once per file instead of searched for at every corner.
//
// A cloth with texture coordinates also gets a "vt" line per value of its layout and a "vn"
// line per particle (its normal in the current shape, counter-clockwise faces in front, as
// OBJ readers take them), and its corners are written v/vt/vn. A cloth without keeps the
// plain form. A target that cannot be opened or written is a std::runtime_error naming it: a
// cloth that was not written must not look as if it had been.
#include "io/obj_exporter.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/solver.h"
#include "io/checked_stream.h"
#include "io/local_index_map.h"
#include "io/vertex_normals.h"
#include "scene/cloth.h"
#include "scene/message_text.h"

namespace Vornu {

namespace {

std::string general(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// A cloth paired with another solver may list particles that solver does not have; that
// is refused before the file is touched.
void check_particles(const Cloth& cloth, const Solver& solver) {
    const std::size_t count = solver.get_particles().size();
    for (int g : cloth.get_particle_indices()) {
        if (g >= 0 && static_cast<std::size_t>(g) < count) continue;
        throw std::out_of_range("cloth '" + elide_middle(cloth.get_name()) + "' lists particle " + std::to_string(g) +
                                ", but the solver has " + std::to_string(count) + " particles");
    }
}

std::vector<int> local_faces(const Cloth& cloth, const LocalIndexMap& local) {
    std::vector<int> faces;
    faces.reserve(3 * cloth.get_triangles_native().size());
    for (const Triangle& t : cloth.get_triangles_native()) {
        for (int corner : {t.a, t.b, t.c}) faces.push_back(local.local_of(corner));
    }
    return faces;
}

void write_textured(std::ostream& out, const Cloth& cloth, const Solver& solver, const std::vector<int>& faces) {
    const std::vector<Particle>& particles = solver.get_particles();
    const std::vector<int>& particle_indices = cloth.get_particle_indices();
    const UVLayout& uvs = cloth.get_uv_layout();
    for (const UV& uv : uvs.values) out << "vt " << general(uv.u) << ' ' << general(uv.v) << '\n';
    const std::vector<Vector3> normals = vertex_normals(
        particle_indices.size(), faces, [&](int j) { return particles[particle_indices[j]].get_position(); });
    for (const Vector3& n : normals) out << "vn " << general(n.x()) << ' ' << general(n.y()) << ' ' << general(n.z()) << '\n';
    for (std::size_t k = 0; k < faces.size(); k += 3) {
        out << 'f';
        for (std::size_t c = k; c < k + 3; ++c) {
            const int vertex = faces[c] + 1;
            out << ' ' << vertex << '/' << uvs.corners[c] + 1 << '/' << vertex;
        }
        out << '\n';
    }
}

}  // namespace

void OBJExporter::export_obj(const std::string& filename, const Cloth& cloth, const Solver& solver) {
    check_particles(cloth, solver);
    std::ofstream out(filename, std::ios::out | std::ios::trunc);
    if (!out.is_open()) throw std::runtime_error("Could not open file: " + elide_middle(filename));

    const std::vector<Particle>& particles = solver.get_particles();
    const std::vector<int>& particle_indices = cloth.get_particle_indices();
    for (int g : particle_indices) {
        const Vector3& p = particles[g].get_position();
        out << "v " << general(p.x()) << ' ' << general(p.y()) << ' ' << general(p.z()) << '\n';
    }
    const std::vector<int> faces = local_faces(cloth, LocalIndexMap(particle_indices, LocalIndexMap::Repeated::first));
    if (cloth.get_uv_layout().values.empty()) {
        for (std::size_t k = 0; k < faces.size(); k += 3) {
            out << "f " << faces[k] + 1 << ' ' << faces[k + 1] + 1 << ' ' << faces[k + 2] + 1 << '\n';
        }
    } else {
        write_textured(out, cloth, solver, faces);
    }
    close_checked(out, filename);
}

}  // namespace Vornu
