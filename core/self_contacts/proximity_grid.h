#pragma once
// The proximity grid from which the self-contacts' candidate lists are taken
// (contact_candidates.h): cubic cells at least as wide as the lists' reach, hashed into a
// power-of-two table of at least the particle count, so that a bucket holds about one
// cell's particles. It keeps each particle's position at its sort, which a list taken
// afresh later compares with before it reads a particle's current position.
#include <cstdint>
#include <vector>

#include "core/particle.h"
#include "core/types.h"

namespace Vornu {

// Particles sorted by cubic cell, the cells hashed into a power-of-two table of at least
// the particle count, so that a bucket holds about one cell's particles.
class ProximityGrid {
public:
    // Chooses the cells for queries of up to reach around the particles' current positions,
    // a little wider than reach; returns whether the grid can answer such queries.
    bool plan(const std::vector<Particle>& particles, double reach);
    // Sorts the particles by the cell of their current position (after plan).
    void sort(const std::vector<Particle>& particles);
    // Whether a query of radius at most the build's reach around pos stays within the grid's
    // cells, at most three per axis.
    bool covers(const Vector3& pos, double radius) const;
    double cell_size() const { return cell; }
    // Calls visit(id, position) for every particle in the cells that the box of pos +-
    // radius touches (a superset of those within radius), with the particle's position at
    // the sort, in no particular order. Two cells of the box that share a slot report its
    // particles twice; a caller keeps what it needs once.
    template <typename Visit>
    void for_each_near(const Vector3& pos, double radius, Visit&& visit) const;

private:
    std::int64_t cell_of(double x) const;
    std::size_t slot_of(std::int64_t ix, std::int64_t iy, std::int64_t iz) const;

    double reach = 0.0;
    double cell = 0.0;
    int shift = 64;
    std::vector<int> slot_start;
    std::vector<int> sorted_ids;
    std::vector<Vector3> sorted_positions;  // position of sorted_ids[e] at the sort, read in order
};

template <typename Visit>
void ProximityGrid::for_each_near(const Vector3& pos, double radius, Visit&& visit) const {
    std::int64_t lo[3];
    std::int64_t hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = cell_of(pos[a] - radius);
        hi[a] = cell_of(pos[a] + radius);
    }
    // At most 3 cells per axis (see covers).
    for (std::int64_t ix = lo[0]; ix <= hi[0]; ++ix) {
        for (std::int64_t iy = lo[1]; iy <= hi[1]; ++iy) {
            for (std::int64_t iz = lo[2]; iz <= hi[2]; ++iz) {
                const std::size_t slot = slot_of(ix, iy, iz);
                for (int e = slot_start[slot]; e < slot_start[slot + 1]; ++e) visit(sorted_ids[e], sorted_positions[e]);
            }
        }
    }
}

}  // namespace Vornu
