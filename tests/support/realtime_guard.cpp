#include "realtime_guard.h"

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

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
// Atomic where the watching thread reads them while the watched thread waits in a system call.
thread_local std::atomic<int> armed{0};
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;
thread_local std::atomic<std::size_t> systemCallCount{0};
} // namespace

#if TARVELL_COUNTING
namespace
{
inline void countAllocation()
{
    if (armed.load(std::memory_order_relaxed) > 0)
        ++allocationCount;
}

inline void countLock()
{
    if (armed.load(std::memory_order_relaxed) > 0)
        ++lockCount;
}

// The real lock functions, looked up once at start-up so that no lookup happens while armed.
template <typename Fn> Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

struct NextLocks
{
    int (*mutexLock)(pthread_mutex_t*) = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    int (*mutexTrylock)(pthread_mutex_t*) = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    int (*mutexTimedlock)(pthread_mutex_t*, const timespec*) =
        next<int (*)(pthread_mutex_t*, const timespec*)>("pthread_mutex_timedlock");
    int (*mutexClocklock)(pthread_mutex_t*, clockid_t, const timespec*) =
        next<int (*)(pthread_mutex_t*, clockid_t, const timespec*)>("pthread_mutex_clocklock");
    int (*readLock)(pthread_rwlock_t*) = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    int (*writeLock)(pthread_rwlock_t*) = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    int (*tryReadLock)(pthread_rwlock_t*) = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_tryrdlock");
    int (*tryWriteLock)(pthread_rwlock_t*) = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_trywrlock");
    int (*timedReadLock)(pthread_rwlock_t*, const timespec*) =
        next<int (*)(pthread_rwlock_t*, const timespec*)>("pthread_rwlock_timedrdlock");
    int (*timedWriteLock)(pthread_rwlock_t*, const timespec*) =
        next<int (*)(pthread_rwlock_t*, const timespec*)>("pthread_rwlock_timedwrlock");
    int (*semaphoreWait)(sem_t*) = next<int (*)(sem_t*)>("sem_wait");
    int (*semaphoreTrywait)(sem_t*) = next<int (*)(sem_t*)>("sem_trywait");
    int (*semaphoreTimedwait)(sem_t*,
                              const timespec*) = next<int (*)(sem_t*, const timespec*)>("sem_timedwait");
    int (*semaphoreClockwait)(sem_t*, clockid_t, const timespec*) =
        next<int (*)(sem_t*, clockid_t, const timespec*)>("sem_clockwait");
};

const NextLocks& nextLocks()
{
    static const NextLocks functions;
    return functions;
}

[[maybe_unused]] const NextLocks& resolvedAtStart = nextLocks();
} // namespace

// Every allocator in the process (operator new and delete, the framework's heap blocks, C code)
// ends in these, so interposing them here sees them all. Each is exported: under the build's
// hidden visibility a loaded plug-in module would bind to the C library's own instead (the linker
// exports a program's definition that overrides a shared library's only when it is visible). The
// self-check calls each of them from a loaded module.
#define TARVELL_INTERPOSER extern "C" __attribute__((visibility("default")))

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void* __libc_valloc(std::size_t);
    void* __libc_pvalloc(std::size_t);
    void __libc_free(void*);
}

TARVELL_INTERPOSER void* malloc(std::size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}

TARVELL_INTERPOSER void* calloc(std::size_t n, std::size_t size)
{
    countAllocation();
    return __libc_calloc(n, size);
}

TARVELL_INTERPOSER void* realloc(void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc(p, size);
}

// The C library's own reallocarray calls its internal realloc, which nothing here would see.
TARVELL_INTERPOSER void* reallocarray(void* p, std::size_t n, std::size_t size)
{
    countAllocation();
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(n, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, bytes);
}

// free(nullptr) does nothing by definition (the framework's empty heap blocks call it on the
// audio thread); any other release touches the heap.
TARVELL_INTERPOSER void free(void* p)
{
    if (p != nullptr)
        countAllocation();
    __libc_free(p);
}

TARVELL_INTERPOSER void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

TARVELL_INTERPOSER void* memalign(std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

TARVELL_INTERPOSER int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    countAllocation();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

TARVELL_INTERPOSER void* valloc(std::size_t size)
{
    countAllocation();
    return __libc_valloc(size);
}

TARVELL_INTERPOSER void* pvalloc(std::size_t size)
{
    countAllocation();
    return __libc_pvalloc(size);
}

// A lock that is free costs no system call, so locks are counted here as well; trying a lock
// and waiting for one with a time limit count too.
TARVELL_INTERPOSER int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    countLock();
    return nextLocks().mutexLock(mutex);
}

TARVELL_INTERPOSER int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    countLock();
    return nextLocks().mutexTrylock(mutex);
}

TARVELL_INTERPOSER int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until)
{
    countLock();
    return nextLocks().mutexTimedlock(mutex, until);
}

TARVELL_INTERPOSER int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const timespec* until)
{
    countLock();
    return nextLocks().mutexClocklock(mutex, clock, until);
}

TARVELL_INTERPOSER int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    countLock();
    return nextLocks().readLock(lock);
}

TARVELL_INTERPOSER int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    countLock();
    return nextLocks().writeLock(lock);
}

TARVELL_INTERPOSER int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
{
    countLock();
    return nextLocks().tryReadLock(lock);
}

TARVELL_INTERPOSER int pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
{
    countLock();
    return nextLocks().tryWriteLock(lock);
}

TARVELL_INTERPOSER int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until)
{
    countLock();
    return nextLocks().timedReadLock(lock, until);
}

TARVELL_INTERPOSER int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until)
{
    countLock();
    return nextLocks().timedWriteLock(lock, until);
}

TARVELL_INTERPOSER int sem_wait(sem_t* semaphore)
{
    countLock();
    return nextLocks().semaphoreWait(semaphore);
}

TARVELL_INTERPOSER int sem_trywait(sem_t* semaphore)
{
    countLock();
    return nextLocks().semaphoreTrywait(semaphore);
}

TARVELL_INTERPOSER int sem_timedwait(sem_t* semaphore, const timespec* until)
{
    countLock();
    return nextLocks().semaphoreTimedwait(semaphore, until);
}

TARVELL_INTERPOSER int sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* until)
{
    countLock();
    return nextLocks().semaphoreClockwait(semaphore, clock, until);
}
#endif

namespace tarvell::test
{
bool RealtimeGuard::isCounting()
{
    return TARVELL_COUNTING != 0;
}

const char* RealtimeGuard::whyNotCounting()
{
    return "not counted in a sanitizer build (its allocator cannot be interposed): this check runs only in "
           "builds without sanitizers; leave it out of sanitizer runs with --gtest_filter";
}

RealtimeGuard::RealtimeGuard() : start{allocationCount, lockCount, systemCallCount.load()}
{
    ++armed;
}

RealtimeGuard::~RealtimeGuard()
{
    --armed;
}

RealtimeCounts RealtimeGuard::counts() const
{
    return {allocationCount - start.allocations, lockCount - start.locks,
            systemCallCount.load() - start.systemCalls};
}

//==============================================================================
struct SystemCallWatch::Shared
{
    // The listener descriptor; -1 until the watched thread has one, -2 when it never will.
    std::atomic<int> listener{-1};
    // The watched thread's own counters (its thread-locals), valid while it lives, and it
    // lives at least as long as its system calls are being answered.
    std::atomic<const std::atomic<int>*> watchedArmed{nullptr};
    std::atomic<std::atomic<std::size_t>*> watchedCount{nullptr};
    std::atomic<long> last{-1};
    std::thread watcher;

    void watch()
    {
        int fd = -1;
        // Polled: the watched thread cannot wake a waiting thread, the wake-up itself being a
        // system call that waits for this thread.
        while ((fd = listener.load()) == -1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0)
            return;

        // Sizes from the kernel; the loop below must not allocate (the watched thread may hold
        // the allocator's lock while it waits for an answer).
        seccomp_notif_sizes sizes{};
        if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
            sizes = {};
        std::vector<char> requestBytes(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
        std::vector<char> responseBytes(
            std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
        auto* request = reinterpret_cast<seccomp_notif*>(requestBytes.data());
        auto* response = reinterpret_cast<seccomp_notif_resp*>(responseBytes.data());

        for (;;)
        {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            if ((p.revents & POLLIN) == 0)
                break; // the watched thread is gone

            std::fill(requestBytes.begin(), requestBytes.end(), '\0');
            if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, request) != 0)
            {
                if (errno == EINTR || errno == ENOENT)
                    continue;
                break;
            }
            if (const auto* flag = watchedArmed.load(); flag != nullptr && flag->load() > 0)
            {
                watchedCount.load()->fetch_add(1);
                last = request->data.nr;
            }
            std::fill(responseBytes.begin(), responseBytes.end(), '\0');
            response->id = request->id;
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, response); // ENOENT: the call was interrupted
        }
        ::close(fd);
    }
};

SystemCallWatch::SystemCallWatch() : shared(std::make_unique<Shared>())
{
    shared->watcher = std::thread([s = shared.get()] { s->watch(); });
}

SystemCallWatch::~SystemCallWatch()
{
    int none = -1;
    shared->listener.compare_exchange_strong(none, -2);
    shared->watcher.join();
}

bool SystemCallWatch::watchThisThread(std::string* why)
{
    const auto refuse = [&](const char* step)
    {
        if (why != nullptr)
            *why = std::string(step) + ": " + std::strerror(errno);
        shared->listener = -2;
        return false;
    };

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return refuse("prctl(PR_SET_NO_NEW_PRIVS)");

    shared->watchedArmed = &armed;
    shared->watchedCount = &systemCallCount;
    sock_filter everyCall[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF)};
    sock_fprog program{1, everyCall};
    const long fd =
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (fd < 0)
        return refuse("seccomp(SECCOMP_FILTER_FLAG_NEW_LISTENER)");
    shared->listener = static_cast<int>(fd);
    return true;
}

long SystemCallWatch::lastCounted() const
{
    return shared->last.load();
}
} // namespace tarvell::test
