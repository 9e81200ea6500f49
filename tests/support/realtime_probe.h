#pragma once

// The calls the realtime guard counts, each made from inside a module loaded at run time
// (realtime_probe.cpp), as a plug-in would make them.

#include <cstddef>

namespace tarvell::test
{
enum class ProbeKind
{
    heap,
    lock
};

// prepare and tidy (either may be null) run around the counted call, outside the count: what a
// release frees is allocated before it, what an allocation returns is released after it.
struct ProbeCall
{
    const char* name;
    ProbeKind kind;
    void (*call)();
    void (*prepare)() = nullptr;
    void (*tidy)() = nullptr;
};

// Each counted call once, made in the module. Exported by the module under this name.
using ProbeCallsFunction = const ProbeCall* (*)(std::size_t* count);
inline constexpr const char* probeCallsSymbol = "tarvell_realtime_probe_calls";

// Loads the probe module and checks, call by call, that an armed guard on this thread counts
// it in its kind, printing each call's counts. Fails the current test where it does not.
void expectGuardCountsEachCallFromAModule();
} // namespace tarvell::test
