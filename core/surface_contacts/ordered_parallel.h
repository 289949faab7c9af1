#pragma once
// Loops over pairs and primitives whose results must not depend on the number of threads.
// The range is cut into blocks of a fixed size, whatever the team; threads only decide who
// runs which block. A sum adds each block in index order and the block sums in block order;
// a list gathers each block's items in its own buffer and joins the buffers in block order.
#include <algorithm>
#include <vector>

namespace Vornu::surface {

// Items in one block, and the least count worth waking the OpenMP team for.
constexpr int kBlockSize = 512;
constexpr int kMinParallelItems = 1024;

inline int block_count(int count) { return (count + kBlockSize - 1) / kBlockSize; }

// Calls run(block, begin, end) for every block of [0, count).
template <class Run>
void for_each_block(int count, Run&& run) {
    const int blocks = block_count(count);
#pragma omp parallel for schedule(dynamic, 1) if (count >= kMinParallelItems)
    for (int b = 0; b < blocks; ++b) run(b, b * kBlockSize, std::min(count, (b + 1) * kBlockSize));
}

template <class Term>
double ordered_sum(int count, Term&& term) {
    std::vector<double> partial(static_cast<std::size_t>(block_count(count)), 0.0);
    for_each_block(count, [&](int b, int begin, int end) {
        double sum = 0.0;
        for (int k = begin; k < end; ++k) sum += term(k);
        partial[b] = sum;
    });
    double sum = 0.0;
    for (double p : partial) sum += p;
    return sum;
}

// Joins per-block buffers in block order into out (whose capacity is kept).
template <class T>
void join_blocks(const std::vector<std::vector<T>>& blocks, int block_total, std::vector<T>& out) {
    std::size_t total = 0;
    for (int b = 0; b < block_total; ++b) total += blocks[b].size();
    out.clear();
    out.reserve(total);
    for (int b = 0; b < block_total; ++b) out.insert(out.end(), blocks[b].begin(), blocks[b].end());
}

}  // namespace Vornu::surface
