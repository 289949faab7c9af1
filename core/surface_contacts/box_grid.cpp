#include "core/surface_contacts/box_grid.h"

#include <cmath>

#include "core/vornu_assert.h"

namespace Vornu::surface {

BoxGrid::Frame BoxGrid::frame_for(std::initializer_list<const std::vector<Box>*> sets, double reach) {
    Frame frame;
    double sum = 0.0;
    std::size_t count = 0;
    for (const std::vector<Box>* set : sets) {
        for (const Box& b : *set) sum += b.extent();
        count += set->size();
    }
    frame.largest = count == 0 ? 0.0 : 4.0 * sum / static_cast<double>(count);
    Vector3 widest = Vector3::Zero();
    Vector3 lowest = Vector3::Constant(INFINITY);
    Vector3 highest = Vector3::Constant(-INFINITY);
    for (const std::vector<Box>* set : sets) {
        for (const Box& b : *set) {
            if (b.extent() > frame.largest) continue;
            widest = widest.cwiseMax(b.hi - b.lo);
            lowest = lowest.cwiseMin(b.lo);
            highest = highest.cwiseMax(b.lo);
        }
    }
    if (!(lowest.x() <= highest.x())) return frame;  // nothing entered
    frame.origin = lowest;
    for (int k = 0; k < 3; ++k) {
        frame.cell[k] = widest[k] + reach;
        // An axis along which nothing has a size and there is no reach: any width does.
        if (!(frame.cell[k] > 0.0)) frame.cell[k] = 1.0;
    }
    // About four cells per box at most: a cloth spread out in three dimensions would
    // otherwise get far more cells than boxes.
    const double cap = 4.0 * static_cast<double>(count) + 64.0;
    for (;;) {
        double total = 1.0;
        for (int k = 0; k < 3; ++k) {
            frame.dims[k] = static_cast<std::int64_t>(std::floor((highest[k] - lowest[k]) / frame.cell[k])) + 1;
            total *= static_cast<double>(frame.dims[k]);
        }
        if (total <= cap) break;
        frame.cell *= std::max(1.25, std::cbrt(total / cap));
    }
    return frame;
}

std::int64_t BoxGrid::cell_of(double x, int axis) const {
    const double q = (x - frame.origin[axis]) * inverse_cell[axis];
    // Beyond the frame on either side: one cell out is enough for the callers' ranges.
    if (!(q >= -1.0)) return -1;
    if (!(q < static_cast<double>(frame.dims[axis]))) return frame.dims[axis];
    return floor_of(q);
}

int BoxGrid::neighbour_rows(const Occupied& cell, bool forward_only, int (&ranges)[9][2]) const {
    const std::int64_t ix = cell.at[0];
    const std::int64_t iy = cell.at[1];
    const std::int64_t iz = cell.at[2];
    const std::int64_t x0 = std::max<std::int64_t>(0, ix - 1);
    const std::int64_t x1 = std::min<std::int64_t>(frame.dims[0] - 1, ix + 1);
    int count = 0;
    for (int dz = forward_only ? 0 : -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            // Forward: only the rows after this cell's own, which the caller walks itself.
            if (forward_only && dz == 0 && dy <= 0) continue;
            if (iy + dy < 0 || iy + dy >= frame.dims[1] || iz + dz < 0 || iz + dz >= frame.dims[2]) continue;
            const std::int64_t row = index_of(0, iy + dy, iz + dz);
            const int begin = cell_start[row + x0];
            const int end = cell_start[row + x1 + 1];
            if (begin == end) continue;
            ranges[count][0] = begin;
            ranges[count][1] = end;
            ++count;
        }
    }
    return count;
}

BoxGrid::Narrow BoxGrid::narrowed(const Box& b) {
    // Moved out by two parts in 2^23 (plus a little for zero) before rounding to the nearest
    // float, which is at most one part in 2^24 away: every float bound lies outside the
    // double one, without a branch.
    constexpr double kOut = 0x1p-22;
    constexpr double kFloor = 1e-37;
    Narrow n;
    for (int k = 0; k < 3; ++k) {
        n.lo[k] = static_cast<float>(b.lo[k] - std::fabs(b.lo[k]) * kOut - kFloor);
        n.hi[k] = static_cast<float>(b.hi[k] + std::fabs(b.hi[k]) * kOut + kFloor);
    }
    return n;
}

void BoxGrid::build(const std::vector<Box>& boxes, const Frame& f) {
    frame = f;
    VORNU_ASSERT((frame.cell.array() > 0.0).all() && frame.cell.allFinite(), "a grid needs finite positive cells");
    inverse_cell = frame.cell.cwiseInverse();
    const std::int64_t cells = frame.dims[0] * frame.dims[1] * frame.dims[2];
    apart.clear();
    entry_cell.resize(boxes.size());
    cell_start.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        VORNU_ASSERT(b.lo.allFinite() && b.hi.allFinite(), "a box of the grid is not finite");
        if (b.extent() > frame.largest) {
            apart.push_back({b, static_cast<int>(i)});
            entry_cell[i] = -1;
            continue;
        }
        // Rounding may put a lowest corner on the frame's far side: the last cell holds it.
        std::int64_t c[3];
        for (int k = 0; k < 3; ++k) c[k] = std::min(frame.dims[k] - 1, std::max<std::int64_t>(0, cell_of(b.lo[k], k)));
        entry_cell[i] = index_of(c[0], c[1], c[2]);
        ++cell_start[entry_cell[i] + 1];
    }
    occupied.clear();
    for (std::int64_t c = 0; c < cells; ++c) {
        if (cell_start[c + 1] > 0) {
            const std::int64_t plane = frame.dims[0] * frame.dims[1];
            occupied.push_back({c, {static_cast<std::int32_t>(c % frame.dims[0]),
                                    static_cast<std::int32_t>((c % plane) / frame.dims[0]),
                                    static_cast<std::int32_t>(c / plane)}});
        }
        cell_start[c + 1] += cell_start[c];
    }
    const std::size_t count = boxes.size() - apart.size();
    ids.resize(count);
    for (std::vector<float>& a : coordinates) {
        a.resize(count);
        // Padding: four boxes with lo above hi, which meet nothing.
        a.resize(count + 4, 0.0f);
    }
    for (int k = 0; k < 4; ++k) {
        for (int a = 0; a < 3; ++a) {
            coordinates[a][count + k] = INFINITY;
            coordinates[3 + a][count + k] = -INFINITY;
        }
    }
    // Entered in index order, so each cell's entries are in index order; cell_start[c]
    // walks cell c's range and ends where it ends.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (entry_cell[i] < 0) continue;
        const int k = cell_start[entry_cell[i]]++;
        const Narrow n = narrowed(boxes[i]);
        ids[k] = static_cast<int>(i);
        for (int a = 0; a < 3; ++a) {
            coordinates[a][k] = n.lo[a];
            coordinates[3 + a][k] = n.hi[a];
        }
    }
    // Now cell_start[c] is where cell c ends: shift back by one cell to make it the start.
    for (std::int64_t c = cells; c > 0; --c) cell_start[c] = cell_start[c - 1];
    cell_start[0] = 0;
}

}  // namespace Vornu::surface
