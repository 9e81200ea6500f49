#pragma once

// Counts heap allocations and mutex locks made by the current thread while a guard is
// armed. Linked into a test program, it replaces the global allocation functions and
// interposes pthread_mutex_lock for the whole program.

#include <cstddef>

namespace tarvell::test
{
struct RealtimeCounts
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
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

private:
    RealtimeCounts start;
};
} // namespace tarvell::test
