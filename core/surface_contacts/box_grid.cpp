#include "core/surface_contacts/box_grid.h"

#include <cmath>

#include "core/vornu_assert.h"

namespace Vornu::surface {

namespace {
// Cells further out than this from the origin share the outermost cell: coordinates a
// thousand billion cells away are not cloth.
constexpr double kFarthestCell = 1e12;
}  // namespace

std::int64_t BoxGrid::cell_of(double x) const {
    const double q = std::floor(x * inverse_cell);
    return static_cast<std::int64_t>(q < -kFarthestCell ? -kFarthestCell : (q > kFarthestCell ? kFarthestCell : q));
}

BoxGrid::Range BoxGrid::range_of(const Box& box) const {
    Range r;
    for (int a = 0; a < 3; ++a) {
        r.lo[a] = cell_of(box.lo[a]);
        r.hi[a] = cell_of(box.hi[a]);
    }
    return r;
}

std::size_t BoxGrid::slot_of(std::int64_t ix, std::int64_t iy, std::int64_t iz) const {
    const std::uint64_t h = static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ull ^
                            static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4Full ^
                            static_cast<std::uint64_t>(iz) * 0x165667B19E3779F9ull;
    return static_cast<std::size_t>((h ^ (h >> 29)) & mask);
}

void BoxGrid::build(const std::vector<Box>& boxes, double cell_size) {
    VORNU_ASSERT(cell_size > 0.0 && std::isfinite(cell_size), "a grid needs a finite positive cell size");
    inverse_cell = 1.0 / cell_size;
    oversized.clear();
    const int n = static_cast<int>(boxes.size());
    ranges.resize(boxes.size());
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) {
        VORNU_ASSERT(boxes[i].lo.allFinite() && boxes[i].hi.allFinite(), "a box of the grid is not finite");
        ranges[i] = range_of(boxes[i]);
        const std::int64_t cells = ranges[i].cells();
        if (cells > kMaxCellsPerBox) {
            oversized.push_back({boxes[i], i});
            ranges[i].lo[0] = 1;  // marks the box as kept apart: no cell holds it
            ranges[i].hi[0] = 0;
        } else {
            total += static_cast<std::size_t>(cells);
        }
    }
    std::size_t table = 64;
    while (table < 2 * total) table *= 2;
    mask = table - 1;
    slot_start.assign(table + 1, 0);
    auto for_each_cell = [&](const Range& r, auto&& f) {
        for (std::int64_t ix = r.lo[0]; ix <= r.hi[0]; ++ix)
            for (std::int64_t iy = r.lo[1]; iy <= r.hi[1]; ++iy)
                for (std::int64_t iz = r.lo[2]; iz <= r.hi[2]; ++iz) f(ix, iy, iz);
    };
    for (int i = 0; i < n; ++i) {
        for_each_cell(ranges[i], [&](std::int64_t ix, std::int64_t iy, std::int64_t iz) {
            ++slot_start[slot_of(ix, iy, iz) + 1];
        });
    }
    for (std::size_t s = 0; s < table; ++s) slot_start[s + 1] += slot_start[s];
    entries.resize(total);
    fill.assign(slot_start.begin(), slot_start.end() - 1);
    for (int i = 0; i < n; ++i) {
        for_each_cell(ranges[i], [&](std::int64_t ix, std::int64_t iy, std::int64_t iz) {
            entries[fill[slot_of(ix, iy, iz)]++] = Entry{boxes[i], {ix, iy, iz}, i};
        });
    }
}

}  // namespace Vornu::surface
