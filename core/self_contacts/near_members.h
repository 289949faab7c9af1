#pragma once
// Which members of a candidate list lie within a radius of a point: the test every turn of the
// self-contact walk makes over its particle's list. On processors with the
// 256-bit vector units four members are measured at once, with the scalar test's operations
// in its order (dx dx + dy dy, then + dz dz; the build forbids fused multiply-add), so the
// answer is the same to the bit.
#include <vector>

#include "core/particle.h"
#include "core/types.h"

namespace Vornu {

class NearMembers {
public:
    // lanes: whether to measure four at a time (lanes_serve).
    NearMembers(const std::vector<Particle>& measured, bool four_at_a_time)
        : particles(measured), lanes(four_at_a_time) {}
    // Whether the processor and the particle count let the members be measured four at a time.
    static bool lanes_serve(const std::vector<Particle>& particles);
    // Appends to out, in order, first + k for every k < count whose member ids[k] lies closer
    // than the radius (radius2 its square) to pos.
    void within(const int* ids, int count, const Vector3& pos, double radius2, int first, std::vector<int>& out) const;

private:
    const std::vector<Particle>& particles;
    bool lanes;  // four at a time
};

}  // namespace Vornu
