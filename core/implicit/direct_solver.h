#pragma once
// The Newton system by sparse Cholesky (LDL^T, Eigen's simplicial factorisation with an
// approximate minimum degree ordering). The ordering and the symbolic factorisation are
// computed once per pattern and reused for every numeric factorisation after. Exact and
// cheap while the factor stays small: strips and cloths up to a few thousand particles.
// It runs on the calling thread, so its result does not depend on the team.
#include <memory>

#include "core/implicit/linear_solver.h"

namespace Vornu::implicit {

class DirectSolver : public LinearSolver {
public:
    DirectSolver();
    ~DirectSolver() override;

    bool solve(const BlockMatrix& matrix, std::uint64_t pattern_version, const std::vector<double>& positions,
               const std::vector<double>& b, std::vector<double>& d) override;
    // The two halves of solve(): factorise the matrix (false if it is not definite), then
    // solve with the factor as often as needed.
    bool factorise(const BlockMatrix& matrix, std::uint64_t pattern_version);
    void solve_factorised(const std::vector<double>& b, std::vector<double>& d);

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
