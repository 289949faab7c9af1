#pragma once
// The accepted range of every number that reaches the engine, in one table: the API's
// setters and constructors, the preset and scene loaders and the snapshot loader all check
// against it, and the host's scene checks accept and refuse the same values. Every value
// must also be finite. A value outside its range is refused with one message,
//   <what>: <value> is out of range (accepted: <lo> to <hi>)
// where <what> names the argument, or the file and the key it was read from; degenerate
// geometry (a quaternion or a plane normal of no length, a capsule whose ends meet) is
// refused naming its key. Nothing is clamped: a value is taken as given or refused.
#include <limits>
#include <string>
#include <string_view>

#include "core/types.h"

namespace Vornu {

struct ValueRange {
    double lo;
    double hi;
    bool lo_open = false;  // lo itself refused

    // Finite and within the bounds (NaN is in no range).
    bool contains(double value) const {
        return (lo_open ? value > lo : value >= lo) && value <= hi && value - value == 0.0;
    }
};

namespace value_ranges {
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline constexpr ValueRange kThickness{0.0, 10.0};          // m
inline constexpr ValueRange kWind{-1e3, 1e3};               // m/s, each component
inline constexpr ValueRange kGravity{-1e3, 1e3};            // m/s^2, each component
inline constexpr ValueRange kAirDensity{0.0, 1e3};          // kg/m^3
inline constexpr ValueRange kSubsteps{1.0, 1e4};            // whole numbers
inline constexpr ValueRange kIterations{0.0, 1e4};          // whole numbers
inline constexpr ValueRange kFrameStep{0.0, 10.0, true};    // s
inline constexpr ValueRange kPhysicalDensity{0.0, 1e3, true};  // kg/m^2
inline constexpr ValueRange kComplianceDensity{0.0, 1e6};
inline constexpr ValueRange kStiffness{0.0, 1e9, true};     // stretch and shear, N/m
inline constexpr ValueRange kBendingRigidity{0.0, 1e3, true};  // N m
inline constexpr ValueRange kDamping{0.0, 1e4};             // 1/s
inline constexpr ValueRange kCompliance{0.0, 1e6};
inline constexpr ValueRange kFriction{0.0, 10.0};
inline constexpr ValueRange kRadius{0.0, 1e4, true};        // m
inline constexpr ValueRange kCoordinate{-1e6, 1e6};         // positions, translations, centres, origins (m)
inline constexpr ValueRange kSpacing{0.0, 100.0, true};     // m
inline constexpr ValueRange kScale{0.0, 1e4, true};         // a mesh's scale factor, each axis
// A running state's own numbers, which only need to be finite.
inline constexpr ValueRange kFinite{-kInfinity, kInfinity};
// Below this length a quaternion, a plane normal or a capsule's axis has no direction.
inline constexpr double kMinimumLength = 1e-9;
}  // namespace value_ranges

// "0 to 10", "above 0 to 1000", "any finite number", "0 or more"; whole numbers say so.
std::string accepted_text(const ValueRange& range, bool whole = false);

// Each problem_* returns the message refusing the value, or an empty string when it is
// accepted; the matching check_* throws that message as std::invalid_argument.
std::string value_problem(std::string_view what, double value, const ValueRange& range);
// Each component x, y, z, named what[0], what[1], what[2].
std::string point_problem(std::string_view what, const Vector3& point, const ValueRange& range);
// Finite components (x, y, z, w) and a length of at least kMinimumLength.
std::string rotation_problem(std::string_view what, const Vector4& xyzw);
// Finite components and a length of at least kMinimumLength.
std::string direction_problem(std::string_view what, const Vector3& direction);
// The ends of a segment at least kMinimumLength apart; the message names the end.
std::string segment_problem(std::string_view end_what, const Vector3& start, const Vector3& end);

void check_value(std::string_view what, double value, const ValueRange& range);
void check_point(std::string_view what, const Vector3& point, const ValueRange& range);
void check_rotation(std::string_view what, const Vector4& xyzw);
void check_direction(std::string_view what, const Vector3& direction);
void check_segment(std::string_view end_what, const Vector3& start, const Vector3& end);

}  // namespace Vornu
