#pragma once
// A uniform time sampling as archives store it: sample k stands for
// start_time + k * time_per_cycle. Index 0 of every archive is the default (1 s from 0).
namespace Vornu {

struct AlembicTimeSampling {
    double time_per_cycle = 1.0;
    double start_time = 0.0;

    bool operator==(const AlembicTimeSampling& other) const {
        return time_per_cycle == other.time_per_cycle && start_time == other.start_time;
    }
};

}  // namespace Vornu
