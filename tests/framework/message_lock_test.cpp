// The message-thread lock (MessageManager::Lock, MessageManagerLock) taken from other threads
// while the message thread dispatches. The VST3 wrapper takes it on the host's threads, so a
// fault here crashes the host. This program's main thread is the framework's message thread.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own dispatch step (no header declares it).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

// Dispatches messages on the message thread until `finished` holds. Whoever makes it hold posts
// a message afterwards (wakeMessageThread), so the loop never waits for its poll's time-out.
template <class Finished> void dispatchUntil(Finished&& finished)
{
    while (!finished())
        juce::dispatchNextMessageOnSystemQueue(false);
}

void wakeMessageThread()
{
    juce::MessageManager::callAsync([] {});
}

// Spins until `condition` holds or a generous bound passes; returns whether it held. The bound
// only keeps a broken ordering from hanging the program.
template <class Condition> bool spinUntil(Condition&& condition)
{
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (Clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

//==============================================================================
// Orders the message thread and one thread taking a lock:
// - the taker, once it has posted its request (its write to the message queue's socket), waits
//   until the message thread is about to signal the lock's own event, after which the taker
//   sees the lock as gained without ever waiting;
// - the message thread, about to lock that event's mutex (the only mutex inside the lock), waits
//   until the taker has either returned from enter() or is about to block on a mutex that
//   somebody holds. Having returned first means the taker could have destroyed the lock under
//   the message thread.
struct LockOrdering
{
    std::atomic<bool> armed{false};
    std::atomic<const char*> lockBegin{nullptr};
    std::atomic<const char*> lockEnd{nullptr};
    std::atomic<pthread_t> messageThread{};
    std::atomic<pthread_t> taker{};

    std::atomic<bool> messageThreadAtSignal{false};
    std::atomic<bool> takerReturned{false};
    std::atomic<bool> takerBlocked{false};
    std::atomic<bool> takerReturnedFirst{false};
    std::atomic<bool> brokeDown{false};

    bool insideLock(const void* address) const
    {
        auto* byte = static_cast<const char*>(address);
        return byte >= lockBegin.load() && byte < lockEnd.load();
    }
};

LockOrdering ordering;

} // namespace

// A sanitizer linked into this program intercepts these functions itself, under these names;
// ours must hand over to its interceptors, or ThreadSanitizer would not see the locks.
extern "C"
{
    int __interceptor_pthread_mutex_lock(pthread_mutex_t*) __attribute__((weak));
    int __interceptor_pthread_mutex_trylock(pthread_mutex_t*) __attribute__((weak));
    ssize_t __interceptor_write(int, const void*, size_t) __attribute__((weak));
}

namespace
{
template <typename Fn> Fn next(Fn interceptor, const char* name)
{
    return interceptor != nullptr ? interceptor : reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

struct NextFunctions
{
    int (*mutexLock)(pthread_mutex_t*) = next(&__interceptor_pthread_mutex_lock, "pthread_mutex_lock");
    int (*mutexTrylock)(pthread_mutex_t*) = next(&__interceptor_pthread_mutex_trylock,
                                                 "pthread_mutex_trylock");
    ssize_t (*writeTo)(int, const void*, size_t) = next(&__interceptor_write, "write");
};

// Looked up before main(), so that no lookup runs inside an interposed call.
const NextFunctions nextFunctions;
} // namespace

extern "C"
{
    __attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        if (ordering.armed.load())
        {
            const auto self = pthread_self();
            if (pthread_equal(self, ordering.messageThread.load()) && ordering.insideLock(mutex))
            {
                ordering.messageThreadAtSignal = true;
                if (!spinUntil([] { return ordering.takerReturned.load() || ordering.takerBlocked.load(); }))
                    ordering.brokeDown = true;
                ordering.takerReturnedFirst = ordering.takerReturned.load() && !ordering.takerBlocked.load();
                ordering.armed = false;
            }
            else if (pthread_equal(self, ordering.taker.load()) && ordering.messageThreadAtSignal.load())
            {
                const int tried = nextFunctions.mutexTrylock(mutex);
                if (tried != EBUSY)
                    return tried;
                ordering.takerBlocked = true;
            }
        }
        return nextFunctions.mutexLock(mutex);
    }

    __attribute__((visibility("default"))) ssize_t write(int file, const void* data, size_t size)
    {
        const auto written = nextFunctions.writeTo(file, data, size);
        if (ordering.armed.load() && pthread_equal(pthread_self(), ordering.taker.load()) &&
            !ordering.messageThreadAtSignal.load())
        {
            if (!spinUntil([] { return ordering.messageThreadAtSignal.load(); }))
                ordering.brokeDown = true;
        }
        return written;
    }
}

namespace
{
TEST(MessageLock, TakerLeavesOnlyOnceTheMessageThreadIsDoneWithTheLock)
{
    ASSERT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());

    juce::MessageManager::Lock lock;
    const auto* begin = reinterpret_cast<const char*>(&lock);
    ordering.lockBegin = begin;
    ordering.lockEnd = begin + sizeof(lock);
    ordering.messageThread = pthread_self();

    std::atomic<bool> finished{false};
    std::atomic<bool> takerStarted{false};
    std::thread taker(
        [&]
        {
            ordering.taker = pthread_self();
            takerStarted = true;
            spinUntil([&] { return ordering.armed.load(); });
            lock.enter();
            ordering.takerReturned = true;
            // Today's callers would destroy the lock now; it stays until the message thread is
            // past the point where it would have touched it, so that the fault shows as a
            // failure instead of a crash.
            spinUntil([] { return !ordering.armed.load(); });
            lock.exit();
            finished = true;
            wakeMessageThread();
        });
    spinUntil([&] { return takerStarted.load(); });
    ordering.armed = true;

    dispatchUntil([&] { return finished.load(); });
    taker.join();

    EXPECT_FALSE(ordering.brokeDown) << "the two threads did not reach the points this test orders";
    EXPECT_TRUE(ordering.messageThreadAtSignal) << "the message thread never signalled the lock";
    EXPECT_FALSE(ordering.takerReturnedFirst)
        << "enter() returned while the message thread was still to signal the lock's own event: "
           "a caller that then releases and destroys its lock leaves the message thread locking "
           "freed memory";
}

// Threads that take the lock, release it, and give up waiting for it (their thread told to
// exit), each lock on the heap, so that the sanitizer builds see any touch of a lock that has
// gone. Every taker ends: none is left waiting for a message that was lost.
TEST(MessageLock, ManyThreadsTakeAndAbandonItWhileTheMessageThreadDispatches)
{
    constexpr int takerCount = 6;
    constexpr int rounds = 150;

    struct AbandoningTaker final : juce::Thread
    {
        AbandoningTaker() : juce::Thread("lock taker") {}

        void run() override
        {
            while (!threadShouldExit())
            {
                auto lock = std::make_unique<juce::MessageManagerLock>(this);
                if (lock->lockWasGained())
                    ++taken;
            }
        }

        std::atomic<int> taken{0};
    };

    std::atomic<int> running{takerCount + 1};
    std::atomic<int> acquired{0};
    std::vector<std::thread> takers;

    for (int t = 0; t < takerCount; ++t)
        takers.emplace_back(
            [&]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    auto lock = std::make_unique<juce::MessageManager::Lock>();
                    lock->enter();
                    ++acquired;
                    lock->exit();
                }
                --running;
                wakeMessageThread();
            });

    // Threads told to exit while they wait for the lock or hold it.
    int abandonedWhileTaking = 0;
    takers.emplace_back(
        [&]
        {
            for (int round = 0; round < rounds; ++round)
            {
                auto taker = std::make_unique<AbandoningTaker>();
                taker->startThread();
                const int before = acquired.load();
                spinUntil([&] { return acquired.load() > before + 1 || taker->taken.load() > round % 3; });
                taker->signalThreadShouldExit();
                if (taker->stopThread(-1))
                    ++abandonedWhileTaking;
            }
            --running;
            wakeMessageThread();
        });

    dispatchUntil([&] { return running.load() == 0; });
    for (auto& taker : takers)
        taker.join();

    EXPECT_EQ(acquired.load(), takerCount * rounds);
    EXPECT_EQ(abandonedWhileTaking, rounds);
}
} // namespace
