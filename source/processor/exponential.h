#pragma once

// e^x for the engine's block path: the C library's exp() without glibc's errno wrapper.
//
// glibc's exp() calls its implementation and then looks at the result only to set errno on
// overflow or underflow. The implementation itself stays exported as __exp_finite (for
// programs built with -ffinite-math-only), so calling it gives exp()'s value bit for bit;
// nothing in the engine reads errno. The wrapper costs the engine about a tenth of its time.
// The build defines TARVELL_EXP_FINITE where that symbol links (glibc on x86-64); elsewhere
// this is std::exp.

#include <cmath>

#if TARVELL_EXP_FINITE
extern "C" double tarvellExpFinite(double) noexcept;
__asm__(".symver tarvellExpFinite,__exp_finite@GLIBC_2.15");
#endif

namespace tarvell
{
inline double libraryExp(double x) noexcept
{
#if TARVELL_EXP_FINITE
    return tarvellExpFinite(x);
#else
    return std::exp(x);
#endif
}
} // namespace tarvell
