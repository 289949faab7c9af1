// OBJ writing of one cloth: a "v" line per particle of the cloth (its current position,
// %g numbers) and an "f" line per triangle with 1-based local numbers: 1 plus the first place
// of the corner in the cloth's particle list (a corner not in the list is written as 1),
// looked up in a table built once per file instead of searched for at every corner. Nothing
// else is written. A target that cannot be opened or written is a std::runtime_error naming
// it: a cloth that was not written must not look as if it had been.
#include "io/obj_exporter.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/solver.h"
#include "io/checked_stream.h"
#include "io/local_index_map.h"
#include "scene/cloth.h"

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
        throw std::out_of_range("cloth '" + cloth.get_name() + "' lists particle " + std::to_string(g) +
                                ", but the solver has " + std::to_string(count) + " particles");
    }
}

}  // namespace

void OBJExporter::export_obj(const std::string& filename, const Cloth& cloth, const Solver& solver) {
    check_particles(cloth, solver);
    std::ofstream out(filename, std::ios::out | std::ios::trunc);
    if (!out.is_open()) throw std::runtime_error("Could not open file: " + filename);

    const std::vector<Particle>& particles = solver.get_particles();
    const std::vector<int>& particle_indices = cloth.get_particle_indices();
    for (int g : particle_indices) {
        const Vector3& p = particles[g].get_position();
        out << "v " << general(p.x()) << ' ' << general(p.y()) << ' ' << general(p.z()) << '\n';
    }
    const LocalIndexMap local(particle_indices, LocalIndexMap::Repeated::first);
    for (const Triangle& t : cloth.get_triangles_native()) {
        out << "f " << local.local_of(t.a) + 1 << ' ' << local.local_of(t.b) + 1 << ' '
            << local.local_of(t.c) + 1 << '\n';
    }
    close_checked(out, filename);
}

}  // namespace Vornu
