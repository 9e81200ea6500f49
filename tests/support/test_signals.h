#pragma once

// Test material shared by the tests and the benchmarks. Framework-free, like the engine.

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace tarvell::test
{
// A drum loop, the material the effect exists for: noise bursts four times a second, each
// decaying by a factor e in 25 ms, over a 110 Hz tone, so the detection band sees clear attacks.
// With `steady` the bursts never decay: full-band noise over the tone, the costliest input.
// The tone continues from `firstFrame`; the noise is drawn from `seed`.
inline std::vector<double> drumLoop(int frames, double fs, unsigned seed, bool steady = false,
                                    int firstFrame = 0)
{
    constexpr double kTwoPi = 6.283185307179586;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const int n = firstFrame + i;
        const double sinceBurst = steady ? 0.0 : std::fmod(n / fs, 0.25);
        samples[static_cast<size_t>(i)] =
            0.6 * std::exp(-sinceBurst * 40.0) * noise(rng) + 0.3 * std::sin(kTwoPi * 110.0 * n / fs);
    }
    return samples;
}

// Subnormal samples (below the smallest normal float or double): a pass-through must hand
// them back bit for bit, which "denormals are zero" arithmetic would not.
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
