#pragma once

// Test material shared by the tests and the benchmarks. Framework-free, like the engine.

#include <cmath>
#include <random>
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
} // namespace tarvell::test
