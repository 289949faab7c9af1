#pragma once
// A block matrix's sparse Cholesky factorisation (LDL^T: Eigen's simplicial factorisation
// with an approximate minimum degree ordering): the multigrid's coarsest level, which for a
// small cloth is the whole Hessian. The ordering and the symbolic factorisation are
// computed once per pattern and reused for every numeric factorisation after. It runs on
// the calling thread, so its result does not depend on the team.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/implicit/block_matrix.h"

namespace Vornu::implicit {

class DirectSolver {
public:
    DirectSolver();
    ~DirectSolver();

    // Factorises the matrix, whose pattern counts pattern_version; false if it is not
    // definite.
    bool factorise(const BlockMatrix& matrix, std::uint64_t pattern_version);
    // d = A^-1 b with the last factor.
    void solve(const std::vector<double>& b, std::vector<double>& d);

private:
    void analyse(const BlockMatrix& matrix);

    struct Factor;
    std::unique_ptr<Factor> factor;
    std::uint64_t analysed_version = 0;
    int size = 0;
    // The lower triangle in compressed columns, and per stored entry its place in the
    // block matrix's values.
    std::vector<int> column_start;
    std::vector<int> row_index;
    std::vector<int> source;
    std::vector<double> values;
};

}  // namespace Vornu::implicit
