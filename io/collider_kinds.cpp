/*
 * Looks up rows of kColliderKinds by kind, scene-file type or snapshot byte with a linear find_if,
 * returning the first matching row or nullptr; collider_kind_info dereferences the result without
 * a check, relying on each kind having a row.
 */
#include "io/collider_kinds.h"

#include <algorithm>

namespace Vornu {

namespace {

template <typename Match>
const ColliderKindInfo* find_kind(Match match) {
    const auto* found = std::find_if(kColliderKinds.begin(), kColliderKinds.end(), match);
    return found == kColliderKinds.end() ? nullptr : found;
}

}  // namespace

// Every kind has its row.
const ColliderKindInfo& collider_kind_info(ColliderKind kind) {
    return *find_kind([kind](const ColliderKindInfo& info) { return info.kind == kind; });
}

const ColliderKindInfo* collider_kind_of_type(const std::string& type) {
    return find_kind([&type](const ColliderKindInfo& info) { return type == info.type; });
}

const ColliderKindInfo* collider_kind_of_code(std::uint8_t code) {
    return find_kind([code](const ColliderKindInfo& info) { return info.snapshot_code == code; });
}

}  // namespace Vornu
