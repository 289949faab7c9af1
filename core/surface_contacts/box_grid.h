#pragma once
// A uniform grid over axis-aligned boxes, for finding which boxes overlap a query box.
//
// Every box is entered in each cubic cell it touches; the cells are hashed into a
// power-of-two table, and one counting sort lays the entries out by slot, each with a copy
// of its box and its cell, so a query reads contiguous memory. A query walks the cells its
// box touches and reports a box only from the one cell that holds the lowest corner of the
// two boxes' overlap: each overlapping box exactly once, without a list to de-duplicate.
// Boxes that would fill more than kMaxCellsPerBox cells (a fast-moving primitive, a large
// collider triangle) are kept apart and tested by every query; a query box that covers more
// than kMaxCellsPerQuery cells tests every box instead of walking cells.
//
// The build runs on the calling thread, so the layout, and with it the order in which a
// query reports, is the same on any number of threads; queries only read.
#include <cstdint>
#include <vector>

#include "core/types.h"

namespace Vornu::surface {

struct Box {
    Vector3 lo;
    Vector3 hi;

    bool overlaps(const Box& other) const {
        return lo.x() <= other.hi.x() && other.lo.x() <= hi.x() && lo.y() <= other.hi.y() && other.lo.y() <= hi.y() &&
               lo.z() <= other.hi.z() && other.lo.z() <= hi.z();
    }
    Box inflated(double r) const { return {lo - Vector3::Constant(r), hi + Vector3::Constant(r)}; }
    Box merged(const Box& other) const { return {lo.cwiseMin(other.lo), hi.cwiseMax(other.hi)}; }
    static Box of(const Vector3& a, const Vector3& b) { return {a.cwiseMin(b), a.cwiseMax(b)}; }
};

class BoxGrid {
public:
    static constexpr std::int64_t kMaxCellsPerBox = 64;
    static constexpr std::int64_t kMaxCellsPerQuery = 512;

    // Enters boxes[0 .. n) under their indices; cell_size > 0 and every box finite.
    void build(const std::vector<Box>& boxes, double cell_size);
    // Calls visit(index) once for every entered box that overlaps query (closed boxes).
    template <class Visit>
    void visit_overlapping(const Box& query, Visit&& visit) const;

private:
    struct Entry {
        Box box;
        std::int64_t cell[3];
        int id;
    };
    struct Range {
        std::int64_t lo[3];
        std::int64_t hi[3];
        std::int64_t cells() const { return (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1); }
    };

    std::int64_t cell_of(double x) const;
    Range range_of(const Box& box) const;
    std::size_t slot_of(std::int64_t ix, std::int64_t iy, std::int64_t iz) const;

    double inverse_cell = 1.0;
    std::size_t mask = 0;
    std::vector<int> slot_start;
    std::vector<Entry> entries;
    struct Oversized {
        Box box;
        int id;
    };
    std::vector<Oversized> oversized;
    // Build scratch, kept for its capacity.
    std::vector<Range> ranges;
    std::vector<int> fill;
};

template <class Visit>
void BoxGrid::visit_overlapping(const Box& query, Visit&& visit) const {
    for (const Oversized& o : oversized) {
        if (o.box.overlaps(query)) visit(o.id);
    }
    const Range r = range_of(query);
    if (r.cells() > kMaxCellsPerQuery) {
        // Walking the cells would cost more than testing every box once.
        for (const Entry& e : entries) {
            if (e.box.overlaps(query) && e.cell[0] == cell_of(std::max(e.box.lo.x(), query.lo.x())) &&
                e.cell[1] == cell_of(std::max(e.box.lo.y(), query.lo.y())) &&
                e.cell[2] == cell_of(std::max(e.box.lo.z(), query.lo.z()))) {
                visit(e.id);
            }
        }
        return;
    }
    for (std::int64_t ix = r.lo[0]; ix <= r.hi[0]; ++ix) {
        for (std::int64_t iy = r.lo[1]; iy <= r.hi[1]; ++iy) {
            for (std::int64_t iz = r.lo[2]; iz <= r.hi[2]; ++iz) {
                const std::size_t slot = slot_of(ix, iy, iz);
                for (int k = slot_start[slot]; k < slot_start[slot + 1]; ++k) {
                    const Entry& e = entries[k];
                    if (e.cell[0] != ix || e.cell[1] != iy || e.cell[2] != iz || !e.box.overlaps(query)) continue;
                    // Report from the cell of the overlap's lowest corner only.
                    if (cell_of(std::max(e.box.lo.x(), query.lo.x())) != ix ||
                        cell_of(std::max(e.box.lo.y(), query.lo.y())) != iy ||
                        cell_of(std::max(e.box.lo.z(), query.lo.z())) != iz) {
                        continue;
                    }
                    visit(e.id);
                }
            }
        }
    }
}

}  // namespace Vornu::surface
