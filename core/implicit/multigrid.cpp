/*
 * Builds a smoothed-aggregation multigrid hierarchy over 3 x 3 block matrices and applies it as
 * one V-cycle. setup() chooses between build_patterns(), which aggregates, builds every pattern
 * and computes values level by level, and compute_values(), which recomputes the values along the
 * kept aggregates and patterns; both end with the coarsest level factorised. refresh() only
 * re-inverts the finest diagonal. Each level owns its work vectors b, x, r, d and t:
 * estimate_largest() uses d and t as scratch, and cycle() recurses down the levels through them,
 * so calls to apply() must not overlap.
 */
#include "core/implicit/multigrid.h"

#include <algorithm>
#include <cmath>

#include "core/implicit/ordered_sum.h"

namespace Vornu::implicit {

namespace {

// Near-null space per particle: the three translations, one coarse node per aggregate. With
// 6 the rotations join them (two coarse nodes): a 64 x 64 cloth then needs a tenth fewer
// iterations, but its coarse operators hold four times the blocks.
constexpr int kModes = 3;
// Each coarse node carries 3 dofs, so 3 modes give one node per aggregate and 6 give two.
constexpr int kNodesPerAggregate = kModes / 3;
// Strength of connection, in the blocks' Frobenius norm.
constexpr double kStrength = 0.08;
// A level this small is factorised instead of coarsened; so is one whose aggregates would
// leave more than this share of its rows.
constexpr int kCoarsestRows = 300;
// For example, 1000 rows with 601 aggregates gives 601 > 600, so that level is factorised instead.
constexpr double kLeastCoarsening = 0.6;
// Power iterations for lambda_max(D^-1 A), and the margin put on their estimate.
constexpr int kPowerIterations = 10;
constexpr double kEstimateMargin = 1.1;
// Chebyshev smoothing: polynomial degree and the share of the spectrum it damps.
constexpr int kChebyshevDegree = 2;
// The smoother damps the interval [largest / 30, largest] of D^-1 A's spectrum.
constexpr double kChebyshevRange = 30.0;
// A tentative column this small beside the mode it came from carries nothing the
// aggregate's other columns do not (a rotation of a one-particle aggregate).
constexpr double kDependentColumn = 1e-10;

// The k-th 3 x 3 block, 9 doubles row-major; the index is widened before multiplying so that 9 k
// cannot overflow an int.
double* block_at(std::vector<double>& values, int k) { return &values[9 * static_cast<std::size_t>(k)]; }
const double* block_at(const std::vector<double>& values, int k) { return &values[9 * static_cast<std::size_t>(k)]; }

double frobenius(const double* a) {
    double sum = 0.0;
    for (int k = 0; k < 9; ++k) sum += a[k] * a[k];
    return std::sqrt(sum);
}

// The inverse of a 3 x 3 block by cofactors; the identity for a singular one.
void invert(const double* a, double* out) {
    // Cofactors along the first row, which give the determinant and the inverse's first column
    // (adjugate over det).
    const double c00 = a[4] * a[8] - a[5] * a[7];
    const double c01 = a[5] * a[6] - a[3] * a[8];
    const double c02 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    // The negated test also catches a NaN determinant. A singular or non-finite block then leaves
    // its row's residual unscaled in the Jacobi steps.
    if (!(std::abs(det) > 0.0) || !std::isfinite(det)) {
        for (int k = 0; k < 9; ++k) out[k] = (k % 4 == 0) ? 1.0 : 0.0;
        return;
    }
    const double inv = 1.0 / det;
    out[0] = c00 * inv;
    out[1] = (a[2] * a[7] - a[1] * a[8]) * inv;
    out[2] = (a[1] * a[5] - a[2] * a[4]) * inv;
    out[3] = c01 * inv;
    out[4] = (a[0] * a[8] - a[2] * a[6]) * inv;
    out[5] = (a[2] * a[3] - a[0] * a[5]) * inv;
    out[6] = c02 * inv;
    out[7] = (a[1] * a[6] - a[0] * a[7]) * inv;
    out[8] = (a[0] * a[4] - a[1] * a[3]) * inv;
}

// y_i = D_i^-1 x_i for every row.
void apply_inverse_diagonal(const std::vector<double>& inverse, const std::vector<double>& x, std::vector<double>& y) {
    const int rows = static_cast<int>(x.size() / 3);
#pragma omp parallel for schedule(static) if (rows >= kMinParallelItems)
    for (int i = 0; i < rows; ++i) {
        const double* m = &inverse[9 * static_cast<std::size_t>(i)];
        const double* v = &x[3 * static_cast<std::size_t>(i)];
        // Row r of the row-major block times the row's 3-vector.
        for (int r = 0; r < 3; ++r) y[3 * static_cast<std::size_t>(i) + r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
    }
}

}  // namespace

// The levels' estimates, prolongators and coarse operators stay as computed from the earlier
// values; only the finest pointer and its inverse diagonal follow the new matrix.
void Multigrid::refresh(const BlockMatrix& matrix) {
    levels[0].matrix = &matrix;
    invert_diagonal(levels[0]);
}

void Multigrid::setup(const BlockMatrix& matrix, std::uint64_t pattern_version, const std::vector<double>& positions) {
    // The empty check covers the first call, whatever pattern_version it brings, since
    // built_version starts at 0.
    if (pattern_version != built_version || levels.empty()) {
        build_patterns(matrix, positions);
        built_version = pattern_version;
        // Counts the rebuilds of the coarse patterns, so the coarsest factorisation can tell a new
        // pattern from new values.
        ++coarse_version;
    } else {
        levels[0].matrix = &matrix;
        compute_values(positions);
    }
    // Refactorised on every setup because the coarsest values change with the fine ones. On
    // failure, cycle() uses a zero coarse correction.
    coarsest_factorised = coarsest.factorise(*levels.back().matrix, coarse_version);
}

// Builds level after level: aggregation needs each level's values, so the values are
// computed on the way down.
void Multigrid::build_patterns(const BlockMatrix& matrix, const std::vector<double>& positions) {
    levels.clear();
    // Reserving keeps most hierarchies from reallocating inside the loop; the references are still
    // fetched again after each emplace_back, and the pointers are fixed at the end.
    levels.reserve(32);
    levels.emplace_back();
    levels[0].matrix = &matrix;
    std::vector<double> coarse_null_space;
    for (std::size_t l = 0;; ++l) {
        Level& level = levels[l];
        const BlockMatrix& a = *level.matrix;
        // The inverse diagonal must come first: estimate_largest() multiplies by it.
        invert_diagonal(level);
        estimate_largest(level);
        const int rows = a.rows;
        for (std::vector<double>* v : {&level.b, &level.x, &level.r, &level.d, &level.t}) v->assign(3 * static_cast<std::size_t>(rows), 0.0);
        // Small enough: this level becomes the coarsest and is factorised.
        if (rows <= kCoarsestRows) break;
        aggregate(level);
        // No strong couplings, or too little coarsening. Zeroing the count marks this as the last
        // level.
        if (level.aggregates == 0 || kNodesPerAggregate * level.aggregates > kLeastCoarsening * rows) {
            level.aggregates = 0;
            break;
        }
        // Coarser levels take R from the previous level's Gram-Schmidt, which
        // tentative_prolongator() left in coarse_null_space; that vector is then refilled for the
        // next level.
        if (l == 0) fine_null_space(level, positions);
        else level.null_space.swap(coarse_null_space);
        tentative_prolongator(level, coarse_null_space);
        // P's pattern is that of A P_t. smooth_prolongator() relies on P_t's columns appearing in
        // each of P's rows in the same order.
        product_pattern(a, level.tentative, level.smoothed_product);
        level.prolongator = level.smoothed_product;
        smooth_prolongator(level);
        // restriction_source maps each block of P^T to its block in P, so coarse_operator() can
        // transpose values without rebuilding.
        transpose_pattern(level.prolongator, level.restriction, level.restriction_source);
        product_pattern(a, level.prolongator, level.product);
        levels.emplace_back();
        Level& next = levels[l + 1];
        Level& current = levels[l];  // emplace_back may have moved the levels
        product_pattern(current.restriction, current.product, next.coarse);
        // coarse_operator() reads the coarse diagonal indices, so the pattern is indexed before it
        // runs.
        next.coarse.index_pattern();
        next.matrix = &next.coarse;
        coarse_operator(current, next);
    }
    // Growing the vector may have moved earlier levels, so each coarse level's pointer is set to
    // its own coarse member again.
    for (std::size_t l = 0; l + 1 < levels.size(); ++l) levels[l + 1].matrix = &levels[l + 1].coarse;
}

void Multigrid::compute_values(const std::vector<double>& positions) {
    std::vector<double> coarse_null_space;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        Level& level = levels[l];
        invert_diagonal(level);
        estimate_largest(level);
        // The coarsest level has no prolongator, so only its diagonal and estimate are refreshed.
        if (l + 1 == levels.size()) break;
        // Aggregates are kept, but the rotation modes' centres follow the new positions.
        if (l == 0) fine_null_space(level, positions);
        else level.null_space.swap(coarse_null_space);
        tentative_prolongator(level, coarse_null_space);
        smooth_prolongator(level);
        coarse_operator(level, levels[l + 1]);
    }
}

// Greedy aggregation over the strong couplings, in row order (so the same on every run).
void Multigrid::aggregate(Level& level) {
    const BlockMatrix& a = *level.matrix;
    const int n = a.rows;
    std::vector<double> norm(n);
    // Row norms of the diagonal blocks scale the strength test.
    for (int i = 0; i < n; ++i) norm[i] = frobenius(block_at(a.values, a.diagonal[i]));
    std::vector<int> strong_start(n + 1, 0);
    std::vector<int> strong;
    std::vector<double> strength;
    for (int i = 0; i < n; ++i) {
        for (int k = a.row_start[i]; k < a.row_start[i + 1]; ++k) {
            const int j = a.cols[k];
            if (j == i) continue;
            const double s = frobenius(block_at(a.values, k));
            // Example: diagonal norms 100 and 400 give a threshold of 0.08 * 200 = 16, so an
            // off-diagonal block of norm 20 is strong and one of 10 is not. The s > 0 test rejects
            // zero blocks when a diagonal norm is zero.
            if (s >= kStrength * std::sqrt(norm[i] * norm[j]) && s > 0.0) {
                strong.push_back(j);
                strength.push_back(s);
            }
        }
        strong_start[i + 1] = static_cast<int>(strong.size());
    }
    std::vector<int>& agg = level.aggregate;
    agg.assign(n, -1);
    int count = 0;
    // First pass: a row whose strong neighbours are all unassigned founds an aggregate with them.
    // Rows with no strong neighbour are skipped here and in every later pass, so they keep -1.
    for (int i = 0; i < n; ++i) {
        if (agg[i] >= 0 || strong_start[i] == strong_start[i + 1]) continue;
        bool free = true;
        for (int k = strong_start[i]; k < strong_start[i + 1] && free; ++k) free = agg[strong[k]] < 0;
        if (!free) continue;
        agg[i] = count;
        for (int k = strong_start[i]; k < strong_start[i + 1]; ++k) agg[strong[k]] = count;
        ++count;
    }
    // The second pass joins only aggregates from the first pass, read from this copy, so a row
    // assigned earlier in the pass cannot pull in later ones. The strictly greater test keeps the
    // first of equally strong neighbours.
    const std::vector<int> first = agg;
    for (int i = 0; i < n; ++i) {
        if (agg[i] >= 0) continue;
        double best = 0.0;
        for (int k = strong_start[i]; k < strong_start[i + 1]; ++k) {
            if (first[strong[k]] >= 0 && strength[k] > best) {
                best = strength[k];
                agg[i] = first[strong[k]];
            }
        }
    }
    // Third pass: rows still left found new aggregates with their unassigned strong neighbours.
    // After this pass every row with a strong neighbour belongs to an aggregate.
    for (int i = 0; i < n; ++i) {
        if (agg[i] >= 0 || strong_start[i] == strong_start[i + 1]) continue;
        agg[i] = count;
        for (int k = strong_start[i]; k < strong_start[i + 1]; ++k) {
            if (agg[strong[k]] < 0) agg[strong[k]] = count;
        }
        ++count;
    }
    level.aggregates = count;

    // The tentative prolongator's pattern: a row of aggregate a has the blocks of a's coarse
    // nodes; a row of none has no block.
    BlockRows& p = level.tentative;
    p.rows = n;
    p.columns = kNodesPerAggregate * count;
    p.row_start.assign(1, 0);
    p.cols.clear();
    for (int i = 0; i < n; ++i) {
        if (agg[i] >= 0) {
            // Coarse node t of aggregate a is column kNodesPerAggregate * a + t.
            for (int t = 0; t < kNodesPerAggregate; ++t) p.cols.push_back(kNodesPerAggregate * agg[i] + t);
        }
        p.row_start.push_back(static_cast<int>(p.cols.size()));
    }
    p.values.assign(9 * p.cols.size(), 0.0);
}

// Translations and the rotations about each aggregate's centre: a rotation by the small
// vector w moves x by w x (x - c) = -[x - c]_x w.
void Multigrid::fine_null_space(Level& level, const std::vector<double>& positions) {
    const int n = level.matrix->rows;
    std::vector<double> centre(3 * static_cast<std::size_t>(level.aggregates), 0.0);
    std::vector<int> members(level.aggregates, 0);
    // Every aggregate contains at least the row that founded it, so members[a] is never 0 in the
    // division below.
    for (int i = 0; i < n; ++i) {
        const int a = level.aggregate[i];
        if (a < 0) continue;
        ++members[a];
        for (int c = 0; c < 3; ++c) centre[3 * a + c] += positions[3 * static_cast<std::size_t>(i) + c];
    }
    for (int a = 0; a < level.aggregates; ++a) {
        for (int c = 0; c < 3; ++c) centre[3 * a + c] /= members[a];
    }
    level.null_space.assign(static_cast<std::size_t>(n) * 3 * kModes, 0.0);
    for (int i = 0; i < n; ++i) {
        const int a = level.aggregate[i];
        if (a < 0) continue;
        double v[3];
        for (int c = 0; c < 3; ++c) v[c] = positions[3 * static_cast<std::size_t>(i) + c] - centre[3 * a + c];
        double* b = &level.null_space[static_cast<std::size_t>(i) * 3 * kModes];
        // Columns 3 to 5 are e_x, e_y and e_z crossed with v. Only the first kModes columns are
        // kept, so with 3 modes each row gets the identity.
        const double all[3][6] = {{1, 0, 0, 0, v[2], -v[1]}, {0, 1, 0, -v[2], 0, v[0]}, {0, 0, 1, v[1], -v[0], 0}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < kModes; ++c) b[r * kModes + c] = all[r][c];
        }
    }
}

// Per aggregate, its rows of the null space orthonormalised by modified Gram-Schmidt:
// B_a = Q R. Q gives the tentative prolongator's rows, R the coarse nodes' null space.
void Multigrid::tentative_prolongator(Level& level, std::vector<double>& coarse_null_space) {
    const int n = level.matrix->rows;
    const int count = level.aggregates;
    std::vector<int> start(count + 1, 0);
    // A counting sort: start becomes the prefix sums, and member then lists each aggregate's rows
    // in row order.
    for (int i = 0; i < n; ++i) {
        if (level.aggregate[i] >= 0) ++start[level.aggregate[i] + 1];
    }
    for (int a = 0; a < count; ++a) start[a + 1] += start[a];
    std::vector<int> member(start[count]);
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int i = 0; i < n; ++i) {
        if (level.aggregate[i] >= 0) member[next[level.aggregate[i]]++] = i;
    }
    coarse_null_space.assign(static_cast<std::size_t>(count) * kModes * kModes, 0.0);
#pragma omp parallel if (count >= kMinParallelItems / 16)
    {
        // Declared inside the parallel region, so each thread has its own Q buffer.
        std::vector<double> q;
#pragma omp for schedule(static)
        for (int a = 0; a < count; ++a) {
            const int size = start[a + 1] - start[a];
            const int height = 3 * size;
            q.assign(static_cast<std::size_t>(height) * kModes, 0.0);
            for (int m = 0; m < size; ++m) {
                const double* b = &level.null_space[static_cast<std::size_t>(member[start[a] + m]) * 3 * kModes];
                std::copy(b, b + 3 * kModes, &q[static_cast<std::size_t>(m) * 3 * kModes]);
            }
            double* r = &coarse_null_space[static_cast<std::size_t>(a) * kModes * kModes];
            // Modified Gram-Schmidt: each column loses its projections on the already normalised
            // earlier columns, and the projections fill R's upper triangle. Example with
            // translations only: a 4-particle aggregate gives columns of four ones, norm 2, so Q's
            // entries are 0.5 and R = 2I.
            for (int c = 0; c < kModes; ++c) {
                double original = 0.0;
                for (int h = 0; h < height; ++h) original += q[h * kModes + c] * q[h * kModes + c];
                for (int p = 0; p < c; ++p) {
                    double projection = 0.0;
                    for (int h = 0; h < height; ++h) projection += q[h * kModes + p] * q[h * kModes + c];
                    r[p * kModes + c] = projection;
                    for (int h = 0; h < height; ++h) q[h * kModes + c] -= projection * q[h * kModes + p];
                }
                double norm = 0.0;
                for (int h = 0; h < height; ++h) norm += q[h * kModes + c] * q[h * kModes + c];
                norm = std::sqrt(norm);
                // A column left with at most 1e-10 of its original norm is zeroed, together with
                // its R diagonal, so the coarse node gets an empty row and column.
                const bool independent = norm > kDependentColumn * std::sqrt(original) && norm > 0.0;
                r[c * kModes + c] = independent ? norm : 0.0;
                for (int h = 0; h < height; ++h) q[h * kModes + c] = independent ? q[h * kModes + c] / norm : 0.0;
            }
            for (int m = 0; m < size; ++m) {
                const int i = member[start[a] + m];
                const int first = level.tentative.row_start[i];
                for (int t = 0; t < kNodesPerAggregate; ++t) {
                    double* block = block_at(level.tentative.values, first + t);
                    for (int row = 0; row < 3; ++row) {
                        // Block t of member m holds Q's rows 3m to 3m + 2 and columns 3t to 3t +
                        // 2.
                        for (int c = 0; c < 3; ++c) block[3 * row + c] = q[(3 * m + row) * kModes + 3 * t + c];
                    }
                }
            }
        }
    }
}

// P = P_t - w D^-1 (A P_t); P's pattern is that of A P_t, which holds P_t's.
void Multigrid::smooth_prolongator(Level& level) {
    const BlockMatrix& a = *level.matrix;
    product_values(a, level.tentative, level.smoothed_product);
    // Example: largest = 2 gives w = 2/3.
    const double weight = 4.0 / (3.0 * level.largest);
    BlockRows& p = level.prolongator;
    const int n = a.rows;
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
    for (int i = 0; i < n; ++i) {
        const double* inverse = &level.inverse_diagonal[9 * static_cast<std::size_t>(i)];
        int t = level.tentative.row_start[i];
        for (int k = p.row_start[i]; k < p.row_start[i + 1]; ++k) {
            const double* s = block_at(level.smoothed_product.values, k);
            double* out = block_at(p.values, k);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    // Row r of D_i^-1 times column c of the row-major block of A P_t.
                    out[3 * r + c] = -weight * (inverse[3 * r] * s[c] + inverse[3 * r + 1] * s[3 + c] + inverse[3 * r + 2] * s[6 + c]);
                }
            }
            // t walks P_t's row in step with P's row, adding the tentative block where the columns
            // match.
            if (t < level.tentative.row_start[i + 1] && level.tentative.cols[t] == p.cols[k]) {
                const double* tentative = block_at(level.tentative.values, t);
                for (int c = 0; c < 9; ++c) out[c] += tentative[c];
                ++t;
            }
        }
    }
}

// A_c = P^T (A P). A coarse dof no prolongator column reaches (a dependent column) has an
// empty row and column; a unit diagonal keeps the coarse matrix definite.
void Multigrid::coarse_operator(Level& level, Level& next) {
    transpose_values(level.prolongator, level.restriction_source, level.restriction);
    product_values(*level.matrix, level.prolongator, level.product);
    product_values(level.restriction, level.product, next.coarse);
    for (int i = 0; i < next.coarse.rows; ++i) {
        double* diagonal = block_at(next.coarse.values, next.coarse.diagonal[i]);
        for (int r = 0; r < 3; ++r) {
            // Only exactly zero diagonal entries are replaced, so the dofs that P reaches keep
            // their values.
            if (diagonal[4 * r] == 0.0) diagonal[4 * r] = 1.0;
        }
    }
}

void Multigrid::invert_diagonal(Level& level) {
    const BlockMatrix& a = *level.matrix;
    level.inverse_diagonal.resize(9 * static_cast<std::size_t>(a.rows));
#pragma omp parallel for schedule(static) if (a.rows >= kMinParallelItems)
    // Each row's diagonal block is found through a.diagonal. A singular block gets the identity
    // from invert().
    for (int i = 0; i < a.rows; ++i) invert(block_at(a.values, a.diagonal[i]), &level.inverse_diagonal[9 * static_cast<std::size_t>(i)]);
}

// Power iteration on D^-1 A from a fixed start.
void Multigrid::estimate_largest(Level& level) {
    const BlockMatrix& a = *level.matrix;
    std::vector<double>& x = level.d;
    std::vector<double>& y = level.t;
    x.resize(3 * static_cast<std::size_t>(a.rows));
    y.resize(x.size());
    // A fixed, non-constant start makes the estimate the same on every run.
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = 1.0 + 0.5 * std::sin(static_cast<double>(k));
    double estimate = 1.0;
    for (int it = 0; it < kPowerIterations; ++it) {
        const double norm = std::sqrt(ordered_dot(x, x));
        // A zero or NaN norm stops the iteration with the last estimate, which is 1 if none was
        // made.
        if (!(norm > 0.0)) break;
        for (double& value : x) value /= norm;
        a.multiply(x, y);
        apply_inverse_diagonal(level.inverse_diagonal, y, x);
        // The estimate is the norm of D^-1 A applied to a unit vector.
        estimate = std::sqrt(ordered_dot(x, x));
    }
    level.largest = kEstimateMargin * estimate;
}

// Chebyshev iteration on A e = r preconditioned by D^-1, over [largest / range, largest];
// adds e to x. r is the residual b - A x (x = 0 when zero_start).
void Multigrid::smooth(Level& level, bool zero_start) {
    const BlockMatrix& a = *level.matrix;
    const int size = static_cast<int>(level.b.size());
    // Starting from x = 0 makes r = b, which saves a multiply.
    if (zero_start) {
        std::copy(level.b.begin(), level.b.end(), level.r.begin());
        std::fill(level.x.begin(), level.x.end(), 0.0);
    } else {
        a.multiply(level.x, level.t);
        for (int k = 0; k < size; ++k) level.r[k] = level.b[k] - level.t[k];
    }
    const double upper = level.largest;
    const double lower = upper / kChebyshevRange;
    const double theta = 0.5 * (upper + lower);
    const double delta = 0.5 * (upper - lower);
    // Example: largest = 3 gives lower 0.1, theta 1.55, delta 1.45, sigma about 1.069 and rho
    // about 0.935.
    const double sigma = theta / delta;
    double rho = 1.0 / sigma;
    apply_inverse_diagonal(level.inverse_diagonal, level.r, level.d);
    // The first step is a Jacobi step damped by 1 / theta.
    for (int k = 0; k < size; ++k) {
        level.d[k] /= theta;
        level.x[k] += level.d[k];
    }
    for (int degree = 1; degree < kChebyshevDegree; ++degree) {
        a.multiply(level.d, level.t);
        // Keeps r equal to b - A x after the previous update of x.
        for (int k = 0; k < size; ++k) level.r[k] -= level.t[k];
        const double next_rho = 1.0 / (2.0 * sigma - rho);
        apply_inverse_diagonal(level.inverse_diagonal, level.r, level.t);
        for (int k = 0; k < size; ++k) {
            level.d[k] = next_rho * rho * level.d[k] + 2.0 * next_rho / delta * level.t[k];
            level.x[k] += level.d[k];
        }
        rho = next_rho;
    }
}

void Multigrid::cycle(int l) {
    Level& level = levels[l];
    if (l + 1 == static_cast<int>(levels.size())) {
        // If factorisation failed, the coarse correction is zero and the cycle is only smoothing.
        if (coarsest_factorised) {
            coarsest.solve(level.b, level.x);
        } else {
            std::fill(level.x.begin(), level.x.end(), 0.0);
        }
        return;
    }
    // The same Chebyshev polynomial before and after, with restriction the transpose of
    // prolongation, keeps the cycle symmetric.
    smooth(level, true);
    level.matrix->multiply(level.x, level.t);
    const int size = static_cast<int>(level.b.size());
    for (int k = 0; k < size; ++k) level.r[k] = level.b[k] - level.t[k];
    Level& next = levels[l + 1];
    level.restriction.multiply(level.r, next.b);
    cycle(l + 1);
    // The coarse correction is prolongated into t, then added to x.
    level.prolongator.multiply(next.x, level.t);
    for (int k = 0; k < size; ++k) level.x[k] += level.t[k];
    smooth(level, false);
}

void Multigrid::apply(const std::vector<double>& r, std::vector<double>& z) {
    Level& fine = levels[0];
    // r needs 3 entries per finest row; z is overwritten with a copy of the result.
    std::copy(r.begin(), r.end(), fine.b.begin());
    cycle(0);
    z = fine.x;
}

}  // namespace Vornu::implicit
