#pragma once

// Denormals flushed to zero (and read as zero) while an object of this class lives, the processor's
// floating-point mode restored after: the engine's arithmetic runs in this mode in every format.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TARVELL_FLUSH_DENORMALS_SSE 1
#endif

namespace tarvell
{
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept : saved(read()) { write(saved | kMask); }
    ~ScopedFlushDenormals() { write(saved); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if TARVELL_FLUSH_DENORMALS_SSE
    static constexpr std::uintptr_t kMask = 0x8040; // flush to zero, denormals are zero
    static std::uintptr_t read() noexcept
    {
        return _mm_getcsr();
    }
    static void write(std::uintptr_t value) noexcept
    {
        _mm_setcsr(static_cast<unsigned int>(value));
    }
#elif defined(__aarch64__)
    static constexpr std::uintptr_t kMask = std::uintptr_t{1} << 24; // FZ
    static std::uintptr_t read() noexcept
    {
        std::uintptr_t value;
        asm volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void write(std::uintptr_t value) noexcept
    {
        asm volatile("msr fpcr, %0" : : "ri"(value));
    }
#else
    static constexpr std::uintptr_t kMask = 0;
    static std::uintptr_t read() noexcept
    {
        return 0;
    }
    static void write(std::uintptr_t) noexcept {}
#endif

    std::uintptr_t saved;
};
} // namespace tarvell
