#pragma once
// A stable counting sort of the indices 0..n-1 by a key in [0, keys), shared out over the
// OpenMP team. Each thread counts a contiguous share of the indices; the starts are then laid
// out key by key and, within a key, thread by thread, so every key's indices come out in
// ascending order: the same result as the serial sort for any number of threads.
#include <cstddef>
#include <omp.h>
#include <vector>

#include "core/parallel.h"
#include "core/vornu_assert.h"

namespace Vornu {

// key_of(j) gives index j's key; keys_of receives it. start gets keys + 1 entries, key k's
// indices being placed at [start[k], start[k + 1]). place(j, slot) is called once for every
// index with its place in the sorted order. counts is scratch, kept by the caller.
template <typename KeyOf, typename Place>
void counting_sort(int n, std::size_t keys, KeyOf&& key_of, std::vector<int>& keys_of, std::vector<int>& start,
                   std::vector<int>& counts, Place&& place) {
    keys_of.resize(n);
    start.assign(keys + 1, 0);
#pragma omp parallel if (n >= kMinParallelLoop)
    {
        const int threads = omp_get_num_threads();
        const int thread = omp_get_thread_num();
#pragma omp single
        counts.assign(keys * threads, 0);
        int* own = counts.data() + keys * thread;
        const int first = static_cast<int>(static_cast<long long>(n) * thread / threads);
        const int last = static_cast<int>(static_cast<long long>(n) * (thread + 1) / threads);
        for (int j = first; j < last; ++j) {
            const int key = key_of(j);
            keys_of[j] = key;
            ++own[key];
        }
#pragma omp barrier
#pragma omp single
        {
            int running = 0;
            for (std::size_t k = 0; k < keys; ++k) {
                start[k] = running;
                for (int t = 0; t < threads; ++t) {
                    const int count = counts[keys * t + k];
                    counts[keys * t + k] = running;
                    running += count;
                }
            }
            start[keys] = running;
        }
        for (int j = first; j < last; ++j) place(j, own[keys_of[j]]++);
    }
    VORNU_ASSERT(start[keys] == n, "the counting sort's slots do not add up to its indices");
}

}  // namespace Vornu
