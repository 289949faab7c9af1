#pragma once
// Checked number members of preset and scene files. Every number the engine takes from a
// file is checked against its range (scene/value_ranges.h) as it is read, and refused with
// std::invalid_argument naming the file and the member's JSON path:
//   flag.json: physics.collision.thickness: -1e+308 is out of range (accepted: 0 to 10)
// An integer member may be fractional, far beyond 32 bits or a boolean in the file;
// converting such a value to int would be undefined or would wrap silently, so it is refused
// the same way. A member of another type, or an object that is not a JSON object, is the
// library's type error, as value() reports it.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/types.h"
#include "scene/value_ranges.h"

namespace Vornu {

// Where a member sits: the file it comes from and its JSON path.
class JsonPlace {
public:
    JsonPlace() = default;
    explicit JsonPlace(std::string file, std::string path = "") : file(std::move(file)), path(std::move(path)) {}

    JsonPlace key(std::string_view name) const;
    JsonPlace index(std::size_t i) const;
    // "file: path", or whichever of the two is known; a long file path is cut in the middle.
    std::string text() const;

private:
    std::string file;
    std::string path;
};

inline constexpr ValueRange kIntRange{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};

// object.value(key, fallback) for an int member, refused unless a whole number in `range`
// (a boolean is not a number).
int read_int(const nlohmann::json& object, const char* key, int fallback, const JsonPlace& place,
             const ValueRange& range = kIntRange);
// A whole number in `range` given as a member's value (an array's element), refused as
// read_int refuses it; a value of another type is the library's type error.
int read_int_value(const nlohmann::json& member, const JsonPlace& place, const ValueRange& range = kIntRange);
// object.value(key, fallback) for a number member, refused outside `range`.
double read_number(const nlohmann::json& object, const char* key, double fallback, const JsonPlace& place,
                   const ValueRange& range);
// A three-number member as vec3_from_json reads it (anything but an array of exactly three
// numbers is the zero vector), each component refused outside `range`.
Vector3 read_point(const nlohmann::json& member, const JsonPlace& place, const ValueRange& range);

}  // namespace Vornu
