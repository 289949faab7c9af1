#pragma once
// Three global particle indices of one triangle: the surface record of cloths and mesh
// colliders, and the closed set that a volume constraint encloses.

namespace Vornu {

struct Triangle {
    int a = 0;
    int b = 0;
    int c = 0;
};

}  // namespace Vornu
