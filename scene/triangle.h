#pragma once
// Three global particle indices of one triangle.

namespace Vornu {

struct Triangle {
    int a = 0;
    int b = 0;
    int c = 0;
};

}  // namespace Vornu
