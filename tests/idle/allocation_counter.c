/* Counts a process's allocations, for the idle meter: preloaded
 * (LD_PRELOAD), it counts every call of malloc, calloc, realloc and the
 * aligned forms in the file KVELTO_ALLOCATION_COUNTS names, which the meter
 * maps and reads while the process runs: two 64-bit counts, the first of the
 * main thread (the one that ticks), the second of all others. Allocations
 * made before the process's own start (by the loader's constructors) are not
 * counted. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

static uint64_t *counts;
static pid_t mainThread;
static __thread __attribute__((tls_model("initial-exec"))) signed char onMainThread = -1;

__attribute__((constructor)) static void mapCounts(void)
{
    const char *path = getenv("KVELTO_ALLOCATION_COUNTS");
    if (!path)
        return;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    void *mapped = mmap(0, 2 * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED)
        return;
    mainThread = getpid();
    counts = mapped;
}

static void count(void)
{
    if (!counts)
        return;
    if (onMainThread < 0)
        onMainThread = (pid_t)syscall(SYS_gettid) == mainThread;
    __atomic_fetch_add(&counts[onMainThread ? 0 : 1], 1, __ATOMIC_RELAXED);
}

void *malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void *realloc(void *block, size_t size)
{
    count();
    return __libc_realloc(block, size);
}

void *memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **block, size_t alignment, size_t size)
{
    count();
    void *p = __libc_memalign(alignment, size);
    if (!p)
        return 12; /* ENOMEM */
    *block = p;
    return 0;
}
