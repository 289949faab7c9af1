/*
 * Turns the JSON that names cloth vertices into solver particles. cloth_vertex and cloth_group
 * resolve one vertex, or a mesh's vertex group, to places in a cloth's own particle list.
 * named_fabric and stitch_end resolve a stitch end to a cloth and the solver particles it joins.
 * apply_pins builds a Pin from a fabric's pins object for the already built cloth. add_stitches
 * stages every entry as a Seam and adds pairs to the solver only after the whole array has passed.
 * Each refusal goes through refuse, which puts the JSON place before the reason.
 */
#include "io/scene_vertices.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/solver.h"
#include "io/file_defaults.h"
#include "io/json_numbers.h"
#include "scene/cloth.h"
#include "scene/message_text.h"
#include "scene/value_ranges.h"

namespace Vornu {

using nlohmann::json;

namespace {

// Names echoed in a message are cut well before the line's limit: a message may quote two.
constexpr std::size_t kNameEcho = 60;

// Wraps the name, shortened by elide_middle with the kNameEcho limit, in double quotes, so even an
// empty name or one with spaces reads as one item in a message.
std::string quoted(const std::string& name) { return "\"" + elide_middle(name, kNameEcho) + "\""; }

// "a, b, c", cut after the first few: a listing is a hint, not an inventory.
template <class Names>
std::string listing(const Names& names) {
    // With 14 names the text holds the first 12 and ends with ", ...". With exactly 12 nothing is
    // cut, since the check only runs when a thirteenth name arrives.
    constexpr std::size_t kListed = 12;
    std::string text;
    std::size_t listed = 0;
    for (const std::string& name : names) {
        if (listed == kListed) return text + ", ...";
        text += (listed++ ? ", " : "") + elide_middle(name, kNameEcho);
    }
    return text;
}

// Every refusal in this file ends here as std::invalid_argument, with the place's text, a colon,
// then the problem.
[[noreturn]] void refuse(const JsonPlace& place, const std::string& problem) {
    throw std::invalid_argument(place.text() + ": " + problem);
}

// One vertex of the cloth, as its place in the particle list.
int cloth_vertex(const json& member, const Cloth& cloth, const JsonPlace& place) {
    const std::size_t count = cloth.get_particle_indices().size();
    // This check is needed before the range is built: with no particles, count - 1 would wrap
    // around to the largest size_t.
    if (count == 0) refuse(place, "fabric " + quoted(cloth.get_name()) + " has no vertices");
    // The result is the vertex's place in the cloth's own list, not a solver particle index.
    // stitch_end maps it through get_particle_indices, while apply_pins stores it as it is.
    return read_int_value(member, place, ValueRange{0.0, static_cast<double>(count - 1)});
}

// The places of a mesh's named vertex group.
const std::vector<int>& cloth_group(const json& member, const Cloth& cloth, const JsonPlace& place) {
    // A member that is not a string makes get<std::string> throw nlohmann's type_error.
    const std::string name = member.get<std::string>();
    if (cloth.get_type() == 0) {
        refuse(place, "fabric " + quoted(cloth.get_name()) + " is a grid, which has no vertex groups");
    }
    const VertexGroups& groups = cloth.get_vertex_groups();
    const auto found = groups.find(name);
    // The returned reference points into the cloth's own group table, so it is valid only while
    // that cloth and its groups stay unchanged.
    if (found != groups.end()) return found->second;
    std::vector<std::string> names;
    // The hint lists the groups in the table's own iteration order.
    for (const auto& entry : groups) names.push_back(entry.first);
    refuse(place, "no vertex group " + quoted(name) + " in fabric " + quoted(cloth.get_name()) +
                      (names.empty() ? " (its mesh names none)" : " (groups: " + listing(names) + ")"));
}

// One end of a stitch, as the cloth's particles it joins, in order.
struct StitchEnd {
    const Cloth* cloth = nullptr;
    std::vector<int> particles;
};

const Cloth& named_fabric(const json& member, const std::vector<std::shared_ptr<Cloth>>& cloths,
                          const JsonPlace& place) {
    if (member.is_number()) {
        // This is refused first because with no cloths, size() - 1 would wrap around and the range
        // would accept any index.
        if (cloths.empty()) refuse(place, "the scene has no fabrics");
        return *cloths[read_int_value(member, place, ValueRange{0.0, static_cast<double>(cloths.size() - 1)})];
    }
    const std::string name = member.get<std::string>();
    const Cloth* found = nullptr;
    // Every match is counted rather than stopping at the first, so two fabrics sharing a name are
    // refused instead of one being picked.
    int matches = 0;
    for (const auto& cloth : cloths) {
        if (cloth->get_name() != name) continue;
        found = cloth.get();
        ++matches;
    }
    if (matches > 1) {
        refuse(place, quoted(name) + " names " + std::to_string(matches) +
                          " fabrics; give them different names, or name the fabric by its index");
    }
    if (!found) {
        std::vector<std::string> names;
        for (const auto& cloth : cloths) names.push_back(cloth->get_name());
        refuse(place, "no fabric named " + quoted(name) + " (fabrics: " + listing(names) + ")");
    }
    return *found;
}

StitchEnd stitch_end(const json& end, const std::vector<std::shared_ptr<Cloth>>& cloths, const JsonPlace& place) {
    if (!end.is_object()) refuse(place, "must be an object naming a fabric and a vertex or a group");
    if (!end.contains("fabric")) refuse(place.key("fabric"), "required key is missing");
    const bool vertex = end.contains("vertex");
    const bool group = end.contains("group");
    // Equal flags mean both keys or neither; the vertex flag tells which case it is.
    if (vertex == group) refuse(place, vertex ? "takes \"vertex\" or \"group\", not both" : "needs \"vertex\" or \"group\"");
    StitchEnd result;
    result.cloth = &named_fabric(end.at("fabric"), cloths, place.key("fabric"));
    const std::vector<int>& particles = result.cloth->get_particle_indices();
    if (vertex) {
        // Maps the cloth-local vertex to the solver particle it was built as. The range check in
        // cloth_vertex keeps this subscript inside particles.
        result.particles.push_back(particles[cloth_vertex(end.at("vertex"), *result.cloth, place.key("vertex"))]);
    } else {
        // A group yields its particles in the group's order, and add_stitches zips them in that
        // same order.
        for (int v : cloth_group(end.at("group"), *result.cloth, place.key("group"))) {
            result.particles.push_back(particles[v]);
        }
    }
    return result;
}

std::string vertex_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " vertex" : " vertices"); }

}  // namespace

void apply_pins(const json& fabric, Cloth& cloth, const JsonPlace& fabric_place) {
    if (!fabric.contains("pins")) return;
    const json& pins = fabric.at("pins");
    const JsonPlace place = fabric_place.key("pins");
    const std::string mode = pins.value("mode", "none");
    const double compliance =
        read_number(pins, "compliance", file_defaults::kPinCompliance, place, value_ranges::kCompliance);
    const double threshold = pins.value("threshold", file_defaults::kPinThreshold);
    // The pin starts as NONE, carrying the compliance and threshold read above; only a recognised
    // mode string below sets its mode.
    Pin pin(NONE, compliance, threshold);
    if (mode == "top_corners") pin.mode = TOP_CORNERS;
    if (mode == "by_height") pin.mode = BY_HEIGHT;
    if (mode == "left_edge") pin.mode = LEFT_EDGE;
    if (mode == "right_edge") pin.mode = RIGHT_EDGE;
    if (mode == "indices") {
        pin.mode = INDICES;
        if (!pins.contains("indices")) refuse(place.key("indices"), "required key is missing");
        const json& indices = pins.at("indices");
        if (!indices.is_array()) refuse(place.key("indices"), "must be an array of vertex indices");
        for (std::size_t k = 0; k < indices.size(); ++k) {
            // Each entry is checked on its own, so a refusal names it as pins.indices[k]. The
            // stored values are cloth-local vertex places.
            pin.indices.push_back(cloth_vertex(indices[k], cloth, place.key("indices").index(k)));
        }
    }
    if (mode == "group") {
        pin.mode = GROUP;
        if (!pins.contains("group")) refuse(place.key("group"), "required key is missing");
        pin.group = pins.at("group").get<std::string>();
        // Keeps both the group's name and a copy of its vertex places, resolved now against the
        // built cloth.
        pin.indices = cloth_group(pins.at("group"), cloth, place.key("group"));
    }
    // Any other mode leaves the cloth's pin settings as they were.
    if (pin.mode != NONE) cloth.set_pin(pin);
}

void add_stitches(const json& stitches, const std::vector<std::shared_ptr<Cloth>>& cloths, Solver& solver,
                  const JsonPlace& place) {
    if (!stitches.is_array()) refuse(place, "must be an array of stitches");
    struct Seam {
        std::vector<std::pair<int, int>> pairs;
        double compliance;
    };
    // Seams are only staged here: the solver receives nothing until the loop below has checked
    // every entry.
    std::vector<Seam> seams;
    for (std::size_t k = 0; k < stitches.size(); ++k) {
        const json& entry = stitches[k];
        const JsonPlace at = place.index(k);
        if (!entry.is_object()) refuse(at, "must be an object with \"a\" and \"b\"");
        for (const char* end : {"a", "b"}) {
            if (!entry.contains(end)) refuse(at.key(end), "required key is missing");
        }
        const double compliance =
            read_number(entry, "compliance", file_defaults::kStitchCompliance, at, value_ranges::kCompliance);
        const StitchEnd a = stitch_end(entry.at("a"), cloths, at.key("a"));
        const StitchEnd b = stitch_end(entry.at("b"), cloths, at.key("b"));
        // Example: a vertex end (1 particle) against a group of 4 is refused. Two groups of 4 give
        // 4 pairs, first to first, second to second.
        if (a.particles.size() != b.particles.size()) {
            refuse(at.key("b"), "has " + vertex_count(b.particles.size()) + " but a has " +
                                    vertex_count(a.particles.size()) + "; a stitch zips ends of the same size");
        }
        Seam seam{{}, compliance};
        for (std::size_t i = 0; i < a.particles.size(); ++i) {
            // This compares solver particle indices, so two different vertices of one fabric may
            // be stitched; only a pair joining a particle to itself is refused.
            if (a.particles[i] == b.particles[i]) {
                refuse(at, "joins a vertex of fabric " + quoted(a.cloth->get_name()) + " to itself");
            }
            seam.pairs.emplace_back(a.particles[i], b.particles[i]);
        }
        seams.push_back(std::move(seam));
    }
    // Reached only when every entry has passed, so a refused entry leaves the solver with none of
    // this array's stitches.
    for (const Seam& seam : seams) {
        for (const auto& [a, b] : seam.pairs) solver.add_stitch(a, b, seam.compliance);
    }
}

}  // namespace Vornu
