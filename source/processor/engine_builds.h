#pragma once

// The engine's block path is compiled once per instruction set it ships for, the same code
// with the same operations each time, so every build gives the same output to the bit. A
// processor runs the fastest build this machine can run, chosen once per process; any build
// can be asked for by name, so that each one can be checked wherever it runs.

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
} // namespace tarvell
