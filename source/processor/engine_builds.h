#pragma once

// The engine's block path is compiled once per instruction set it ships for, the same code
// with the same operations each time, so every build gives the same output to the bit. A
// processor runs the fastest build this machine can run, chosen once per process; any build
// can be asked for by name, so that each one can be checked wherever it runs.
//
// On x86-64 there are two: for any processor, and with AVX2's three-operand instructions,
// which need fewer moves. Both compile the block path with the same operations
// (-ffp-contract=off, and AVX2 alone brings no fused multiply-add), so their results are the
// same to the bit. Two named functions and a choice made once per process, rather than
// target_clones and the loader's resolver: each build can then be run and checked by name on
// any machine that supports it. Which builds a binary carries is the engine target's choice
// (TARVELL_ENGINE_AVX2_BUILD, engine.cmake).

#include "dsp_block.h"
#include "dsp_engine.h"

#if TARVELL_ENGINE_AVX2_BUILD && !(defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)))
#error "the AVX2 build of the engine is for x86-64 with GCC or clang"
#endif

// clang inlines without being told, and refuses flatten here.
#if TARVELL_ENGINE_AVX2_BUILD && defined(__clang__)
#define TARVELL_ENGINE_ANY_CPU
#define TARVELL_ENGINE_AVX2 __attribute__((target("avx2")))
#elif TARVELL_ENGINE_AVX2_BUILD
#define TARVELL_ENGINE_ANY_CPU __attribute__((flatten))
#define TARVELL_ENGINE_AVX2 __attribute__((target("avx2"), flatten))
#else
#define TARVELL_ENGINE_ANY_CPU
#endif

namespace tarvell
{
enum class EngineBuild
{
    anyCpu, // any processor of the architecture
    avx2,   // x86-64 with AVX2: three-operand encodings, fewer register moves
};

const char* engineBuildName(EngineBuild build) noexcept;

// Whether this binary carries the build: on x86-64 both, elsewhere and in ThreadSanitizer
// builds only anyCpu.
bool engineBuildIncluded(EngineBuild build) noexcept;

// Whether the build is included and this machine's processor can run it.
bool engineBuildRunsHere(EngineBuild build) noexcept;

// The build new processors run: the fastest one that runs here.
EngineBuild preferredEngineBuild() noexcept;

namespace builds
{
template <typename Sample, typename Amount>
TARVELL_ENGINE_ANY_CPU void processFramesAnyCpu(CDSP& dsp, const SmoothingCoefficients& k, Sample* left,
                                                const Sample* rightIn, Sample* rightOut, int numFrames,
                                                bool mono, Amount& amount) noexcept
{
    processFrames(dsp, k, left, rightIn, rightOut, numFrames, mono,
                  [&amount](int frame) { return amount.at(frame); });
}

#if TARVELL_ENGINE_AVX2_BUILD
template <typename Sample, typename Amount>
TARVELL_ENGINE_AVX2 void processFramesAvx2(CDSP& dsp, const SmoothingCoefficients& k, Sample* left,
                                           const Sample* rightIn, Sample* rightOut, int numFrames, bool mono,
                                           Amount& amount) noexcept
{
    processFrames(dsp, k, left, rightIn, rightOut, numFrames, mono,
                  [&amount](int frame) { return amount.at(frame); });
}
#endif
} // namespace builds

// processFrames in the given build, which must be one that runs here (engineBuildRunsHere);
// amount.at(frame) gives AMOUNT for each frame. Each build is instantiated where this is
// called, with the caller's source of AMOUNT inlined into it.
template <typename Sample, typename Amount>
void processFramesIn(EngineBuild build, CDSP& dsp, const SmoothingCoefficients& k, Sample* left,
                     const Sample* rightIn, Sample* rightOut, int numFrames, bool mono,
                     Amount& amount) noexcept
{
#if TARVELL_ENGINE_AVX2_BUILD
    if (build == EngineBuild::avx2)
    {
        builds::processFramesAvx2(dsp, k, left, rightIn, rightOut, numFrames, mono, amount);
        return;
    }
#else
    static_cast<void>(build);
#endif
    builds::processFramesAnyCpu(dsp, k, left, rightIn, rightOut, numFrames, mono, amount);
}
} // namespace tarvell
