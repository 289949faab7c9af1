#pragma once
// Sparse matrices of 3 x 3 blocks in block-compressed rows. The implicit step's Hessian is a
// BlockMatrix (square, symmetric, both triangles stored, one block row per particle); the
// multigrid's prolongators and products are BlockRows. Patterns are built once and stand
// while the elements do; only the values change. Every product sums each block's terms in
// a fixed order, so results do not depend on the number of threads.
#include <vector>

namespace Vornu::implicit {

struct BlockRows {
    int rows = 0;
    int columns = 0;             // block columns
    std::vector<int> row_start;  // rows + 1 entries
    std::vector<int> cols;       // per block, its block column; ascending within a row
    std::vector<double> values;  // 9 per block, row-major

    int blocks() const { return static_cast<int>(cols.size()); }
    // The index of block (i, j); -1 when the pattern has none.
    int find(int i, int j) const;
    // y = A x (3 doubles per block row and column), rows in parallel.
    void multiply(const std::vector<double>& x, std::vector<double>& y) const;
};

struct BlockMatrix : BlockRows {
    std::vector<int> diagonal;  // per row, the index of its block (i, i)
    std::vector<int> mirror;    // per block, the index of its transpose

    // Builds the pattern from the coupled pairs (i, j) (block_key), given one way or both;
    // every row gets its diagonal block. Values are zeroed.
    void set_pattern(int row_count, std::vector<long long> pairs);
    // Fills diagonal and mirror from the pattern (square and structurally symmetric).
    void index_pattern();
};

inline long long block_key(int i, int j) { return (static_cast<long long>(i) << 32) | static_cast<unsigned>(j); }

// The transpose's pattern (at = a^T) and, per block of at, the block of a it comes from.
void transpose_pattern(const BlockRows& a, BlockRows& at, std::vector<int>& source);
// at's values from a's (blocks transposed), once transpose_pattern has run.
void transpose_values(const BlockRows& a, const std::vector<int>& source, BlockRows& at);

// c = a b. product_pattern builds c's pattern; product_values fills it, each block summing
// a's blocks of the row in order and, for each, b's blocks of that row in order.
void product_pattern(const BlockRows& a, const BlockRows& b, BlockRows& c);
void product_values(const BlockRows& a, const BlockRows& b, BlockRows& c);

}  // namespace Vornu::implicit
