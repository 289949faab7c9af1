#pragma once
// The parts of a scene file that name a cloth's vertices: pins by index or by vertex group,
// and the stitches that sew fabrics together. A vertex is its place in the cloth's particle
// list: a grid's row-major index (row r, column c of a grid of C columns is r * C + c), a
// mesh's OBJ vertex (from 0). A group is one of a mesh's vertex groups (scene/vertex_groups.h).
//
// Every name and index is checked before anything is stored or added, and refused with
// std::invalid_argument naming the file and the JSON path:
//   shirt.json: stitches[2].b.group: no vertex group "sleeve" in fabric "back" (groups: collar, hem)
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace Vornu {

class Cloth;
class JsonPlace;
class Solver;

// A fabric's "pins" object, read into the built cloth's pin settings: "mode" "indices" with
// "indices", or "group" with "group", beside the modes that select by position.
void apply_pins(const nlohmann::json& fabric, Cloth& cloth, const JsonPlace& place);

// The scene's "stitches" (at `place`), added to the solver: each entry joins vertex to
// vertex, or group to group zipped in order, of the cloths built from the file's fabrics
// (`cloths`, in file order; an entry names one by its "name" or its index). Every entry is
// checked before any stitch is added.
void add_stitches(const nlohmann::json& stitches, const std::vector<std::shared_ptr<Cloth>>& cloths, Solver& solver,
                  const JsonPlace& place);

}  // namespace Vornu
