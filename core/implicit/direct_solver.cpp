/*
 * Copies a symmetric block matrix's lower triangle into scalar compressed columns and factorises
 * it with Eigen's LDL^T. analyse builds the column pattern and, per entry, the index of its value
 * in the block matrix; factorise redoes that only when the pattern version changes, then copies
 * values and factorises; solve uses the last factor.
 */
#include "core/implicit/direct_solver.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace Vornu::implicit {

struct DirectSolver::Factor {
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt;
};

DirectSolver::DirectSolver() : factor(std::make_unique<Factor>()) {}

DirectSolver::~DirectSolver() = default;

// Scalar column 3 J + c of the lower triangle holds, for every block (J, I) with I >= J of
// block row J, the rows 3 I + r at or below the diagonal: A(3I + r, 3J + c) = A_JI(c, r).
void DirectSolver::analyse(const BlockMatrix& matrix) {
    const int n = 3 * matrix.rows;
    column_start.assign(1, 0);
    row_index.clear();
    source.clear();
    for (int j = 0; j < matrix.rows; ++j) {
        for (int c = 0; c < 3; ++c) {
            for (int k = matrix.row_start[j]; k < matrix.row_start[j + 1]; ++k) {
                const int i = matrix.cols[k];
                // Blocks left of the diagonal are skipped: their values reach the lower triangle
                // through the transposed block.
                if (i < j) continue;
                for (int r = 0; r < 3; ++r) {
                    // In a diagonal block only entries at or below the diagonal stay; for c = 1
                    // that drops r = 0 and keeps r = 1 and 2. With i ascending in the row and r
                    // ascending, row indices in each column come out ascending.
                    if (3 * i + r < 3 * j + c) continue;
                    row_index.push_back(3 * i + r);
                    // Block k is row-major, so 9 k + 3 c + r is its entry (c, r).
                    source.push_back(9 * k + 3 * c + r);
                }
            }
            column_start.push_back(static_cast<int>(row_index.size()));
        }
    }
    values.resize(source.size());
    const Eigen::Map<const Eigen::SparseMatrix<double>> lower(n, n, static_cast<Eigen::Index>(values.size()),
                                                               column_start.data(), row_index.data(), values.data());
    // The symbolic analysis reads only the structure; values is sized but not yet filled here.
    factor->ldlt.analyzePattern(lower);
}

bool DirectSolver::factorise(const BlockMatrix& matrix, std::uint64_t pattern_version) {
    if (pattern_version != analysed_version) {
        analyse(matrix);
        analysed_version = pattern_version;
    }
    // Each factorisation copies the current values through source, so only the pattern has to stay
    // as analysed.
    for (std::size_t k = 0; k < source.size(); ++k) values[k] = matrix.values[source[k]];
    const int n = 3 * matrix.rows;
    const Eigen::Map<const Eigen::SparseMatrix<double>> lower(n, n, static_cast<Eigen::Index>(values.size()),
                                                               column_start.data(), row_index.data(), values.data());
    factor->ldlt.factorize(lower);
    size = n;
    return factor->ldlt.info() == Eigen::Success;
}

void DirectSolver::solve(const std::vector<double>& b, std::vector<double>& d) {
    // The size comes from the last factorise; b must hold at least that many entries.
    const int n = size;
    const Eigen::Map<const Eigen::VectorXd> rhs(b.data(), n);
    d.resize(n);
    Eigen::Map<Eigen::VectorXd>(d.data(), n) = factor->ldlt.solve(rhs);
}

}  // namespace Vornu::implicit
