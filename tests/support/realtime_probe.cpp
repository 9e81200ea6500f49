// A module loaded at run time that makes each call the realtime guard counts, as a plug-in
// module would: its calls bind to the test program's interposers only if those are exported.

#include "realtime_probe.h"

#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>

namespace
{
using tarvell::test::ProbeCall;
using tarvell::test::ProbeKind;

// Keeps the compiler from pairing up or removing the heap calls below.
void* volatile sink = nullptr;

// This is an absolute deadline one second past the realtime clock, the clock the timed waits use
// and the one the clock waits are given. The locks here are all fresh and free, so no wait comes
// near it.
timespec soon()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += 1;
    return t;
}

// The mutex is new and unlocked, so lock, try and timed lock all take it at once. It is unlocked
// only when lock returned 0, so a failed attempt is never followed by an unlock.
template <typename Lock, typename Unlock> void onMutex(Lock lock, Unlock unlock)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    if (lock(&m) == 0)
        unlock(&m);
}

// As with the mutex, the rwlock is new and unlocked, so it is locked at once and unlocked only
// after a return of 0.
template <typename Lock> void onRwlock(Lock lock)
{
    pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
    if (lock(&l) == 0)
        pthread_rwlock_unlock(&l);
}

// The semaphore is private to the process (pshared 0) and starts at 1, so wait takes its single
// unit without blocking. What wait returns is not checked.
template <typename Wait> void onSemaphore(Wait wait)
{
    sem_t s;
    sem_init(&s, 0, 1);
    wait(&s);
    sem_destroy(&s);
}

void freeSink()
{
    std::free(sink);
}

void allocateSink()
{
    sink = std::malloc(24);
}

void deleteSink()
{
    // delete[] matches newSink's new int[6], so sink must hold that array when this runs.
    delete[] static_cast<int*>(sink);
}

void newSink()
{
    sink = new int[6];
}

// prepare gives realloc, reallocarray, free and delete a real block to act on, so realloc resizes
// memory rather than acting as malloc on null. tidy releases whatever an allocation left in sink.
const ProbeCall calls[] = {
    {"malloc", ProbeKind::heap, allocateSink, nullptr, freeSink},
    {"calloc", ProbeKind::heap, [] { sink = std::calloc(3, 8); }, nullptr, freeSink},
    {"realloc", ProbeKind::heap, [] { sink = std::realloc(sink, 48); }, allocateSink, freeSink},
    {"reallocarray", ProbeKind::heap, [] { sink = reallocarray(sink, 6, 8); }, allocateSink, freeSink},
    {"aligned_alloc", ProbeKind::heap, [] { sink = std::aligned_alloc(64, 64); }, nullptr, freeSink},
    {"memalign", ProbeKind::heap, [] { sink = memalign(64, 24); }, nullptr, freeSink},
    {"posix_memalign", ProbeKind::heap,
     []
     {
         void* p = nullptr;
         // posix_memalign reports through its return value, so sink stays null on failure, and
         // tidy's free of null does nothing.
         sink = posix_memalign(&p, 64, 24) == 0 ? p : nullptr;
     },
     nullptr, freeSink},
    {"valloc", ProbeKind::heap, [] { sink = valloc(24); }, nullptr, freeSink},
    {"pvalloc", ProbeKind::heap, [] { sink = pvalloc(24); }, nullptr, freeSink},
    {"free", ProbeKind::heap, freeSink, allocateSink},
    {"operator new", ProbeKind::heap, newSink, nullptr, deleteSink},
    {"operator delete", ProbeKind::heap, deleteSink, newSink},
    {"pthread_mutex_lock", ProbeKind::lock, [] { onMutex(pthread_mutex_lock, pthread_mutex_unlock); }},
    {"pthread_mutex_trylock", ProbeKind::lock, [] { onMutex(pthread_mutex_trylock, pthread_mutex_unlock); }},
    {"pthread_mutex_timedlock", ProbeKind::lock,
     []
     {
         // The timed lock needs a deadline, so it is wrapped to fit the one-argument lock that
         // onMutex calls.
         onMutex(
             [](pthread_mutex_t* m)
             {
                 const auto t = soon();
                 return pthread_mutex_timedlock(m, &t);
             },
             pthread_mutex_unlock);
     }},
    {"pthread_mutex_clocklock", ProbeKind::lock,
     []
     {
         onMutex(
             [](pthread_mutex_t* m)
             {
                 const auto t = soon();
                 return pthread_mutex_clocklock(m, CLOCK_REALTIME, &t);
             },
             pthread_mutex_unlock);
     }},
    {"pthread_rwlock_rdlock", ProbeKind::lock, [] { onRwlock(pthread_rwlock_rdlock); }},
    {"pthread_rwlock_wrlock", ProbeKind::lock, [] { onRwlock(pthread_rwlock_wrlock); }},
    {"pthread_rwlock_tryrdlock", ProbeKind::lock, [] { onRwlock(pthread_rwlock_tryrdlock); }},
    {"pthread_rwlock_trywrlock", ProbeKind::lock, [] { onRwlock(pthread_rwlock_trywrlock); }},
    {"pthread_rwlock_timedrdlock", ProbeKind::lock,
     []
     {
         onRwlock(
             [](pthread_rwlock_t* l)
             {
                 const auto t = soon();
                 return pthread_rwlock_timedrdlock(l, &t);
             });
     }},
    {"pthread_rwlock_timedwrlock", ProbeKind::lock,
     []
     {
         onRwlock(
             [](pthread_rwlock_t* l)
             {
                 const auto t = soon();
                 return pthread_rwlock_timedwrlock(l, &t);
             });
     }},
    {"sem_wait", ProbeKind::lock, [] { onSemaphore(sem_wait); }},
    {"sem_trywait", ProbeKind::lock, [] { onSemaphore(sem_trywait); }},
    {"sem_timedwait", ProbeKind::lock,
     []
     {
         onSemaphore(
             [](sem_t* s)
             {
                 const auto t = soon();
                 return sem_timedwait(s, &t);
             });
     }},
    {"sem_clockwait", ProbeKind::lock,
     []
     {
         onSemaphore(
             [](sem_t* s)
             {
                 const auto t = soon();
                 return sem_clockwait(s, CLOCK_REALTIME, &t);
             });
     }},
};
} // namespace

// C linkage and default visibility export this function under the exact name probeCallsSymbol, so
// dlsym can find it. count receives the number of rows.
extern "C" __attribute__((visibility("default"))) const ProbeCall*
tarvell_realtime_probe_calls(std::size_t* count)
{
    *count = std::size(calls);
    // The array lives in the module, so the pointer and every row's functions are usable only
    // until dlclose.
    return calls;
}
