/*
 * Answers which engine builds this binary carries and which of them this processor can run, then
 * picks once the build new processors use: avx2 where it runs, otherwise anyCpu.
 */
#include "engine_builds.h"

const char* tarvell::engineBuildName(EngineBuild build) noexcept
{
    return build == EngineBuild::avx2 ? "avx2" : "anyCpu";
}

bool tarvell::engineBuildIncluded(EngineBuild build) noexcept
{
#if TARVELL_ENGINE_AVX2_BUILD
    return build == EngineBuild::anyCpu || build == EngineBuild::avx2;
#else
    return build == EngineBuild::anyCpu;
#endif
}

bool tarvell::engineBuildRunsHere(EngineBuild build) noexcept
{
    if (!engineBuildIncluded(build))
        return false;
#if TARVELL_ENGINE_AVX2_BUILD
    if (build == EngineBuild::avx2)
    {
        // Fills in the processor feature data that __builtin_cpu_supports reads.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0; // also asks whether the system saves the registers
    }
#endif
    return true;
}

tarvell::EngineBuild tarvell::preferredEngineBuild() noexcept
{
    // Initialised on the first call only, so the processor check runs once per process.
    static const EngineBuild chosen =
        engineBuildRunsHere(EngineBuild::avx2) ? EngineBuild::avx2 : EngineBuild::anyCpu;
    return chosen;
}
