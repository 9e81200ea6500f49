#pragma once

// The realtime guard's self-check against a loaded module: each counted call, made from inside
// the probe module (realtime_probe.cpp), must be counted in its kind. Needs
// TARVELL_REALTIME_PROBE_MODULE, which linking tarvell_realtime_guard defines.

#include "support/realtime_guard.h"
#include "support/realtime_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>

namespace tarvell::test
{
inline void expectGuardCountsEachCallFromAModule()
{
    void* module = dlopen(TARVELL_REALTIME_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto probeCalls = reinterpret_cast<ProbeCallsFunction>(dlsym(module, probeCallsSymbol));
    ASSERT_NE(probeCalls, nullptr) << dlerror();
    std::size_t count = 0;
    const ProbeCall* calls = probeCalls(&count);
    ASSERT_GT(count, 0u);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& probe = calls[i];
        if (probe.prepare != nullptr)
            probe.prepare();
        RealtimeCounts counts;
        {
            RealtimeGuard guard;
            probe.call();
            counts = guard.counts();
        }
        if (probe.tidy != nullptr)
            probe.tidy();
        const bool heap = probe.kind == ProbeKind::heap;
        const auto seen = heap ? counts.allocations : counts.locks;
        std::cout << "[ counted  ] " << probe.name << " from a loaded module: " << seen
                  << (heap ? " heap call(s)" : " lock(s)") << '\n';
        EXPECT_GE(seen, 1u) << probe.name << " from a loaded module is not counted";
    }
    dlclose(module);
}
} // namespace tarvell::test
