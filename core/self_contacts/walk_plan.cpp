#include "core/self_contacts/walk_plan.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/backoff.h"
#include "core/self_contacts/contact_candidates.h"

namespace Vornu {

namespace {
// The estimated cost of a turn: a fixed part, and one for each member of the list it measures.
int turn_cost(const ContactCandidates& lists, int i) { return 4 + static_cast<int>(lists.end(i) - lists.begin(i)); }
}  // namespace

void WalkPlan::make(int threads, const ContactCandidates& lists) {
    team = threads;
    version = lists.version();
    const int n = lists.particle_count();
    double serial = 0.0;
    for (int i = 0; i < n; ++i) serial += turn_cost(lists, i);
    std::vector<int> band_of;
    std::vector<int> waits;
    std::vector<int> best_band;
    double best = HUGE_VAL;
    for (int a = 0; a < 3; ++a) {
        const double cost = plan_axis(a, lists, band_of, waits);
        if (cost < best) {
            best = cost;
            best_band.swap(band_of);
            wait_on.swap(waits);
        }
    }
    sharing_pays = n > 0 && best < kWorthShare * serial;
    band_turns.assign(threads, {});
    for (int i = 0; i < n; ++i) band_turns[best_band[i]].push_back(i);
}

// The bands hold equal counts of particles in the order of their places along the axis. The
// waits: walking the turns in index order, and keeping for every particle the last turn of
// each band whose footprint held it, a turn waits on each other band for the last such turn
// among its footprint's particles. The cost is the team's walk simulated with those waits.
double WalkPlan::plan_axis(int a, const ContactCandidates& lists, std::vector<int>& band_of,
                           std::vector<int>& waits) const {
    const int n = lists.particle_count();
    const int threads = team;
    const std::vector<Vector3>& places = lists.build_positions();
    auto place = [&](int k) {
        const double x = places[k][a];
        return std::isfinite(x) ? x : HUGE_VAL;
    };
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return place(p) < place(q); });
    band_of.assign(n, 0);
    for (int r = 0; r < n; ++r) band_of[order[r]] = static_cast<int>(static_cast<long long>(r) * threads / n);

    const std::size_t t = static_cast<std::size_t>(threads);
    waits.assign(static_cast<std::size_t>(n) * t, -1);
    std::vector<int> last(static_cast<std::size_t>(n) * t, -1);
    std::vector<double> finish(n, 0.0);
    std::vector<double> band_time(t, 0.0);
    for (int i = 0; i < n; ++i) {
        const int b = band_of[i];
        int* wait = &waits[i * t];
        auto meet = [&](int q) {
            for (std::size_t u = 0; u < t; ++u) wait[u] = std::max(wait[u], last[q * t + u]);
        };
        meet(i);
        for (const int* j = lists.begin(i); j != lists.end(i); ++j) meet(*j);
        wait[b] = -1;
        last[i * t + b] = i;
        for (const int* j = lists.begin(i); j != lists.end(i); ++j) last[*j * t + b] = i;
        double start = band_time[b];
        for (std::size_t u = 0; u < t; ++u) {
            if (wait[u] >= 0) start = std::max(start, finish[wait[u]]);
        }
        finish[i] = start + turn_cost(lists, i);
        band_time[b] = finish[i];
    }
    return *std::max_element(band_time.begin(), band_time.end());
}

void WalkProgress::reset(int threads) {
    if (threads > size) {
        counters = std::make_unique<Counter[]>(threads);
        size = threads;
    }
    for (int t = 0; t < threads; ++t) counters[t].below.store(0, std::memory_order_relaxed);
}

int WalkProgress::wait_for(int u, int turn, const std::atomic<bool>& abandoned) const {
    const std::atomic<int>& below = counters[u].below;
    int seen = 0;
    for (Backoff backoff;
         (seen = below.load(std::memory_order_acquire)) <= turn && !abandoned.load(std::memory_order_relaxed);
         backoff.pause()) {
    }
    return seen;
}

}  // namespace Vornu
