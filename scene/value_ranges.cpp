/*
 * Builds the messages that refuse values against the ranges of value_ranges.h. Each *_problem
 * function returns an empty string for an accepted value or the message, and each check_* hands
 * that result to throw_if, which throws std::invalid_argument only for a message. Vectors are
 * checked component by component, and only the first component out of range is reported, named by
 * its index. Rotations and directions also test their length, but only once every component is
 * finite.
 */
#include "scene/value_ranges.h"

#include <cmath>
#include <stdexcept>

#include "scene/message_text.h"

namespace Vornu {

namespace {

using value_ranges::kMinimumLength;

// named("center", "[1]") gives "center[1]".
std::string named(std::string_view what, const char* index) { return std::string(what) + index; }

template <typename Vector>
std::string list_text(const Vector& v) {
    std::string text = "[";
    // A vector (1, 0.5, 0) becomes "[1, 0.5, 0]".
    for (Eigen::Index i = 0; i < v.size(); ++i) text += (i ? ", " : "") + format_number(v[i]);
    return text + "]";
}

template <typename Vector>
std::string components_problem(std::string_view what, const Vector& v, const ValueRange& range) {
    // Index names run from [0] to [3], as many as a Vector4 has components.
    static const char* const kIndex[] = {"[0]", "[1]", "[2]", "[3]"};
    for (Eigen::Index i = 0; i < v.size(); ++i) {
        std::string problem = value_problem(named(what, kIndex[i]), v[i], range);
        if (!problem.empty()) return problem;
    }
    return "";
}

std::string degenerate(std::string_view what, const std::string& value, const std::string& rule) {
    return std::string(what) + ": " + value + " is degenerate (accepted: " + rule + ")";
}

std::string length_rule(const char* of) { return std::string(of) + " of at least " + format_number(kMinimumLength); }

void throw_if(const std::string& problem) {
    if (!problem.empty()) throw std::invalid_argument(problem);
}

}  // namespace

std::string accepted_text(const ValueRange& range, bool whole) {
    // Only kFinite has both ends infinite. Otherwise kRadius reads "above 0 to 10000", and
    // kSubsteps with whole set reads "whole numbers from 1 to 10000".
    if (std::isinf(range.lo) && std::isinf(range.hi)) return "any finite number";
    const std::string lo = (range.lo_open ? "above " : "") + format_number(range.lo);
    // A range with a finite lower end and no upper end reads, for example, "0 or more".
    if (std::isinf(range.hi)) return lo + " or more";
    return (whole ? "whole numbers from " : "") + lo + " to " + format_number(range.hi);
}

std::string value_problem(std::string_view what, double value, const ValueRange& range) {
    // contains() refuses NaN and infinities in every range, so these values always reach the
    // message.
    if (range.contains(value)) return "";
    return std::string(what) + ": " + format_number(value) + " is out of range (accepted: " + accepted_text(range) +
           ")";
}

std::string point_problem(std::string_view what, const Vector3& point, const ValueRange& range) {
    return components_problem(what, point, range);
}

std::string rotation_problem(std::string_view what, const Vector4& xyzw) {
    std::string problem = components_problem(what, xyzw, value_ranges::kFinite);
    // A zero quaternion gives "q: [0, 0, 0, 0] is degenerate (accepted: a norm of at least
    // 1e-09)".
    if (problem.empty() && !(xyzw.norm() >= kMinimumLength)) {
        problem = degenerate(what, list_text(xyzw), length_rule("a norm"));
    }
    return problem;
}

std::string direction_problem(std::string_view what, const Vector3& direction) {
    std::string problem = components_problem(what, direction, value_ranges::kFinite);
    if (problem.empty() && !(direction.norm() >= kMinimumLength)) {
        problem = degenerate(what, list_text(direction), length_rule("a length"));
    }
    return problem;
}

std::string segment_problem(std::string_view end_what, const Vector3& start, const Vector3& end) {
    // Coinciding ends at the origin give "end: [0, 0, 0] is degenerate (accepted: ends at least
    // 1e-09 apart, start is [0, 0, 0])".
    if ((end - start).norm() >= kMinimumLength) return "";
    return degenerate(end_what, list_text(end),
                      "ends at least " + format_number(kMinimumLength) + " apart, start is " + list_text(start));
}

void check_value(std::string_view what, double value, const ValueRange& range) {
    throw_if(value_problem(what, value, range));
}

void check_point(std::string_view what, const Vector3& point, const ValueRange& range) {
    throw_if(point_problem(what, point, range));
}

void check_rotation(std::string_view what, const Vector4& xyzw) { throw_if(rotation_problem(what, xyzw)); }

void check_direction(std::string_view what, const Vector3& direction) { throw_if(direction_problem(what, direction)); }

void check_segment(std::string_view end_what, const Vector3& start, const Vector3& end) {
    throw_if(segment_problem(end_what, start, end));
}

}  // namespace Vornu
