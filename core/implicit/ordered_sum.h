#pragma once
// Sums over many terms whose result must not depend on the number of threads: the range is
// cut into blocks of a fixed size, whatever the team, each block is summed in index order,
// and the block sums are added in block order. Threads only decide who sums which block.
#include <vector>

namespace Vornu::implicit {

// Terms in one block of a sum; also the least count worth sharing out over the team.
constexpr int kSumBlock = 2048;
// Loops over fewer items than this run on the calling thread: waking the team costs more.
constexpr int kMinParallelItems = 4096;

template <class Term>
double ordered_sum(int count, Term&& term) {
    const int blocks = (count + kSumBlock - 1) / kSumBlock;
    if (blocks <= 1) {
        double sum = 0.0;
        for (int k = 0; k < count; ++k) sum += term(k);
        return sum;
    }
    std::vector<double> partial(static_cast<std::size_t>(blocks), 0.0);
#pragma omp parallel for schedule(static) if (count >= kMinParallelItems)
    for (int b = 0; b < blocks; ++b) {
        const int end = (b + 1) * kSumBlock < count ? (b + 1) * kSumBlock : count;
        double sum = 0.0;
        for (int k = b * kSumBlock; k < end; ++k) sum += term(k);
        partial[b] = sum;
    }
    double sum = 0.0;
    for (double p : partial) sum += p;
    return sum;
}

inline double ordered_dot(const std::vector<double>& u, const std::vector<double>& v) {
    return ordered_sum(static_cast<int>(u.size()), [&](int k) { return u[k] * v[k]; });
}

}  // namespace Vornu::implicit
