#include "realtime_guard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>

// Sanitizers bring their own allocator; counting is only done in plain builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVELL_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVELL_COUNTING 0
#endif
#endif
#ifndef TARVELL_COUNTING
#define TARVELL_COUNTING 1
#endif

namespace
{
thread_local int armed = 0;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;

inline void countAllocation()
{
    if (armed > 0)
        ++allocationCount;
}
} // namespace

#if TARVELL_COUNTING
// Every allocator in the process (operator new, the framework's heap blocks, C code)
// ends in these, so interposing them here sees them all.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);

    void* malloc(std::size_t size)
    {
        countAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t n, std::size_t size)
    {
        countAllocation();
        return __libc_calloc(n, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        countAllocation();
        return __libc_realloc(p, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        *out = __libc_memalign(alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        using Fn = int (*)(pthread_mutex_t*);
        static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        if (armed > 0)
            ++lockCount;
        return next(mutex);
    }
}
#endif

namespace tarvell::test
{
bool RealtimeGuard::isCounting()
{
    return TARVELL_COUNTING != 0;
}

RealtimeGuard::RealtimeGuard() : start{allocationCount, lockCount}
{
    ++armed;
}

RealtimeGuard::~RealtimeGuard()
{
    --armed;
}

RealtimeCounts RealtimeGuard::counts() const
{
    return {allocationCount - start.allocations, lockCount - start.locks};
}
} // namespace tarvell::test
