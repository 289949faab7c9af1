#pragma once
// What the constraint passes read and write of a particle, packed for them: the position
// and the inverse mass in one 32-byte block, so one aligned load brings a particle in.

namespace Vornu {

struct alignas(32) Body {
    double position[3];
    double inverse_mass;
};

}  // namespace Vornu
