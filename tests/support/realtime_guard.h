#pragma once

// Counts heap calls, locks and semaphore waits, and (on a watched thread) system calls made by
// the current thread while a guard is armed. Linked into a test program, it interposes the C
// library's allocation, release, lock and semaphore functions (timed and trying ones too) for the
// whole program, the modules it loads included.

#include <cstddef>
#include <memory>
#include <string>

namespace tarvell::test
{
struct RealtimeCounts
{
    std::size_t allocations = 0; // every heap call, releases (free, delete) included
    std::size_t locks = 0;       // locks and semaphore waits, tried and timed ones included
    std::size_t systemCalls = 0; // only on a thread that a SystemCallWatch watches
};

class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();
    RealtimeGuard(const RealtimeGuard&) = delete;
    RealtimeGuard& operator=(const RealtimeGuard&) = delete;

    RealtimeCounts counts() const;

    // False in sanitizer builds, whose allocator cannot be interposed.
    static bool isCounting();

    // For the skip message of a check that needs the counts where isCounting() is false.
    static const char* whyNotCounting();

private:
    RealtimeCounts start;
};

// Watches the system calls of one thread: a seccomp filter on that thread alone hands each of
// its system calls to a watching thread, which counts those made while a guard is armed there
// and lets every call proceed unchanged. The filter stays for the thread's life, so watch a
// thread made for the purpose. Create the watch first, call watchThisThread() on the thread to
// be watched, and destroy the watch after that thread has ended.
class SystemCallWatch
{
public:
    SystemCallWatch();
    ~SystemCallWatch();
    SystemCallWatch(const SystemCallWatch&) = delete;
    SystemCallWatch& operator=(const SystemCallWatch&) = delete;

    // On the thread to watch. False, with the reason, where the kernel refuses the filter.
    bool watchThisThread(std::string* why = nullptr);

    // The number of the last system call counted, for messages; -1 when none was.
    long lastCounted() const;

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
} // namespace tarvell::test
