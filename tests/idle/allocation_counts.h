#pragma once
// The counts the preloaded allocation counter (allocation_counter.c) keeps
// in a file, mapped by the meter and read while the program runs.

#include <cstdint>
#include <string>

namespace kvelto::idle
{

class AllocationCounts
{
public:
    // The file, made for the counter to map.
    explicit AllocationCounts(const std::string &path);
    ~AllocationCounts();
    AllocationCounts(const AllocationCounts &) = delete;
    AllocationCounts &operator=(const AllocationCounts &) = delete;

    const std::string &path() const { return path_; }
    // Allocations so far on the program's main thread, and on all others.
    std::uint64_t mainThread() const;
    std::uint64_t otherThreads() const;

private:
    std::string path_;
    volatile std::uint64_t *counts_ = nullptr;
};

} // namespace kvelto::idle
