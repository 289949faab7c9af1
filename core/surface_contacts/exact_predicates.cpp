/*
 * Computes the signs of the 2D and 3D orientation determinants, first in floating point and, only
 * when the filter cannot decide, again exactly as expansions. The anonymous namespace builds
 * expansions from error-free transforms: two_sum, two_diff and two_product each return a rounded
 * result with its exact rounding error, and grow, sum, scale and product combine expansions
 * without loss. The public orient2d and orient3d call orient2d_exact or orient3d_exact only when
 * the float determinant lies within its error bound.
 */
#include "core/surface_contacts/exact_predicates.h"

#include <cmath>

#include "core/vornu_assert.h"

namespace Vornu::surface::exact {

namespace {

// Half an ulp of 1, and the filters' error bounds relative to the permanent (Shewchuk 1997).
constexpr double kEpsilon = 1.1102230246251565e-16;
// When |det| exceeds this factor times the permanent, the rounding error cannot have flipped the
// floating-point sign.
constexpr double kOrient2dBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;
constexpr double kOrient3dBound = (7.0 + 56.0 * kEpsilon) * kEpsilon;
// 2^27 + 1: splits a double into two halves of 26 significant bits each.
constexpr double kSplitter = 134217729.0;

// A sum of doubles of increasing magnitude that do not overlap, zeros left out: the value
// is exact, and its sign is the sign of its last (largest) component. The largest any
// predicate builds holds 192 components (orient3d: three products of 2 x 16 x 2 parts).
struct Expansion {
    // The size follows from orient3d_exact: each 2x2 minor holds at most 16 components and each of
    // its three z products at most 64, so the final sum fits in 192.
    static constexpr int kCapacity = 192;
    double part[kCapacity];
    int size = 0;

    void push(double x) {
        VORNU_ASSERT(size < kCapacity, "an exact expansion outgrew its capacity");
        part[size++] = x;
    }
    // Correct only because zeros are never pushed: the last component is then nonzero and
    // dominates the rest.
    int sign() const { return size == 0 ? 0 : (part[size - 1] > 0.0 ? 1 : -1); }
};

// No precondition on the magnitudes; y is the rounding error of x, so a + b == x + y exactly.
void two_sum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bv = x - a;
    const double av = x - bv;
    y = (a - av) + (b - bv);
}

// The same as two_sum for a - b; bv and av recover the parts of b and a that x actually holds.
void two_diff(double a, double b, double& x, double& y) {
    x = a - b;
    const double bv = a - x;
    const double av = x + bv;
    y = (a - av) + (bv - b);
}

// |a| >= |b| (or a == 0).
void fast_two_sum(double a, double b, double& x, double& y) {
    // Cheaper than two_sum but exact only under the stated magnitude order; scale calls it with
    // the high product half first.
    x = a + b;
    y = b - (x - a);
}

// hi keeps the upper half of a's significand and lo the rest, with hi + lo == a exactly, so
// products of halves are exact.
void split(double a, double& hi, double& lo) {
    const double c = kSplitter * a;
    hi = c - (c - a);
    lo = a - hi;
}

void two_product(double a, double b, double& x, double& y) {
    x = a * b;
    double ahi, alo, bhi, blo;
    split(a, ahi, alo);
    split(b, bhi, blo);
    // Each partial product of halves is exact, so err subtracts them from x exactly and y =
    // alo*blo - err is x's rounding error.
    const double err = ((x - ahi * bhi) - alo * bhi) - ahi * blo;
    y = alo * blo - err;
}

// At most two components, smaller first; a == b gives an empty expansion, whose sign is 0.
Expansion difference(double a, double b) {
    Expansion e;
    double x, y;
    two_diff(a, b, x, y);
    if (y != 0.0) e.push(y);
    if (x != 0.0) e.push(x);
    return e;
}

// e + b, b a double (grow-expansion, zeros eliminated).
Expansion grow(const Expansion& e, double b) {
    Expansion h;
    double q = b;
    // q carries the running sum upward while each tail is kept, so the result stays in increasing,
    // non-overlapping order with at most e.size + 1 components.
    for (int i = 0; i < e.size; ++i) {
        double sum, tail;
        two_sum(q, e.part[i], sum, tail);
        if (tail != 0.0) h.push(tail);
        q = sum;
    }
    if (q != 0.0) h.push(q);
    return h;
}

Expansion sum(const Expansion& e, const Expansion& f) {
    Expansion h = e;
    // Adds f one component at a time, so the size is at most e.size + f.size.
    for (int i = 0; i < f.size; ++i) h = grow(h, f.part[i]);
    return h;
}

Expansion negated(Expansion e) {
    for (int i = 0; i < e.size; ++i) e.part[i] = -e.part[i];
    return e;
}

// e b, b a double (scale-expansion, zeros eliminated).
Expansion scale(const Expansion& e, double b) {
    Expansion h;
    // Zero is the empty expansion.
    if (e.size == 0 || b == 0.0) return h;
    double q, tail;
    two_product(e.part[0], b, q, tail);
    if (tail != 0.0) h.push(tail);
    for (int i = 1; i < e.size; ++i) {
        double p1, p0, s;
        two_product(e.part[i], b, p1, p0);
        // Each further component's low product half joins the carry, then the high half is merged
        // in; both tails are kept in order.
        two_sum(q, p0, s, tail);
        if (tail != 0.0) h.push(tail);
        fast_two_sum(p1, s, q, tail);
        if (tail != 0.0) h.push(tail);
    }
    if (q != 0.0) h.push(q);
    return h;
}

Expansion product(const Expansion& e, const Expansion& f) {
    Expansion h;
    // Distributes: e times each of f's components, summed.
    for (int i = 0; i < f.size; ++i) h = sum(h, scale(e, f.part[i]));
    return h;
}

int sign_of(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }

// Evaluates (a-c)_i (b-c)_j - (a-c)_j (b-c)_i with every coordinate difference held exactly as a
// two-component expansion.
int orient2d_exact(const Vector3& a, const Vector3& b, const Vector3& c, int i, int j) {
    const Expansion acx = difference(a[i], c[i]);
    const Expansion acy = difference(a[j], c[j]);
    const Expansion bcx = difference(b[i], c[i]);
    const Expansion bcy = difference(b[j], c[j]);
    return sum(product(acx, bcy), negated(product(acy, bcx))).sign();
}

int orient3d_exact(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    const Expansion adx = difference(a.x(), d.x()), ady = difference(a.y(), d.y()), adz = difference(a.z(), d.z());
    const Expansion bdx = difference(b.x(), d.x()), bdy = difference(b.y(), d.y()), bdz = difference(b.z(), d.z());
    const Expansion cdx = difference(c.x(), d.x()), cdy = difference(c.y(), d.y()), cdz = difference(c.z(), d.z());
    // Cofactor expansion along z: bc, ca and ab are the x-y minors, each weighted by the matching
    // z difference.
    const Expansion bc = sum(product(bdx, cdy), negated(product(cdx, bdy)));
    const Expansion ca = sum(product(cdx, ady), negated(product(adx, cdy)));
    const Expansion ab = sum(product(adx, bdy), negated(product(bdx, ady)));
    return sum(sum(product(adz, bc), product(bdz, ca)), product(cdz, ab)).sign();
}

}  // namespace

int orient2d(const Vector3& a, const Vector3& b, const Vector3& c, int i, int j) {
    const double left = (a[i] - c[i]) * (b[j] - c[j]);
    const double right = (a[j] - c[j]) * (b[i] - c[i]);
    const double det = left - right;
    double permanent;
    // If left and right have opposite signs, or either is zero, det = left - right involves no
    // cancellation and its float sign is right. Example: a = (0,0), b = (1,0), c = (0,1) gives
    // left = 0, right = -1, det = 1, so +1 (counter-clockwise).
    if (left > 0.0) {
        if (right <= 0.0) return sign_of(det);
        // Same signs: the permanent is |left| + |right|.
        permanent = left + right;
    } else if (left < 0.0) {
        if (right >= 0.0) return sign_of(det);
        permanent = -left - right;
    } else {
        return sign_of(det);
    }
    const double bound = kOrient2dBound * permanent;
    if (det >= bound || -det >= bound) return sign_of(det);
    // Too close to zero for the float sign to be trusted.
    return orient2d_exact(a, b, c, i, j);
}

int orient3d(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    const double adx = a.x() - d.x(), ady = a.y() - d.y(), adz = a.z() - d.z();
    const double bdx = b.x() - d.x(), bdy = b.y() - d.y(), bdz = b.z() - d.z();
    const double cdx = c.x() - d.x(), cdy = c.y() - d.y(), cdz = c.z() - d.z();
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    // Sum of every product's absolute value, the scale of the rounding error in det.
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    const double bound = kOrient3dBound * permanent;
    // The comparison is strict, so a det exactly at the bound also goes to the exact path.
    if (det > bound || -det > bound) return sign_of(det);
    return orient3d_exact(a, b, c, d);
}

}  // namespace Vornu::surface::exact
