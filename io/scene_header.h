#pragma once
// Summary of a scene file, read without building anything: enough to list scenes, their
// fabrics and colliders in a user interface.
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

namespace Vornu {

struct SceneHeader {
    struct FabricInfo {
        std::string name;
        std::string type;
        std::int32_t rows = 0;
        std::int32_t cols = 0;
        float spacing = 0.0f;
        Vector3 translation = Vector3::Zero();
        Vector4 rotation = Vector4(0.0, 0.0, 0.0, 1.0);  // x, y, z, w
        std::string source;    // file stem of a mesh fabric's OBJ path
        std::string material;  // preset stem, "custom_material" or "default_material"
        std::string pin_mode = "none";
    };

    struct ColliderInfo {
        std::string name;
        std::string type;
        std::string summary;  // one line, numbers with two decimals
    };

    float version = 1.0f;
    std::string name;
    std::string physics_preset;
    std::vector<FabricInfo> fabrics;
    std::vector<ColliderInfo> colliders;
};

}  // namespace Vornu
