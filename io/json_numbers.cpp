/*
 * Implements the checked readers. JsonPlace grows its path one key or index at a time, so a nested
 * member reads as "file: a.b[2]", and its text heads every refusal. read_int_value inspects the
 * member's exact JSON type and checks the range before narrowing to int. read_number and
 * read_point read as the library does, then pass the value to check_value or check_point with the
 * place's text.
 */
#include "io/json_numbers.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "io/config_loader.h"
#include "scene/message_text.h"

namespace Vornu {

using nlohmann::json;

namespace {

// Room left for the key and the value: a message stays within about 300 characters.
constexpr std::size_t kFileEchoLimit = 160;

// A number is echoed through format_number; a boolean is echoed as its JSON text, cut to 40
// characters.
[[noreturn]] void refuse_int(const JsonPlace& place, const json& member, const ValueRange& range) {
    const std::string value = member.is_number() ? format_number(member.get<double>()) : member.dump();
    throw std::invalid_argument(place.text() + ": " + elide_middle(value, 40) + " is out of range (accepted: " +
                                accepted_text(range, true) + ")");
}

}  // namespace

JsonPlace JsonPlace::key(std::string_view name) const {
    return JsonPlace(file, path.empty() ? std::string(name) : path + "." + std::string(name));
}

JsonPlace JsonPlace::index(std::size_t i) const { return JsonPlace(file, path + "[" + std::to_string(i) + "]"); }

std::string JsonPlace::text() const {
    if (file.empty()) return path;
    const std::string shown = elide_middle(file, kFileEchoLimit);
    return path.empty() ? shown : shown + ": " + path;
}

int read_int(const json& object, const char* key, int fallback, const JsonPlace& place, const ValueRange& range) {
    // A missing key or a non-object goes to value(), which gives the unchecked fallback or raises
    // the library's type error.
    if (!object.is_object() || !object.contains(key)) return object.value(key, fallback);
    return read_int_value(object.at(key), place.key(key), range);
}

int read_int_value(const json& member, const JsonPlace& where, const ValueRange& range) {
    if (member.is_number_unsigned()) {
        // Compared before any conversion: the range's bounds are ints, exact as doubles.
        const auto value = member.get<std::uint64_t>();
        // hi is clamped at 0 before the cast so that a negative bound cannot wrap; 5000000000
        // against kIntRange exceeds 2147483647 and is refused before narrowing.
        if (value > static_cast<std::uint64_t>(std::max(range.hi, 0.0)) || static_cast<double>(value) < range.lo) {
            refuse_int(where, member, range);
        }
        return static_cast<int>(value);
    }
    if (member.is_number_integer()) {
        const auto value = member.get<std::int64_t>();
        if (static_cast<double>(value) < range.lo || static_cast<double>(value) > range.hi) {
            refuse_int(where, member, range);
        }
        return static_cast<int>(value);
    }
    if (member.is_number_float()) {
        const double value = member.get<double>();
        // 3.0 passes as 3 and 3.5 is refused; NaN also fails, since trunc(NaN) never equals NaN.
        if (!(std::trunc(value) == value && range.contains(value))) refuse_int(where, member, range);
        return static_cast<int>(value);
    }
    // Any other type, such as a string, reaches get<int> and raises the library's type error.
    if (member.is_boolean()) refuse_int(where, member, range);
    return member.get<int>();
}

double read_number(const json& object, const char* key, double fallback, const JsonPlace& place,
                   const ValueRange& range) {
    // A missing key yields the fallback, which is range-checked like a read value.
    const double value = object.value(key, fallback);
    check_value(place.key(key).text(), value, range);
    return value;
}

Vector3 read_point(const json& member, const JsonPlace& place, const ValueRange& range) {
    const Vector3 point = vec3_from_json(member);
    check_point(place.text(), point, range);
    return point;
}

}  // namespace Vornu
