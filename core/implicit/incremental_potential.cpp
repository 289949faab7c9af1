/*
 * Builds and differentiates the incremental potential that each implicit Euler step minimises. The
 * potential is m/h² times half the squared distance to a predicted position, plus spring, hinge,
 * anchor and optional surface contact energies. begin_step fixes the step's targets and which
 * particles may move, and keeps a block-sparse 3x3 pattern that is rebuilt only when the springs
 * or hinges change or contacts couple a new pair. linearise fills the gradient and the Hessian per
 * particle and per block, gathering precomputed per-element terms through CSR index lists so each
 * parallel iteration writes only its own slots. energy and step_limit serve the line search on the
 * same state.
 */
#include "core/implicit/incremental_potential.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/implicit/elements.h"
#include "core/implicit/ordered_sum.h"
#include "core/phase_timer.h"

namespace Vornu::implicit {

namespace {

const double* at(const std::vector<double>& x, int particle) { return &x[3 * static_cast<std::size_t>(particle)]; }

// A zero, negative, infinite or NaN mass marks a particle the step never moves.
bool has_mass(double mass) { return mass > 0.0 && std::isfinite(mass); }

// Counting sort of (key, term) pairs by key into CSR form, keeping each key's terms in the
// order they were given.
template <class Term>
void sort_by_key(int keys, const std::vector<std::pair<int, Term>>& keyed, std::vector<int>& start,
                 std::vector<Term>& sorted) {
    // Counts land one slot up and the prefix sum turns them into each key's first index. E.g. keys
    // 3 with pairs (2,a),(0,b),(2,c): counts [0,1,0,2], prefix [0,1,1,3], sorted [b,a,c], so key 2
    // keeps a before c.
    start.assign(static_cast<std::size_t>(keys) + 1, 0);
    for (const auto& [key, term] : keyed) ++start[key + 1];
    for (int k = 0; k < keys; ++k) start[k + 1] += start[k];
    sorted.resize(keyed.size());
    // Each key's write cursor, starting at its first slot.
    std::vector<int> next(start.begin(), start.end() - 1);
    for (const auto& [key, term] : keyed) sorted[next[key]++] = term;
}

}  // namespace

void IncrementalPotential::begin_step(const Model& given, const StepInput& input, const std::vector<double>& start,
                                      double h, SurfaceContacts* step_contacts, const ContactSetting* setting) {
    model = &given;
    anchors = &input.anchors;
    const int n = given.particle_count();
    // A particle moves only with a usable mass and when it is not held; a held particle is frozen
    // whatever its mass.
    movable.assign(n, 0);
    for (int i = 0; i < n; ++i) movable[i] = has_mass(given.masses[i]) ? 1 : 0;
    for (int i : input.held) movable[i] = 0;
    inertia.resize(n);
    target.resize(3 * static_cast<std::size_t>(n));
    const double h2 = h * h;
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
    for (int i = 0; i < n; ++i) {
        // Example: mass 0.01 kg and h 0.005 s give inertia 0.01 / 2.5e-5 = 400.
        inertia[i] = movable[i] ? given.masses[i] / h2 : 0.0;
        for (int k = 0; k < 3; ++k) {
            const std::size_t c = 3 * static_cast<std::size_t>(i) + k;
            // Movable particles aim at x + h v + h² a, e.g. x 0, v 1, a -9.81 and h 0.005 give
            // 0.004755; frozen ones keep their start position.
            target[c] = movable[i] ? input.positions[c] + h * input.velocities[c] + h2 * input.accelerations[c]
                                   : start[c];
        }
    }
    // When the springs or hinges join different particles, the contact couplings of the previous
    // model are dropped too; otherwise they stay in the pattern from step to step.
    if (!same_elements(given)) {
        contact_keys.clear();
        build_pattern(given);
    }
    // Contacts take part only when both the contacts and their setting are given.
    contacts = step_contacts != nullptr && setting != nullptr ? step_contacts : nullptr;
    if (contacts != nullptr) {
        VORNU_PHASE(contact_search);
        contacts->begin_step(*setting, start);
    }
}

// Compares connectivity only, in order: stiffness or rest values may change without a rebuild, but
// a reordered element list counts as different.
bool IncrementalPotential::same_elements(const Model& given) const {
    if (matrix.rows != given.particle_count() || pattern_springs.size() != 2 * given.springs.size() ||
        pattern_hinges.size() != 4 * given.hinges.size()) {
        return false;
    }
    for (std::size_t s = 0; s < given.springs.size(); ++s) {
        if (pattern_springs[2 * s] != given.springs[s].a || pattern_springs[2 * s + 1] != given.springs[s].b) {
            return false;
        }
    }
    for (std::size_t k = 0; k < given.hinges.size(); ++k) {
        const Hinge& hinge = given.hinges[k];
        const int* stored = &pattern_hinges[4 * k];
        if (stored[0] != hinge.a || stored[1] != hinge.b || stored[2] != hinge.c || stored[3] != hinge.d) return false;
    }
    return true;
}

// Every pair of corners of an element couples two particles. The terms of an upper block
// (i <= j) are the element corners (p, q) with particle p = i and particle q = j; a
// diagonal block of an element that names a particle twice gets all four combinations.
void IncrementalPotential::build_pattern(const Model& given) {
    const int n = given.particle_count();
    const int springs = static_cast<int>(given.springs.size());
    pattern_springs.clear();
    pattern_hinges.clear();
    // Off-diagonal pairs only (p < q), so a spring adds one and a hinge six, matching the reserve.
    std::vector<long long> pairs;
    pairs.reserve(given.springs.size() + 6 * given.hinges.size());
    auto corners_of = [&](int element, int* corner) {
        if (element < springs) {
            corner[0] = given.springs[element].a;
            corner[1] = given.springs[element].b;
            return 2;
        }
        const Hinge& hinge = given.hinges[element - springs];
        corner[0] = hinge.a;
        corner[1] = hinge.b;
        corner[2] = hinge.c;
        corner[3] = hinge.d;
        return 4;
    };
    const int elements = springs + static_cast<int>(given.hinges.size());
    for (int e = 0; e < elements; ++e) {
        int corner[4];
        const int count = corners_of(e, corner);
        for (int p = 0; p < count; ++p) {
            for (int q = p + 1; q < count; ++q) pairs.push_back(block_key(corner[p], corner[q]));
        }
        if (e < springs) {
            pattern_springs.insert(pattern_springs.end(), corner, corner + 2);
        } else {
            pattern_hinges.insert(pattern_hinges.end(), corner, corner + 4);
        }
    }
    // Couplings merged in by cover_contacts are kept so their blocks exist for the contacts'
    // add_terms.
    pairs.insert(pairs.end(), contact_keys.begin(), contact_keys.end());
    matrix.set_pattern(n, std::move(pairs));

    std::vector<std::pair<int, Term>> keyed_blocks;
    std::vector<std::pair<int, Term>> keyed_particles;
    for (int e = 0; e < elements; ++e) {
        int corner[4];
        const int count = corners_of(e, corner);
        for (int p = 0; p < count; ++p) {
            // Each element corner is listed under its particle, for gather_gradient.
            keyed_particles.push_back({corner[p], Term{e, static_cast<unsigned char>(p), 0}});
            for (int q = 0; q < count; ++q) {
                // Only the upper triangle is keyed. A pair is keyed in the one corner order that
                // puts the smaller particle first, and p == q always passes, giving each corner's
                // diagonal term.
                if (corner[p] > corner[q]) continue;
                const Term term{e, static_cast<unsigned char>(p), static_cast<unsigned char>(q)};
                // Keyed by block index, so block_terms groups terms by matrix block for
                // gather_hessian.
                keyed_blocks.push_back({matrix.find(corner[p], corner[q]), term});
            }
        }
    }
    sort_by_key(matrix.blocks(), keyed_blocks, block_terms_start, block_terms);
    sort_by_key(n, keyed_particles, particle_terms_start, particle_terms);
    spring_gradient.resize(3 * given.springs.size());
    spring_block.resize(9 * given.springs.size());
    hinge_force.resize(given.hinges.size());
    hinge_stiffness.resize(given.hinges.size());
    hinge_gradient.resize(12 * given.hinges.size());
    // version grows with every rebuild, so a change of pattern shows as a changed value.
    ++version;
}

double IncrementalPotential::energy(const std::vector<double>& x) const {
    const int n = model->particle_count();
    // Frozen particles add no kinetic energy.
    const double kinetic = ordered_sum(n, [&](int i) {
        if (!movable[i]) return 0.0;
        const double* xi = at(x, i);
        const double* yi = at(target, i);
        double d[3];
        vec3::difference(xi, yi, d);
        return 0.5 * inertia[i] * vec3::dot(d, d);
    });
    const std::vector<Spring>& springs = model->springs;
    const double stretch = ordered_sum(static_cast<int>(springs.size()), [&](int s) {
        const Spring& spring = springs[s];
        return spring_energy(spring.stiffness, spring.rest, at(x, spring.a), at(x, spring.b));
    });
    const std::vector<Hinge>& hinges = model->hinges;
    const double bending = ordered_sum(static_cast<int>(hinges.size()), [&](int k) {
        const Hinge& hinge = hinges[k];
        return hinge_energy(hinge, at(x, hinge.a), at(x, hinge.b), at(x, hinge.c), at(x, hinge.d));
    });
    double held = 0.0;
    // Anchors on frozen particles are skipped, as in add_anchors.
    for (const Anchor& anchor : *anchors) {
        if (movable[anchor.particle]) held += spring_energy(anchor.stiffness, anchor.rest, at(x, anchor.particle), anchor.target);
    }
    const double touching = contacts != nullptr ? contacts->energy(x) : 0.0;
    return kinetic + stretch + bending + held + touching;
}

void IncrementalPotential::linearise(const std::vector<double>& x, std::vector<double>& gradient) {
    // Contacts are linearised and the pattern widened before anything writes matrix.values, since
    // a rebuild reshapes the matrix.
    if (contacts != nullptr) {
        VORNU_PHASE(contact_terms);
        contacts->linearise(x);
        cover_contacts();
    }
    {
        VORNU_PHASE(assembly);
        element_terms(x);
        gather_gradient(x, gradient);
        // gather_hessian zeroes each block first, so anchors and contact terms must be added after
        // it.
        gather_hessian();
        add_anchors(x, gradient);
    }
    if (contacts != nullptr) {
        VORNU_PHASE(contact_terms);
        contacts->add_terms(movable, gradient, matrix);
    }
}

// Builds the pattern again, with every pair the contacts have coupled so far, when they
// couple a pair it lacks.
void IncrementalPotential::cover_contacts() {
    // Each key holds one particle in its high 32 bits and the other in its low 32 bits; find gives
    // a negative index for a block outside the pattern.
    contacts->couplings(scratch_keys);
    bool covered = true;
    for (long long key : scratch_keys) {
        if (matrix.find(static_cast<int>(key >> 32), static_cast<int>(key & 0xffffffff)) < 0) {
            covered = false;
            break;
        }
    }
    if (covered) return;
    std::vector<long long> merged;
    merged.reserve(contact_keys.size() + scratch_keys.size());
    // std::set_union needs both lists sorted ascending; the merge keeps every earlier coupling, so
    // the pattern only grows until the elements change.
    std::set_union(contact_keys.begin(), contact_keys.end(), scratch_keys.begin(), scratch_keys.end(),
                   std::back_inserter(merged));
    contact_keys.swap(merged);
    build_pattern(*model);
}

double IncrementalPotential::step_limit(const std::vector<double>& x, const std::vector<double>& direction) {
    // Without contacts the full Newton step, 1.0, is allowed.
    return contacts != nullptr ? contacts->step_limit(x, direction) : 1.0;
}

void IncrementalPotential::element_terms(const std::vector<double>& x) {
    const std::vector<Spring>& springs = model->springs;
    const int spring_count = static_cast<int>(springs.size());
#pragma omp parallel for schedule(static) if (spring_count >= kMinParallelItems)
    // Each spring writes only its own slots, so the loop can run in parallel.
    for (int s = 0; s < spring_count; ++s) {
        const Spring& spring = springs[s];
        spring_terms(spring.stiffness, spring.rest, at(x, spring.a), at(x, spring.b), &spring_gradient[3 * s],
                     &spring_block[9 * s]);
    }
    const std::vector<Hinge>& hinges = model->hinges;
    const int hinge_count = static_cast<int>(hinges.size());
#pragma omp parallel for schedule(static) if (hinge_count >= kMinParallelItems)
    for (int k = 0; k < hinge_count; ++k) {
        const Hinge& hinge = hinges[k];
        double fold = 0.0;
        double* grad = &hinge_gradient[12 * static_cast<std::size_t>(k)];
        // hinge_force keeps k (fold - rest_fold) and hinge_gradient the fold's gradient at all
        // four corners; their product is the bending gradient.
        if (hinge_fold(at(x, hinge.a), at(x, hinge.b), at(x, hinge.c), at(x, hinge.d), fold, grad)) {
            hinge_force[k] = hinge.stiffness * (fold - hinge.rest_fold);
            hinge_stiffness[k] = hinge.stiffness;
        } else {
            // When hinge_fold fails, the hinge adds no force and no stiffness for this
            // linearisation.
            hinge_force[k] = 0.0;
            hinge_stiffness[k] = 0.0;
            std::fill(grad, grad + 12, 0.0);
        }
    }
}

void IncrementalPotential::gather_gradient(const std::vector<double>& x, std::vector<double>& gradient) const {
    const int n = model->particle_count();
    const int springs = static_cast<int>(model->springs.size());
    gradient.resize(3 * static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
    // Gathering by particle rather than scattering by element lets each iteration write only its
    // own three entries.
    for (int i = 0; i < n; ++i) {
        double* g = &gradient[3 * static_cast<std::size_t>(i)];
        // A zero gradient gives a frozen particle no motion in the Newton step.
        if (!movable[i]) {
            g[0] = g[1] = g[2] = 0.0;
            continue;
        }
        for (int k = 0; k < 3; ++k) g[k] = inertia[i] * (x[3 * static_cast<std::size_t>(i) + k] - target[3 * static_cast<std::size_t>(i) + k]);
        for (int t = particle_terms_start[i]; t < particle_terms_start[i + 1]; ++t) {
            const Term term = particle_terms[t];
            if (term.element < springs) {
                const double* sg = &spring_gradient[3 * static_cast<std::size_t>(term.element)];
                // Corner a takes the spring's gradient and corner b its negative.
                const double sign = term.p == 0 ? 1.0 : -1.0;
                for (int k = 0; k < 3; ++k) g[k] += sign * sg[k];
            } else {
                const int h = term.element - springs;
                const double* hg = &hinge_gradient[12 * static_cast<std::size_t>(h) + 3 * term.p];
                for (int k = 0; k < 3; ++k) g[k] += hinge_force[h] * hg[k];
            }
        }
    }
}

// Upper blocks from their terms, then the lower ones as their mirrors' transposes.
void IncrementalPotential::gather_hessian() {
    const int n = matrix.rows;
    const int springs = static_cast<int>(model->springs.size());
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
    for (int i = 0; i < n; ++i) {
        for (int b = matrix.row_start[i]; b < matrix.row_start[i + 1]; ++b) {
            const int j = matrix.cols[b];
            // Upper blocks only; the second loop fills the lower ones from them.
            if (j < i) continue;
            double* block = &matrix.values[9 * static_cast<std::size_t>(b)];
            std::fill(block, block + 9, 0.0);
            // A frozen particle couples to nothing and gets the identity on its diagonal, so with
            // its zero gradient its row asks for a zero move instead of being empty.
            if (!movable[i] || !movable[j]) {
                if (i == j) block[0] = block[4] = block[8] = 1.0;
                continue;
            }
            for (int t = block_terms_start[b]; t < block_terms_start[b + 1]; ++t) {
                const Term term = block_terms[t];
                if (term.element < springs) {
                    const double* k = &spring_block[9 * static_cast<std::size_t>(term.element)];
                    // Same-corner terms add the spring block and cross-corner terms subtract it,
                    // matching the plus and minus used in gather_gradient.
                    const double sign = term.p == term.q ? 1.0 : -1.0;
                    for (int c = 0; c < 9; ++c) block[c] += sign * k[c];
                } else {
                    const int h = term.element - springs;
                    const double* gp = &hinge_gradient[12 * static_cast<std::size_t>(h) + 3 * term.p];
                    const double* gq = &hinge_gradient[12 * static_cast<std::size_t>(h) + 3 * term.q];
                    const double k = hinge_stiffness[h];
                    for (int r = 0; r < 3; ++r) {
                        // A hinge adds k times the outer product of the fold gradients at corners
                        // p and q; the fold's own second derivative is not included.
                        for (int c = 0; c < 3; ++c) block[3 * r + c] += k * gp[r] * gq[c];
                    }
                }
            }
            if (i == j) {
                // The inertia m/h² is added to the diagonal of each movable particle's own block.
                for (int r = 0; r < 3; ++r) block[4 * r] += inertia[i];
            }
        }
    }
#pragma omp parallel for schedule(static) if (n >= kMinParallelItems)
    // Each lower block becomes the transpose of its upper mirror, keeping the matrix symmetric.
    // This must run after the first loop, whose blocks it reads.
    for (int i = 0; i < n; ++i) {
        for (int b = matrix.row_start[i]; b < matrix.row_start[i + 1]; ++b) {
            if (matrix.cols[b] >= i) continue;
            const double* upper = &matrix.values[9 * static_cast<std::size_t>(matrix.mirror[b])];
            double* block = &matrix.values[9 * static_cast<std::size_t>(b)];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) block[3 * r + c] = upper[3 * c + r];
            }
        }
    }
}

// Anchors touch diagonal blocks only; they go one after another, in order.
void IncrementalPotential::add_anchors(const std::vector<double>& x, std::vector<double>& gradient) {
    // An anchor changes only its particle's gradient and that particle's diagonal block, located
    // through matrix.diagonal.
    auto add = [&](int i, const double* grad, const double* block) {
        for (int k = 0; k < 3; ++k) gradient[3 * static_cast<std::size_t>(i) + k] += grad[k];
        double* diagonal = &matrix.values[9 * static_cast<std::size_t>(matrix.diagonal[i])];
        for (int c = 0; c < 9; ++c) diagonal[c] += block[c];
    };
    double grad[3];
    double block[9];
    // Two anchors on one particle add to the same block, which is why this loop is not parallel.
    for (const Anchor& anchor : *anchors) {
        if (!movable[anchor.particle]) continue;
        spring_terms(anchor.stiffness, anchor.rest, at(x, anchor.particle), anchor.target, grad, block);
        add(anchor.particle, grad, block);
    }
}

}  // namespace Vornu::implicit
