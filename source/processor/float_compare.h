#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvell
{
// Float comparison with an absolute floor of the smallest normal float and a relative
// tolerance of one float epsilon. Infinities (and NaN) only match exactly, so an infinite
// value never counts as "close" to a finite one. The framework version on this platform
// compares differently, and restored state depends on this exact rule.
inline bool approximatelyEqual(float a, float b) noexcept
{
    if (!(std::isfinite(a) && std::isfinite(b)))
        return a == b;

    const float difference = std::abs(a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

// double -> float without undefined behaviour for values beyond the float range: those
// become infinities, as the hardware conversion would give.
inline float narrowToFloat(double value) noexcept
{
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}
} // namespace tarvell
