#pragma once
// An algebraic multigrid preconditioner for the Newton systems of large cloths: smoothed
// aggregation (Vanek, Mandel and Brezina 1996) on 3 x 3 blocks, with the rigid translations
// as the near-null space, and Chebyshev-accelerated block Jacobi smoothing (Adams, Brezina,
// Hu and Tuminaro 2003). One V-cycle is symmetric and positive definite, as conjugate
// gradients need.
//
// Per level, particles strongly coupled to each other are grouped into aggregates
// (|A_ij| >= theta sqrt(|A_ii| |A_jj|) in the blocks' Frobenius norm): a particle whose
// neighbours are all free starts one with them, the others join a neighbouring aggregate.
// Each aggregate's translations (and, if chosen, its rotations about its centre: see
// kModes), orthonormalised, give the tentative prolongator's columns; one step of
// Jacobi smooths it, P = (I - w D^-1 A) P_t with w = 4 / (3 lambda_max(D^-1 A)), and the
// coarse operator is P^T A P. The coarsest level is factorised (core/implicit/direct_solver.h).
//
// The aggregates and every pattern are built when the fine pattern changes; the values are
// computed again by setup(). Every product sums in a fixed order, so a cycle gives the same
// bits on any number of threads.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/implicit/block_matrix.h"
#include "core/implicit/direct_solver.h"

namespace Vornu::implicit {

class Multigrid {
public:
    // Builds the hierarchy for the matrix, whose pattern counts pattern_version; positions
    // (3 per row) place the rotations.
    void setup(const BlockMatrix& matrix, std::uint64_t pattern_version, const std::vector<double>& positions);
    // Keeps the hierarchy built for an earlier matrix of the same pattern, with the finest
    // level's smoother brought up to this one: still a symmetric positive definite
    // preconditioner, if a less exact one as the values drift.
    void refresh(const BlockMatrix& matrix);
    bool built_for(std::uint64_t pattern_version) const { return !levels.empty() && built_version == pattern_version; }
    // Whether the hierarchy is a single factorised level: exact for its matrix, and nothing
    // in it follows the values when it is kept for another.
    bool factorised_whole() const { return levels.size() == 1; }
    // z = one V-cycle on r: an approximation of matrix^-1 r.
    void apply(const std::vector<double>& r, std::vector<double>& z);
    int level_count() const { return static_cast<int>(levels.size()); }

private:
    struct Level {
        const BlockMatrix* matrix = nullptr;  // the caller's on the finest level, else `coarse`
        BlockMatrix coarse;
        std::vector<double> inverse_diagonal;  // 9 per row
        double largest = 1.0;                  // estimate of lambda_max(D^-1 A)
        // Towards the next level (none on the coarsest).
        std::vector<int> aggregate;            // per row; -1 for a row in none
        int aggregates = 0;
        BlockRows tentative;
        BlockRows smoothed_product;            // A P_t, then P's values
        BlockRows prolongator;
        BlockRows restriction;                 // P^T
        std::vector<int> restriction_source;
        BlockRows product;                     // A P
        std::vector<int> coarse_source;        // per coarse block, its block in P^T (A P)
        std::vector<double> null_space;        // per row, 3 x kModes, row-major
        // Work vectors, 3 per row.
        std::vector<double> b, x, r, d, t;
    };

    void build_patterns(const BlockMatrix& matrix, const std::vector<double>& positions);
    void aggregate(Level& level);
    void fine_null_space(Level& level, const std::vector<double>& positions);
    void tentative_prolongator(Level& level, std::vector<double>& coarse_null_space);
    void compute_values(const std::vector<double>& positions);
    void smooth_prolongator(Level& level);
    void coarse_operator(Level& level, Level& next);
    void invert_diagonal(Level& level);
    void estimate_largest(Level& level);
    void smooth(Level& level, bool zero_start);
    void cycle(int l);

    std::vector<Level> levels;
    DirectSolver coarsest;
    bool coarsest_factorised = false;
    std::uint64_t built_version = 0;
    std::uint64_t coarse_version = 0;
};

}  // namespace Vornu::implicit
