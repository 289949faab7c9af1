#pragma once
// Each collider kind in our files, in one table: its "type" in a scene file and its kind
// byte in a snapshot; then what a scene file's collider means by a missing key. The scene
// loader, the scene header, the scene exporter and the snapshot take them from here and
// switch on the kind for the shape's own fields.
#include <array>
#include <cstdint>
#include <string>

#include "scene/collider.h"

namespace Vornu {

struct ColliderKindInfo {
    ColliderKind kind;
    const char* type;            // "type" of a scene file's collider
    std::uint8_t snapshot_code;  // kind byte of a snapshot's collider record
};

inline constexpr std::array<ColliderKindInfo, 4> kColliderKinds = {{
    {ColliderKind::PLANE, "plane", 1},
    {ColliderKind::SPHERE, "sphere", 0},
    {ColliderKind::CAPSULE, "capsule", 2},
    {ColliderKind::MESH, "mesh", 3},
}};

const ColliderKindInfo& collider_kind_info(ColliderKind kind);
// The kind a scene file's "type" names, or nullptr.
const ColliderKindInfo* collider_kind_of_type(const std::string& type);
// The kind a snapshot's kind byte names, or nullptr.
const ColliderKindInfo* collider_kind_of_code(std::uint8_t code);

// A scene file's collider keys when absent, as the scene is loaded. A bare collider is
// ground: a plane through the origin facing up. The scene header lists a collider as the
// file writes it and differs on purpose in three keys: a missing "type" or "name" is
// listed as "unknown" and a missing "radius" as 0, so a listing shows what the file
// leaves out; its points take the loader's defaults.
namespace collider_defaults {
using Point = std::array<double, 3>;
inline constexpr const char* kType = "plane";
inline constexpr const char* kName = "";
inline constexpr double kFriction = 0.2;
inline constexpr Point kOrigin = {0.0, 0.0, 0.0};  // plane "origin", sphere "center", capsule "start"
inline constexpr Point kNormal = {0.0, 1.0, 0.0};  // plane "normal": facing up
inline constexpr double kRadius = 1.0;             // sphere and capsule "radius"
inline constexpr Point kCapsuleEnd = {0.0, 4.0, 0.0};
inline constexpr const char* kPath = "";  // mesh "path"

inline constexpr const char* kListedUnknown = "unknown";  // scene header: no "type" or "name"
inline constexpr double kListedRadius = 0.0;              // scene header: no "radius"
}  // namespace collider_defaults

}  // namespace Vornu
