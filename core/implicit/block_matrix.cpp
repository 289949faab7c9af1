#include "core/implicit/block_matrix.h"

#include <algorithm>

#include "core/implicit/ordered_sum.h"

namespace Vornu::implicit {

namespace {

// c += a b for 3 x 3 row-major blocks.
inline void add_product(const double* a, const double* b, double* c) {
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            const double left = a[3 * r + k];
            c[3 * r] += left * b[3 * k];
            c[3 * r + 1] += left * b[3 * k + 1];
            c[3 * r + 2] += left * b[3 * k + 2];
        }
    }
}

}  // namespace

int BlockRows::find(int i, int j) const {
    const auto begin = cols.begin() + row_start[i];
    const auto end = cols.begin() + row_start[i + 1];
    const auto at = std::lower_bound(begin, end, j);
    return (at != end && *at == j) ? static_cast<int>(at - cols.begin()) : -1;
}

void BlockRows::multiply(const std::vector<double>& x, std::vector<double>& y) const {
    y.resize(3 * static_cast<std::size_t>(rows));
#pragma omp parallel for schedule(static) if (rows >= kMinParallelItems / 4)
    for (int i = 0; i < rows; ++i) {
        double sum[3] = {0.0, 0.0, 0.0};
        for (int k = row_start[i]; k < row_start[i + 1]; ++k) {
            const double* a = &values[9 * static_cast<std::size_t>(k)];
            const double* v = &x[3 * static_cast<std::size_t>(cols[k])];
            for (int r = 0; r < 3; ++r) sum[r] += a[3 * r] * v[0] + a[3 * r + 1] * v[1] + a[3 * r + 2] * v[2];
        }
        for (int r = 0; r < 3; ++r) y[3 * static_cast<std::size_t>(i) + r] = sum[r];
    }
}

void BlockMatrix::set_pattern(int row_count, std::vector<long long> pairs) {
    rows = row_count;
    columns = row_count;
    const std::size_t given = pairs.size();
    pairs.reserve(2 * given + rows);
    for (std::size_t k = 0; k < given; ++k) {
        const int i = static_cast<int>(pairs[k] >> 32);
        const int j = static_cast<int>(pairs[k] & 0xffffffffLL);
        pairs.push_back(block_key(j, i));
    }
    for (int i = 0; i < rows; ++i) pairs.push_back(block_key(i, i));
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

    row_start.assign(static_cast<std::size_t>(rows) + 1, 0);
    cols.resize(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        ++row_start[(pairs[k] >> 32) + 1];
        cols[k] = static_cast<int>(pairs[k] & 0xffffffffLL);
    }
    for (int i = 0; i < rows; ++i) row_start[i + 1] += row_start[i];
    index_pattern();
    values.assign(9 * cols.size(), 0.0);
}

void BlockMatrix::index_pattern() {
    diagonal.resize(rows);
    for (int i = 0; i < rows; ++i) diagonal[i] = find(i, i);
    mirror.resize(cols.size());
    for (int i = 0; i < rows; ++i) {
        for (int k = row_start[i]; k < row_start[i + 1]; ++k) mirror[k] = find(cols[k], i);
    }
}

void transpose_pattern(const BlockRows& a, BlockRows& at, std::vector<int>& source) {
    at.rows = a.columns;
    at.columns = a.rows;
    at.row_start.assign(static_cast<std::size_t>(at.rows) + 1, 0);
    for (int j : a.cols) ++at.row_start[j + 1];
    for (int r = 0; r < at.rows; ++r) at.row_start[r + 1] += at.row_start[r];
    at.cols.resize(a.cols.size());
    source.resize(a.cols.size());
    std::vector<int> next(at.row_start.begin(), at.row_start.end() - 1);
    for (int i = 0; i < a.rows; ++i) {
        for (int k = a.row_start[i]; k < a.row_start[i + 1]; ++k) {
            const int to = next[a.cols[k]]++;
            at.cols[to] = i;
            source[to] = k;
        }
    }
    at.values.assign(9 * at.cols.size(), 0.0);
}

void transpose_values(const BlockRows& a, const std::vector<int>& source, BlockRows& at) {
    const int count = at.blocks();
#pragma omp parallel for schedule(static) if (count >= kMinParallelItems)
    for (int k = 0; k < count; ++k) {
        const double* from = &a.values[9 * static_cast<std::size_t>(source[k])];
        double* to = &at.values[9 * static_cast<std::size_t>(k)];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) to[3 * r + c] = from[3 * c + r];
        }
    }
}

void product_pattern(const BlockRows& a, const BlockRows& b, BlockRows& c) {
    c.rows = a.rows;
    c.columns = b.columns;
    c.row_start.assign(1, 0);
    c.cols.clear();
    std::vector<int> seen(b.columns, -1);
    std::vector<int> row;
    for (int i = 0; i < a.rows; ++i) {
        row.clear();
        for (int k = a.row_start[i]; k < a.row_start[i + 1]; ++k) {
            const int m = a.cols[k];
            for (int l = b.row_start[m]; l < b.row_start[m + 1]; ++l) {
                if (seen[b.cols[l]] == i) continue;
                seen[b.cols[l]] = i;
                row.push_back(b.cols[l]);
            }
        }
        std::sort(row.begin(), row.end());
        c.cols.insert(c.cols.end(), row.begin(), row.end());
        c.row_start.push_back(static_cast<int>(c.cols.size()));
    }
    c.values.assign(9 * c.cols.size(), 0.0);
}

void product_values(const BlockRows& a, const BlockRows& b, BlockRows& c) {
#pragma omp parallel if (a.rows >= kMinParallelItems / 4)
    {
        // Per thread: where each block column of the row being formed sits in c.
        std::vector<int> place(b.columns, -1);
#pragma omp for schedule(static)
        for (int i = 0; i < a.rows; ++i) {
            for (int k = c.row_start[i]; k < c.row_start[i + 1]; ++k) {
                place[c.cols[k]] = k;
                std::fill(&c.values[9 * static_cast<std::size_t>(k)], &c.values[9 * static_cast<std::size_t>(k) + 9], 0.0);
            }
            for (int k = a.row_start[i]; k < a.row_start[i + 1]; ++k) {
                const int m = a.cols[k];
                const double* left = &a.values[9 * static_cast<std::size_t>(k)];
                for (int l = b.row_start[m]; l < b.row_start[m + 1]; ++l) {
                    add_product(left, &b.values[9 * static_cast<std::size_t>(l)],
                                &c.values[9 * static_cast<std::size_t>(place[b.cols[l]])]);
                }
            }
        }
    }
}

}  // namespace Vornu::implicit
