#pragma once
// Three global particle indices of a face that the aerodynamic force acts on. A type of
// its own, laid out like Triangle.

namespace Vornu {

struct AeroFace {
    int a = 0;
    int b = 0;
    int c = 0;
};

}  // namespace Vornu
