#include "core/xpbd/team_plan.h"

#include <algorithm>
#include <omp.h>

#include "core/backoff.h"
#include "core/vornu_assert.h"
#include "core/xpbd/group_layout.h"

namespace Vornu {

namespace {
// owner[p] in a plan: no share touches p, or the shares of several threads do.
constexpr int kUntouched = -1;
constexpr int kSeveralThreads = -2;

// The thread of a team of `threads` whose equal part of the n particle indices holds the
// row's first particle.
template <class Row>
int thread_of(const Row& row, int threads, int n) {
    return static_cast<int>(static_cast<long long>(row.a) * threads / n);
}
}  // namespace

void TeamProgress::resize(int threads) { counters = std::make_unique<Counter[]>(threads); }

void TeamProgress::wait_for(int thread, int groups_done) const {
    const std::atomic<int>& done = counters[thread].done;
    for (Backoff backoff; done.load(std::memory_order_acquire) < groups_done; backoff.pause()) {
    }
}

// Which threads' rows touch each particle, each thread's inner rows put before its edge rows,
// and for each thread's edge rows the groups each other thread must have finished: one past
// the last earlier group in which that thread's rows touch one of their particles. Only
// particles that several threads touch are followed.
void TeamPlan::plan(int team, ConstraintStore& store, const GroupLayout& layout, int n) {
    threads = team;
    shared = layout.shared_groups();
    std::vector<int> owner(n, kUntouched);
    store.for_each_row_kind([&](auto& rows) {
        using Row = RowOf<decltype(rows)>;
        for (int g = 0; g < shared; ++g) {
            for (int k = layout.begin<Row>(g); k < layout.end<Row>(g); ++k) {
                const int t = thread_of(rows[k], threads, n);
                for (int p : moved_by(rows[k])) owner[p] = owner[p] == kUntouched || owner[p] == t ? t : kSeveralThreads;
            }
        }
    });
    store.for_each_row_kind([&](auto& rows) {
        arrange_rows<RowOf<decltype(rows)>>(store, layout, owner, n);
    });

    // Each particle that several threads touch gets a slot in `last`: per thread, the last
    // group so far whose rows of that thread touch it.
    int followed = 0;
    for (int& o : owner) o = o == kSeveralThreads ? followed++ : kUntouched;
    std::vector<int> last(static_cast<std::size_t>(followed) * threads, -1);
    needs.assign(static_cast<std::size_t>(shared) * threads * threads, 0);
    for (int g = 0; g < shared; ++g) {
        for (int t = 0; t < threads; ++t) {
            int* need = &needs[(static_cast<std::size_t>(g) * threads + t) * threads];
            store.for_each_row_kind([&](auto& rows) {
                using Row = RowOf<decltype(rows)>;
                const int* at = bounds<Row>(g, t);
                for (int k = at[1]; k < at[2]; ++k) {
                    for (int p : moved_by(rows[k])) {
                        if (owner[p] == kUntouched) continue;  // only this thread touches p
                        for (int u = 0; u < threads; ++u) {
                            if (u != t) need[u] = std::max(need[u], last[static_cast<std::size_t>(owner[p]) * threads + u] + 1);
                        }
                    }
                }
            });
            // A wait for a group at or after this one could never end: the other thread may
            // itself be waiting for this thread's share of it.
            for (int u = 0; u < threads; ++u) VORNU_ASSERT(need[u] <= g, "a thread would wait for a group not before its own");
        }
        for (int t = 0; t < threads; ++t) {
            store.for_each_row_kind([&](auto& rows) {
                using Row = RowOf<decltype(rows)>;
                const int* at = bounds<Row>(g, t);
                for (int k = at[0]; k < at[2]; ++k) {
                    for (int p : moved_by(rows[k])) {
                        if (owner[p] != kUntouched) last[static_cast<std::size_t>(owner[p]) * threads + t] = g;
                    }
                }
            });
        }
    }
    progress.resize(threads);
}

// A row's place: 2 t for an inner row of thread t, 2 t + 1 for an edge row.
template <class Row>
void TeamPlan::arrange_rows(ConstraintStore& store, const GroupLayout& layout, const std::vector<int>& owner, int n) {
    const std::vector<Row>& rows = store.rows<Row>();
    std::vector<int>& kind_bounds = row_bounds[kind_index<Row>];
    const int places = 2 * threads;
    kind_bounds.assign(static_cast<std::size_t>(shared) * (places + 1), 0);
    auto place_of = [&](int k) {
        const int t = thread_of(rows[k], threads, n);
        for (int p : moved_by(rows[k])) {
            if (owner[p] != t) return 2 * t + 1;
        }
        return 2 * t;
    };
    layout.lay_out_shared<Row>(store, places, place_of, [&](int g, const std::vector<int>& at) {
        std::copy(at.begin(), at.end(), kind_bounds.begin() + static_cast<std::ptrdiff_t>(g) * (places + 1));
    });
}

// Thread t's inner (edge false) or edge rows of every kind in group g.
void TeamPlan::walk_rows(ConstraintStore& store, int g, int t, bool edge, const PackedPass& pass) const {
    store.for_each_row_kind([&](auto& rows) {
        const int* at = bounds<RowOf<decltype(rows)>>(g, t);
        project_packed(rows, at[edge ? 1 : 0], at[edge ? 2 : 1], pass);
    });
}

void TeamPlan::walk(int iteration, ConstraintStore& store, const GroupLayout& layout, const PackedPass& pass) {
    const int t = omp_get_thread_num();
    VORNU_ASSERT(omp_get_num_threads() == threads, "the team is the size its plan was made for");
    VORNU_ASSERT(layout.shared_groups() == shared, "the team walks the groups it was planned for");
    for (int g = 0; g < shared; ++g) {
        walk_rows(store, g, t, false, pass);
        const int* need = &needs[(static_cast<std::size_t>(g) * threads + t) * threads];
        for (int u = 0; u < threads; ++u) {
            if (u != t && need[u] > 0) progress.wait_for(u, iteration * shared + need[u]);
        }
        walk_rows(store, g, t, true, pass);
        progress.publish(t, iteration * shared + g + 1);
    }
}

}  // namespace Vornu
