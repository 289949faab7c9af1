#include "core/xpbd/tile_plan.h"

#include <algorithm>

#include "core/vornu_assert.h"
#include "core/xpbd/group_layout.h"

namespace Vornu {

namespace {
// Particles in a tile: 128 KiB of packed bodies, which the core's caches keep while the
// tile's rows of every group go by.
constexpr int kTileParticles = 4096;
}  // namespace

void TilePlan::plan(ConstraintStore& store, const GroupLayout& layout, int n) {
    shared = layout.shared_groups();
    tiles = (n + kTileParticles - 1) / kTileParticles;
    // The shared rows are numbered kind after kind; a kind's rows begin at offset[kind].
    std::array<int, kRowKinds + 1> offset{};
    store.for_each_row_kind([&](auto& rows) {
        offset[kind_index<RowOf<decltype(rows)>> + 1] = static_cast<int>(rows.size());
    });
    for (int k = 0; k < kRowKinds; ++k) offset[k + 1] += offset[k];
    // visit(r, g, particles) for every shared row, group by group.
    auto each_shared_row = [&](auto&& visit) {
        for (int g = 0; g < shared; ++g) {
            store.for_each_row_kind([&](auto& rows) {
                using Row = RowOf<decltype(rows)>;
                for (int r = layout.begin<Row>(g); r < layout.end<Row>(g); ++r) {
                    visit(offset[kind_index<Row>] + r, g, moved_by(rows[r]));
                }
            });
        }
    };
    // A numbered row's particles, -1 in the places its kind has none.
    auto particles_of = [&](int r) {
        std::array<int, 4> out{-1, -1, -1, -1};
        store.for_each_row_kind([&](auto& rows) {
            const int own = r - offset[kind_index<RowOf<decltype(rows)>>];
            if (own < 0 || own >= static_cast<int>(rows.size())) return;
            const auto moved = moved_by(rows[own]);
            std::copy(moved.begin(), moved.end(), out.begin());
        });
        return out;
    };

    // Each particle's rows in group order.
    std::vector<int> first_row(static_cast<std::size_t>(n) + 1, 0);
    each_shared_row([&](int, int, const auto& moved) {
        for (int p : moved) ++first_row[p + 1];
    });
    for (int p = 0; p < n; ++p) first_row[p + 1] += first_row[p];
    std::vector<int> rows_of(first_row[n]);
    std::vector<int> next(first_row.begin(), first_row.end() - 1);
    each_shared_row([&](int r, int, const auto& moved) {
        for (int p : moved) rows_of[next[p]++] = r;
    });
    std::copy(first_row.begin(), first_row.end() - 1, next.begin());

    // next[p] points at the first of p's rows that has not gone yet.
    auto ready = [&](int r) {
        for (int p : particles_of(r)) {
            if (p >= 0 && rows_of[next[p]] != r) return false;
        }
        return true;
    };
    std::vector<int> tile_of_row(offset[kRowKinds], 0);
    std::vector<std::vector<int>> held(shared);
    std::vector<std::vector<int>> arriving(static_cast<std::size_t>(shared) * tiles);
    each_shared_row([&](int r, int g, const auto& moved) {
        arriving[static_cast<std::size_t>(g) * tiles + moved[0] / kTileParticles].push_back(r);
    });
    std::vector<int> still_held;
    for (int k = 0; k < tiles; ++k) {
        for (int g = 0; g < shared; ++g) {
            still_held.clear();
            auto turn = [&](int r) {
                if (!ready(r)) {
                    still_held.push_back(r);
                    return;
                }
                tile_of_row[r] = k;
                for (int p : particles_of(r)) {
                    if (p >= 0) ++next[p];
                }
            };
            for (int r : held[g]) turn(r);
            for (int r : arriving[static_cast<std::size_t>(g) * tiles + k]) turn(r);
            held[g].swap(still_held);
        }
    }
    std::size_t left_out = 0;
    for (const std::vector<int>& rows : held) left_out += rows.size();
    VORNU_ASSERT(left_out == 0, "the tiled plan left rows out");
    store.for_each_row_kind([&](auto& rows) {
        using Row = RowOf<decltype(rows)>;
        lay_out_by_tile<Row>(store, layout, tile_of_row, offset[kind_index<Row>]);
    });
}

// Lays each shared group's rows of one kind out by their tile in the plan, and records where
// each tile's rows begin.
template <class Row>
void TilePlan::lay_out_by_tile(ConstraintStore& store, const GroupLayout& layout, const std::vector<int>& tile_of_row,
                               int offset) {
    std::vector<int>& kind_starts = starts[kind_index<Row>];
    kind_starts.assign(static_cast<std::size_t>(shared) * tiles + 1, 0);
    layout.lay_out_shared<Row>(store, tiles, [&](int k) { return tile_of_row[offset + k]; },
                               [&](int g, const std::vector<int>& at) {
                                   std::copy(at.begin(), at.end(),
                                             kind_starts.begin() + static_cast<std::ptrdiff_t>(g) * tiles);
                               });
}

void TilePlan::walk(ConstraintStore& store, const PackedPass& pass) const {
    for (int k = 0; k < tiles; ++k) {
        for (int g = 0; g < shared; ++g) {
            const std::size_t at = static_cast<std::size_t>(g) * tiles + k;
            store.for_each_row_kind([&](auto& rows) {
                const std::vector<int>& kind_starts = starts[kind_index<RowOf<decltype(rows)>>];
                project_packed(rows, kind_starts[at], kind_starts[at + 1], pass);
            });
        }
    }
}

}  // namespace Vornu
