#pragma once

// Subnormal samples (below the smallest normal float or double): a pass-through must hand
// them back bit for bit, which "denormals are zero" arithmetic would not.

#include <limits>

namespace tarvell::test
{
template <typename T>
constexpr T kSubnormals[] = {
    std::numeric_limits<T>::denorm_min(),
    -std::numeric_limits<T>::denorm_min(),
    std::numeric_limits<T>::min() / T(2),
    -std::numeric_limits<T>::min() / T(1024),
    std::numeric_limits<T>::min() - std::numeric_limits<T>::denorm_min(),
};

// Overwrites frames [start, start + count of subnormals) of every channel with them, a
// different rotation per channel.
template <typename Buffer> void writeSubnormals(Buffer& buffer, int start = 0)
{
    using T = typename std::remove_reference_t<decltype(*buffer.getReadPointer(0))>;
    constexpr int count = static_cast<int>(sizeof(kSubnormals<T>) / sizeof(T));
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < count && start + i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, start + i, kSubnormals<T>[(i + ch) % count]);
}
} // namespace tarvell::test
