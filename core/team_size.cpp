#include "core/team_size.h"

#include <dirent.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Vornu {

namespace {

// The number of runnable threads of the whole system (the fourth field of /proc/loadavg,
// "running/total"), or -1.
int runnable_threads() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) return -1;
    double one = 0.0, five = 0.0, fifteen = 0.0;
    int running = -1, total = 0;
    const int read = std::fscanf(file, "%lf %lf %lf %d/%d", &one, &five, &fifteen, &running, &total);
    std::fclose(file);
    return read == 5 ? running : -1;
}

// The threads of this process that are running or runnable now: the calling one, and any
// worker of the OpenMP runtime still spinning after the last parallel region. -1 when the
// system does not say.
int own_runnable_threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int running = 0;
    char path[64];
    char line[512];
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::snprintf(path, sizeof path, "/proc/self/task/%.20s/stat", entry->d_name);
        std::FILE* file = std::fopen(path, "r");
        if (!file) continue;  // the thread has ended since the listing
        const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[length] = '\0';
        // "tid (name) S ...": the state follows the last ')', as a name may hold one.
        const char* close = std::strrchr(line, ')');
        if (close && close[1] == ' ' && close[2] == 'R') ++running;
    }
    closedir(tasks);
    return running;
}

}  // namespace

int TeamSizer::others_running() {
    const int all = runnable_threads();
    const int own = all < 0 ? -1 : own_runnable_threads();
    return own < 0 ? -1 : std::max(0, all - own);
}

int TeamSizer::usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, omp_get_num_procs());
}

int TeamSizer::team_for_frame(int most) {
    if (most <= 1) return team = 1;
    const auto now = std::chrono::steady_clock::now();
    if (team != 0 && now - last_look < kLookInterval) return std::min(team, most);
    last_look = now;
    const int others = others_running();
    const int free_cores = others < 0 ? most : usable_cores() - others;
    const int fits = std::clamp(free_cores, 1, most);
    if (team == 0 || fits < team) {
        team = fits;  // shrink at once: a busy core costs more than a spare one gains
        calm_looks = 0;
    } else if (fits > team && ++calm_looks >= kCalmLooks) {
        team = fits;
        calm_looks = 0;
    } else if (fits <= team) {
        calm_looks = 0;
    }
    return std::min(team, most);
}

bool TeamSizer::count_set_by_user() {
    const char* count = std::getenv("OMP_NUM_THREADS");
    return count && *count;
}

FrameTeam::FrameTeam(TeamSizer& sizer) : previous(omp_get_max_threads()) {
    if (TeamSizer::count_set_by_user()) {
        previous = 0;
    } else {
        omp_set_num_threads(sizer.team_for_frame(previous));
    }
}

FrameTeam::~FrameTeam() {
    if (previous > 0) omp_set_num_threads(previous);
}

}  // namespace Vornu
