#pragma once

// Per-block design of the engine's three band-pass sections (constant 0 dB peak
// gain, bandwidth in octaves). Framework-free, like the engine.

#include "dsp_engine.h"

#include <cmath>

namespace tarvell
{
struct BandShape
{
    double angular; // 2π × centre frequency
    double width;   // (ln 2 / 2) × bandwidth in octaves
};

// Band 1's centre is chosen by the Beat Detect switch: entry 0 off, entry 1 on.
inline constexpr double kDetectionAngular[2] = {12566.370614359172, 37699.11184307752};
inline constexpr double kNarrowWidth = 0.1039720770839918; // 0.3 octave
inline constexpr double kWideWidth = 0.6931471805599453;   // 2 octaves
inline constexpr BandShape kBoostBand = {11611.326447667876, kWideWidth};
inline constexpr BandShape kCutBand = {7458.140959622169, kNarrowWidth};

// A centre at or above Nyquist puts ω at or past π and the section blows up; keep every
// centre at or below 0.45 × fs. Inactive from 13.4 kHz up, so never at common rates.
inline constexpr double kMaxOmega = 2.0 * 3.14159265358979323846 * 0.45;

inline void designBand(CDSP& dsp, int band, const BandShape& shape, double sampleRate) noexcept
{
    double w = shape.angular / sampleRate;
    if (w > kMaxOmega)
        w = kMaxOmega;
    const double sinW = std::sin(w);
    const double cosW = std::cos(w);
    const double alpha = std::sinh((w * shape.width) / sinW) * sinW;

    dsp.b0[band] = alpha;
    dsp.b1[band] = 0.0;
    dsp.b2[band] = -alpha;
    dsp.a0[band] = 1.0 + alpha;
    dsp.a1[band] = cosW * -2.0;
    dsp.a2[band] = 1.0 - alpha;
}

// Rewrites all eighteen coefficients for the given rate and Beat Detect state.
inline void designFilters(CDSP& dsp, double sampleRate, bool beatDetect) noexcept
{
    designBand(dsp, 0, {kDetectionAngular[beatDetect ? 1 : 0], kNarrowWidth}, sampleRate);
    designBand(dsp, 1, kBoostBand, sampleRate);
    designBand(dsp, 2, kCutBand, sampleRate);
}

} // namespace tarvell
