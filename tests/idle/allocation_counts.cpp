/*
 * Creates a file of two 64-bit counts and maps it shared, so that what another process adds
 * through its own mapping shows in later reads here without any call between them.
 */
#include "allocation_counts.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kvelto::idle
{

namespace
{

constexpr std::size_t Size = 2 * sizeof(std::uint64_t);

} // namespace

AllocationCounts::AllocationCounts(const std::string &path)
    : path_(path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    void *mapped = MAP_FAILED;
    // The file was just truncated to nothing; this gives it 16 zero bytes, without which touching
    // the mapping would raise SIGBUS.
    if (fd >= 0 && ::ftruncate(fd, Size) == 0)
        mapped = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0)
        ::close(fd);
    if (mapped == MAP_FAILED) {
        std::perror("idle_meter: allocation counts");
        std::exit(1);
    }
    counts_ = static_cast<volatile std::uint64_t *>(mapped);
}

AllocationCounts::~AllocationCounts()
{
    ::munmap(const_cast<std::uint64_t *>(counts_), Size);
}

std::uint64_t AllocationCounts::mainThread() const
{
    return counts_[0];
}

std::uint64_t AllocationCounts::otherThreads() const
{
    return counts_[1];
}

} // namespace kvelto::idle
