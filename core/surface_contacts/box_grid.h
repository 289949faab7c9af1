#pragma once
// A uniform grid over axis-aligned boxes, for finding which boxes come within a distance
// (the reach) of each other or of a query box.
//
// Each box is entered once, in the cell of its lowest corner. Along each axis the cells are
// at least as wide as the largest box entered plus the reach, so two boxes that come within
// reach of each other sit in the same or in neighbouring cells: a box's partners lie in its
// own cell and the 26 around it, and a query box's in the cells from one below its lowest
// corner's to its highest corner's. The width is per axis: a level sheet gets cells as thin
// as the reach across it, and the layers of a pile fall into cells of their own. Boxes far
// larger than the others (a fast-moving primitive, a large collider triangle) would force
// wide cells on all: those beyond four times the mean size are kept apart and tested
// against everything.
//
// The cells tile the box around the entered boxes' lowest corners (the frame), numbered
// densely, so a cell is found by arithmetic and one counting sort lays the entries out cell
// by cell, with copies of their boxes in single precision, rounded outwards, one array per
// coordinate: the walks read contiguous memory and test four boxes at once. The rounding
// only widens the boxes, so every report below may include pairs that miss each other by a
// few single-precision ulps, never leave one out. A frame of more cells than about four per
// box gets wider cells, which only costs tests. The build runs on the calling thread; the
// pair walks go over the occupied cells in fixed blocks, so every order they report in is
// the same on any number of threads.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/types.h"

namespace Vornu::surface {

struct Box {
    Vector3 lo;
    Vector3 hi;

    // Every comparison made, without early outs: about half the tests of a walk succeed, and
    // branches that go either way cost more than the comparisons they save.
    bool overlaps(const Box& other) const {
        return (lo.x() <= other.hi.x()) & (other.lo.x() <= hi.x()) & (lo.y() <= other.hi.y()) &
               (other.lo.y() <= hi.y()) & (lo.z() <= other.hi.z()) & (other.lo.z() <= hi.z());
    }
    Box inflated(double r) const { return {lo - Vector3::Constant(r), hi + Vector3::Constant(r)}; }
    Box merged(const Box& other) const { return {lo.cwiseMin(other.lo), hi.cwiseMax(other.hi)}; }
    double extent() const { return (hi - lo).maxCoeff(); }
    static Box of(const Vector3& a, const Vector3& b) { return {a.cwiseMin(b), a.cwiseMax(b)}; }
};

class BoxGrid {
public:
    // The cells for sets of boxes that will be walked together, and a reach: which boxes are
    // kept apart, how wide the cells are per axis, and where they lie.
    struct Frame {
        double largest = 0.0;        // boxes of a larger extent (on any axis) are kept apart
        Vector3 cell = Vector3::Ones();
        Vector3 origin = Vector3::Zero();
        std::int64_t dims[3] = {1, 1, 1};
    };
    static Frame frame_for(std::initializer_list<const std::vector<Box>*> sets, double reach);

    // Enters boxes[0 .. n) under their indices; every box finite.
    void build(const std::vector<Box>& boxes, const Frame& frame);

    // Calls visit(index) once for every entered box that overlaps query (closed boxes, up to
    // the rounding above).
    template <class Visit>
    void visit_overlapping(const Box& query, Visit&& visit) const;
    // Calls visit(block, a, b) once for every two entered boxes a != b (in either order)
    // that come within reach of each other, reach at most the frame's. Blocks of occupied
    // cells are walked in parallel: block is the index of the one reporting, and each
    // block's calls come in a fixed order; visit must be safe to call from several threads
    // for different blocks. The boxes kept apart report last, as block pair_blocks() - 1.
    template <class Visit>
    void visit_pairs(double reach, Visit&& visit) const;
    // The same between this grid's boxes (a) and another's (b), built on the same frame.
    template <class Visit>
    void visit_pairs_with(const BoxGrid& other, double reach, Visit&& visit) const;
    int pair_blocks() const { return cell_blocks() + 1; }

private:
    // A box in single precision, rounded outwards.
    struct Narrow {
        float lo[3];
        float hi[3];
    };
    struct Apart {
        Box box;
        int id;
    };
    static constexpr int kCellsPerBlock = 64;
    static constexpr std::int64_t kMaxQueryCells = 512;

    static Narrow narrowed(const Box& b);
    // Entry k's box, from the single-precision copies.
    Box box_of(int k) const {
        return {Vector3(coordinates[0][k], coordinates[1][k], coordinates[2][k]),
                Vector3(coordinates[3][k], coordinates[4][k], coordinates[5][k])};
    }
    std::int64_t cell_of(double x, int axis) const;
    // floor(q) for |q| below 2^62, without a library call (the build targets processors
    // without a rounding instruction).
    static std::int64_t floor_of(double q) {
        const auto i = static_cast<std::int64_t>(q);
        return i - (q < static_cast<double>(i));
    }
    std::int64_t index_of(std::int64_t ix, std::int64_t iy, std::int64_t iz) const {
        return ix + frame.dims[0] * (iy + frame.dims[1] * iz);
    }
    bool inside(std::int64_t ix, std::int64_t iy, std::int64_t iz) const {
        return ix >= 0 && iy >= 0 && iz >= 0 && ix < frame.dims[0] && iy < frame.dims[1] && iz < frame.dims[2];
    }
    int cell_blocks() const { return (static_cast<int>(occupied.size()) + kCellsPerBlock - 1) / kCellsPerBlock; }
    // An occupied cell: its index and its coordinates.
    struct Occupied {
        std::int64_t index;
        std::int32_t at[3];
    };
    // The entries of a cell's neighbours, as ranges of consecutive cells along x (cells
    // ix - 1 to ix + 1 of a row are adjacent in the entry order): the nine rows around the
    // cell, or only the rows after its own (dy = 1 of its plane and the three of the plane
    // above), which with the cell after it in its own row hold each neighbour after it in
    // index order. Returns how many non-empty ranges it wrote.
    int neighbour_rows(const Occupied& cell, bool forward_only, int (&ranges)[9][2]) const;
    // Where the entries of the next cell along x end (this cell's own at the row's end).
    int end_of_next(const Occupied& cell) const {
        return cell_start[cell.index + (cell.at[0] + 1 < frame.dims[0] ? 2 : 1)];
    }
    // Calls hit(id) for every entry of [begin, end) whose box overlaps q, four at a time.
    template <class Hit>
    __attribute__((always_inline)) void scan(const Narrow& q, int begin, int end, Hit&& hit) const;

    Frame frame;
    Vector3 inverse_cell = Vector3::Ones();
    std::vector<int> cell_start;  // entries of cell c: [cell_start[c], cell_start[c + 1])
    std::vector<Occupied> occupied;  // the cells holding entries, ascending
    // The entries, cell by cell: their indices and their boxes' coordinates, lo x y z then
    // hi x y z, each array padded with four boxes that meet nothing.
    std::vector<int> ids;
    std::vector<float> coordinates[6];
    std::vector<Apart> apart;
    // Build scratch, kept for its capacity.
    std::vector<std::int64_t> entry_cell;
};

template <class Hit>
inline void BoxGrid::scan(const Narrow& q, int begin, int end, Hit&& hit) const {
    const __m128 qlo[3] = {_mm_set1_ps(q.lo[0]), _mm_set1_ps(q.lo[1]), _mm_set1_ps(q.lo[2])};
    const __m128 qhi[3] = {_mm_set1_ps(q.hi[0]), _mm_set1_ps(q.hi[1]), _mm_set1_ps(q.hi[2])};
    for (int k = begin; k < end; k += 4) {
        __m128 in = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (int a = 0; a < 3; ++a) {
            const __m128 lo = _mm_loadu_ps(&coordinates[a][k]);
            const __m128 hi = _mm_loadu_ps(&coordinates[3 + a][k]);
            in = _mm_and_ps(in, _mm_and_ps(_mm_cmple_ps(lo, qhi[a]), _mm_cmple_ps(qlo[a], hi)));
        }
        // Lanes past the range belong to the next cell (or the padding): masked off.
        int bits = _mm_movemask_ps(in) & ((1 << std::min(4, end - k)) - 1);
        while (bits != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(bits));
            hit(ids[k + lane]);
            bits &= bits - 1;
        }
    }
}

template <class Visit>
void BoxGrid::visit_overlapping(const Box& query, Visit&& visit) const {
    for (const Apart& a : apart) {
        if (a.box.overlaps(query)) visit(a.id);
    }
    const Narrow q = narrowed(query);
    std::int64_t lo[3];
    std::int64_t hi[3];
    std::int64_t cells = 1;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::max<std::int64_t>(0, cell_of(query.lo[k], k) - 1);
        hi[k] = std::min<std::int64_t>(frame.dims[k] - 1, cell_of(query.hi[k], k));
        if (hi[k] < lo[k]) return;
        cells *= hi[k] - lo[k] + 1;
    }
    if (cells > kMaxQueryCells) {
        // Visiting every cell would cost more than testing every box once.
        scan(q, 0, static_cast<int>(ids.size()), visit);
        return;
    }
    for (std::int64_t iz = lo[2]; iz <= hi[2]; ++iz) {
        for (std::int64_t iy = lo[1]; iy <= hi[1]; ++iy) {
            const std::int64_t row = index_of(0, iy, iz);
            scan(q, cell_start[row + lo[0]], cell_start[row + hi[0] + 1], visit);
        }
    }
}

template <class Visit>
void BoxGrid::visit_pairs(double reach, Visit&& visit) const {
    const int blocks = cell_blocks();
    const int count = static_cast<int>(occupied.size());
#pragma omp parallel for schedule(dynamic, 1) if (count >= 2 * kCellsPerBlock)
    for (int b = 0; b < blocks; ++b) {
        for (int c = b * kCellsPerBlock; c < std::min(count, (b + 1) * kCellsPerBlock); ++c) {
            const Occupied& cell = occupied[c];
            const int begin = cell_start[cell.index];
            const int end = cell_start[cell.index + 1];
            const int row_end = end_of_next(cell);
            int ranges[9][2];
            const int n = neighbour_rows(cell, true, ranges);
            for (int a = begin; a < end; ++a) {
                const Narrow near = narrowed(box_of(a).inflated(reach));
                auto hit = [&](int id) { visit(b, ids[a], id); };
                // The rest of this cell and the next one along x, then the rows after.
                scan(near, a + 1, row_end, hit);
                for (int r = 0; r < n; ++r) scan(near, ranges[r][0], ranges[r][1], hit);
            }
        }
    }
    // The boxes kept apart, against everything after them.
    for (std::size_t a = 0; a < apart.size(); ++a) {
        const Box near = apart[a].box.inflated(reach);
        for (std::size_t k = a + 1; k < apart.size(); ++k) {
            if (near.overlaps(apart[k].box)) visit(blocks, apart[a].id, apart[k].id);
        }
        scan(narrowed(near), 0, static_cast<int>(ids.size()), [&](int id) { visit(blocks, apart[a].id, id); });
    }
}

template <class Visit>
void BoxGrid::visit_pairs_with(const BoxGrid& other, double reach, Visit&& visit) const {
    const int blocks = cell_blocks();
    const int count = static_cast<int>(occupied.size());
#pragma omp parallel for schedule(dynamic, 1) if (count >= 2 * kCellsPerBlock)
    for (int b = 0; b < blocks; ++b) {
        for (int c = b * kCellsPerBlock; c < std::min(count, (b + 1) * kCellsPerBlock); ++c) {
            const Occupied& cell = occupied[c];
            int ranges[9][2];
            const int n = other.neighbour_rows(cell, false, ranges);
            for (int a = cell_start[cell.index]; a < cell_start[cell.index + 1]; ++a) {
                const Narrow near = narrowed(box_of(a).inflated(reach));
                auto hit = [&](int id) { visit(b, ids[a], id); };
                for (int r = 0; r < n; ++r) other.scan(near, ranges[r][0], ranges[r][1], hit);
            }
        }
    }
    // Boxes kept apart on either side, against all of the other side.
    for (const Apart& a : apart) {
        const Box near = a.box.inflated(reach);
        other.scan(narrowed(near), 0, static_cast<int>(other.ids.size()), [&](int id) { visit(blocks, a.id, id); });
        for (const Apart& o : other.apart) {
            if (near.overlaps(o.box)) visit(blocks, a.id, o.id);
        }
    }
    for (const Apart& o : other.apart) {
        scan(narrowed(o.box.inflated(reach)), 0, static_cast<int>(ids.size()), [&](int id) { visit(blocks, id, o.id); });
    }
}

}  // namespace Vornu::surface
