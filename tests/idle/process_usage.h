#pragma once
// What a running process has used so far, from /proc, summed over all its
// threads: processor time as the scheduler counts it (nanoseconds) and the
// times a thread went to sleep, each of which a wakeup ended. A thread that
// ends between two looks takes its share with it; comparing the thread lists
// tells when that happened.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kvelto::idle
{

struct ThreadUsage {
    pid_t tid = 0;
    std::string name;
    std::uint64_t runNs = 0;
    std::uint64_t sleeps = 0; // voluntary context switches
    std::uint64_t preemptions = 0; // involuntary ones
};

struct ProcessUsage {
    std::vector<ThreadUsage> threads;
    // utime + stime of the whole process in clock ticks, ended threads included.
    std::uint64_t clockTicks = 0;

    const ThreadUsage *thread(pid_t tid) const;
};

// False when the process is gone.
bool readUsage(pid_t pid, ProcessUsage &usage);

// What the threads used between two looks: a thread that started meanwhile
// counts whole, one that ended is missing (threadsKept tells).
struct UsageBetween {
    std::uint64_t runNs = 0;
    std::uint64_t sleeps = 0;
    std::uint64_t preemptions = 0;
    bool threadsKept = true;
};
UsageBetween usageBetween(const ProcessUsage &before, const ProcessUsage &after);

} // namespace kvelto::idle
