#pragma once

#include <chrono>
#include <sched.h>

namespace ondrel::host {

using BenchClock = std::chrono::steady_clock;

// Milliseconds since `t`, for the bench commands' timings.
inline double msSince(BenchClock::time_point t)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - t).count();
}

// Keeps the calling thread, and what it starts from now on (the peers'
// child processes too), on the core it runs on, so that ours and the peers
// are timed on one core: where the cores allowed run at different speeds
// (a virtual machine's often do), a same-run ratio would otherwise set one
// core against another. Answers the core, or -1 when it cannot be kept.
inline int keepOnThisCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

} // namespace ondrel::host
