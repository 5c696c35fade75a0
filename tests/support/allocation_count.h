#pragma once
// Counts the heap allocations the calling thread makes while a count is
// open: the test program that links allocation_count.cpp takes the place of
// the C library's malloc, calloc, realloc and aligned allocations (operator
// new comes through malloc), and counts each on the thread that asked.

namespace kvelto::testing
{

class AllocationCount
{
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount &) = delete;
    AllocationCount &operator=(const AllocationCount &) = delete;

    // Allocations on this thread since the count was opened.
    long made() const;

private:
    long start_;
};

} // namespace kvelto::testing
