#pragma once
// What the solver reads of a world: the forces it applies before integrating, the
// obstacles that push particles out after the constraints, and the contact thickness. The
// solver never changes the world; the scene's World implements this (scene/world.h).
#include <cstddef>
#include <memory>
#include <vector>

#include "core/force.h"
#include "core/obstacle.h"

namespace Vornu {

class SolverWorld {
public:
    virtual ~SolverWorld() = default;

    // The margin colliders keep particles away from their surfaces, and the radius of
    // self-contacts.
    virtual double get_thickness() const = 0;
    virtual const std::vector<std::shared_ptr<Force>>& get_forces() const = 0;
    // The obstacles in list order, the order in which they collide.
    virtual std::size_t obstacle_count() const = 0;
    virtual Obstacle& obstacle(std::size_t index) const = 0;
    // The cloths' triangles, three particle indices each, cloth after cloth: the surfaces
    // the contacts keep apart. Replaces out's content.
    virtual void surface_triangles(std::vector<int>& out) const = 0;
};

}  // namespace Vornu
