// Benchmark of the surface-contact kernels on the cloth the contact issue budgets: an n x n
// grid of cells (48 x 48: 2,401 vertices, 4,608 triangles, 7,008 edges), in three states,
// each with a Newton direction of falling cloth (down by d^, each vertex off by 0.1 d^):
//   flat      a level sheet, spacing h, 1.5 d^ above a ground plane;
//   pile      the sheet folded like an accordion into 6 layers 1.5 d^ apart, on the plane;
//   crumpled  the sheet with random heights of up to h, over a sphere of radius 0.2 m.
// For each: the candidate search over the swept boxes, with its grids walked afresh (walk)
// and with its kept candidates (search: what a Newton iteration refreshes while the cloth
// moves within the slack), the barrier's active terms (energy, gradient, projected Hessian),
// one energy evaluation and the step bound.
//
//     surface_contact_bench [n] [repeats] [state]
//
// Prints one line per state and phase: the median, 10th and 90th percentile of the wall
// time and the median processor time of all threads, in ms per call, and a count.
// Thread count from OMP_NUM_THREADS (bench/bench_surface_contacts.py runs 1 and 2).
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/surface_contacts/barrier.h"
#include "core/surface_contacts/collider_surfaces.h"
#include "core/surface_contacts/contact_search.h"
#include "core/surface_contacts/step_bound.h"
#include "core/surface_contacts/surface_mesh.h"

using namespace Vornu;
using namespace Vornu::surface;

namespace {

constexpr double kSpacing = 0.02;
constexpr double kActivation = 0.005;

struct State {
    const char* name;
    std::vector<double> start;
    std::vector<double> end;
    ColliderSurfaces colliders;
    std::vector<double> collider_points;
};

std::vector<int> grid_triangles(int n) {
    std::vector<int> triangles;
    const int row = n + 1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int a = i * row + j, b = a + 1, c = a + row, d = c + 1;
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
        }
    return triangles;
}

// Vertex (i, j) of the sheet, in the state's shape.
State make_state(const char* name, int n, unsigned seed) {
    State s{name, {}, {}, {}, {}};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const std::string kind = name;
    const int layers = 6;
    const double layer_length = kSpacing * n / layers;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            double x = i * kSpacing, y = j * kSpacing, z = 1.5 * kActivation;
            if (kind == "pile") {
                // Along x the sheet runs back and forth, one layer per fold, the folds rounded
                // over half a circle of the layer gap.
                const double along = i * kSpacing;
                const int layer = std::min(layers - 1, static_cast<int>(along / layer_length));
                const double in_layer = along - layer * layer_length;
                x = layer % 2 == 0 ? in_layer : layer_length - in_layer;
                z = 1.5 * kActivation * (layer + 1) + 0.3 * kActivation * unit(rng);
            } else if (kind == "crumpled") {
                z = 0.3 + kSpacing * unit(rng);
            }
            for (double c : {x, y, z}) s.start.push_back(c);
        }
    // A Newton direction of a falling cloth: the whole sheet down by d^, each vertex off that
    // by up to 0.1 d^ per coordinate.
    s.end = s.start;
    for (std::size_t k = 0; k < s.end.size(); ++k) s.end[k] += (k % 3 == 2 ? -kActivation : 0.0) + 0.1 * kActivation * unit(rng);
    if (kind == "crumpled") {
        s.colliders.add_sphere(Vector3(0.5 * n * kSpacing, 0.5 * n * kSpacing, 0.0), 0.2, s.collider_points);
    } else {
        s.colliders.add_plane(Vector3(0, 0, 0), Vector3(0, 0, 1), s.collider_points);
    }
    return s;
}

struct Figures {
    double median, p10, p90;  // wall clock, ms
    double cpu;               // processor time of all threads, ms per call (median)
};

double cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * t.tv_sec + 1e-6 * t.tv_nsec;
}

Figures time_ms(int repeats, const std::function<void()>& run) {
    std::vector<double> ms, cpu;
    run();  // warm up: buffers reach their capacity
    for (int k = 0; k < repeats; ++k) {
        const double c0 = cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(cpu_ms() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], ms[ms.size() / 10], ms[ms.size() * 9 / 10], cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 48;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 100;
    const std::vector<int> triangles = grid_triangles(n);
    std::printf("threads %d, %d x %d cells, %d vertices, %zu triangles\n", omp_get_max_threads(), n, n, (n + 1) * (n + 1),
                triangles.size() / 3);
    std::printf("state     phase   wall-med  wall-p10 wall-p90  cpu-med (ms)\n");
    for (const char* name : {"flat", "pile", "crumpled"}) {
        if (argc > 3 && std::string(argv[3]) != name) continue;
        State s = make_state(name, n, 42);
        const SurfaceMesh mesh = SurfaceMesh::from_triangles((n + 1) * (n + 1), triangles, s.start.data());
        const PointArrays start{s.start.data(), s.collider_points.data()};
        const PointArrays end{s.end.data(), s.collider_points.data()};
        ContactSearch search;
        std::vector<ContactPair> pairs;
        // The search with its grids walked afresh, then reusing its kept candidates (what a
        // Newton iteration pays while the cloth moves within the slack).
        const Figures f_walk = time_ms(repeats, [&] {
            search.forget();
            search.find(mesh, s.colliders, start, end, kActivation, pairs);
        });
        const Figures f_search = time_ms(repeats, [&] { search.find(mesh, s.colliders, start, end, kActivation, pairs); });
        // The barrier at the start, with a stiffness that holds a vertex's weight at d^/2.
        const BarrierSettings settings{kActivation, barrier_stiffness_for_load(0.2 * kSpacing * kSpacing * 9.81, kActivation)};
        std::vector<BarrierTerm> terms;
        const Figures f_terms = time_ms(repeats, [&] { barrier_terms(pairs, start, settings, terms); });
        double energy = 0.0;
        const Figures f_energy = time_ms(repeats, [&] { energy = barrier_energy(pairs, start, settings); });
        double bound = 1.0;
        const Figures f_bound = time_ms(repeats, [&] { bound = step_bound(pairs, start, end, StepBoundSettings{}); });
        auto line = [&](const char* phase, const Figures& f, const char* what, double value) {
            std::printf("%-9s %-7s %8.3f %8.3f %8.3f %8.3f   %s %.6g\n", name, phase, f.median, f.p10, f.p90, f.cpu, what,
                        value);
        };
        line("walk", f_walk, "pairs", static_cast<double>(pairs.size()));
        line("search", f_search, "pairs", static_cast<double>(pairs.size()));
        line("terms", f_terms, "active", static_cast<double>(terms.size()));
        line("energy", f_energy, "energy", energy);
        line("bound", f_bound, "step", bound);
    }
    return 0;
}
