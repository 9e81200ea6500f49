#pragma once

// The effect written down once more, straight from its documented description and
// independently of the shipped engine: the band table (centres and widths, each centre kept
// at or below 0.45 × the rate) and the band-pass design per block, the flush of tiny inputs,
// and the per-frame chain (filters, followers, levels, knee, smoothing, band gains, remix).
// Plain and slow on purpose; tests compare the shipped processor with it.

#include <algorithm>
#include <cmath>

namespace tarvell::test
{
class DocumentedEngine
{
public:
    struct Frame
    {
        double left;
        double right;
        // Sum of the magnitudes of the terms each output is made of: the scale of the rounding
        // that any order of evaluating the same sum can leave (the output can be far smaller
        // where the terms cancel).
        double leftTerms;
        double rightTerms;
    };

    // Once per block: the three band-pass sections for the rate and Beat Detect state, from
    // the band table's centres and widths. A centre above 0.45 × fs is taken as 0.45 × fs, so
    // that ω stays short of π at low rates.
    void design(double fs, bool beatDetect)
    {
        struct Band
        {
            double centreHz;
            double octaves;
        };
        const Band bands[3] = {
            {beatDetect ? 6000.0 : 2000.0, 0.3}, // detection
            {1848.0, 2.0},                       // boost
            {1187.0, 0.3},                       // cut
        };
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 3; ++k)
        {
            const double w = 2.0 * pi * std::min(bands[k].centreHz, 0.45 * fs) / fs;
            const double c = std::log(2.0) / 2.0 * bands[k].octaves;
            const double alpha = std::sin(w) * std::sinh((w * c) / std::sin(w));
            section[k] = {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w), 1.0 - alpha};
        }
    }

    // One frame; inputs below 1e-8 in magnitude count as silence.
    Frame process(double inLeft, double inRight, double fs, double amount)
    {
        const double xL = std::fabs(inLeft) < 1e-8 ? 0.0 : inLeft;
        const double xR = std::fabs(inRight) < 1e-8 ? 0.0 : inRight;

        double band[3][2];
        for (int k = 0; k < 3; ++k)
        {
            band[k][0] = section[k].run(memory[k][0], xL);
            band[k][1] = section[k].run(memory[k][1], xR);
        }

        // Followers: the left one rises in 15 ms and falls in 1500 ms, the right one the
        // other way round.
        const double envFast = smoothing(15.0, fs), envSlow = smoothing(1500.0, fs);
        const double vL = std::fabs(band[0][0]);
        envelopeLeft = vL + (envelopeLeft < vL ? envFast : envSlow) * (envelopeLeft - vL);
        const double vR = std::fabs(band[0][1]);
        envelopeRight = vR + (vR < envelopeRight ? envFast : envSlow) * (envelopeRight - vR);
        double e = std::max(envelopeLeft, envelopeRight);
        if (std::isnan(envelopeLeft))
            e = envelopeRight;
        else if (std::isnan(envelopeRight))
            e = envelopeLeft;

        const double f = e == 0.0 ? -160.0 : 20.0 * std::log10(e);
        const double h = (band[0][0] == 0.0 || vL < 1e-8) ? -160.0 : 20.0 * std::log10(vL);

        // Soft knee 23.32 dB wide centred on the envelope level, 1000:1 above it.
        double k;
        if (h <= f - 11.66)
            k = h;
        else if (h > f + 11.66)
            k = f + (h - f) / 1000.0;
        else
            k = h - 0.999 * ((h - f) + 11.66) * ((h - f) + 11.66) / 46.64;
        const double target = std::min(0.0, k - h);

        // Drops at once (0.01 ms), recovers in 200 ms.
        const double gainCoefficient = target < smoothedGainDb ? smoothing(0.01, fs) : smoothing(200.0, fs);
        smoothedGainDb = target + gainCoefficient * (smoothedGainDb - target);
        const double strength = -smoothedGainDb;

        const double sideGain = decibelsToGain(1.2 * amount * std::min(strength, 1.5));
        const double boostGain = decibelsToGain(1.2 * amount * std::min(strength, 6.0));
        const double cutGain = decibelsToGain(-amount * std::min(strength, 6.0));

        const double mid = 0.5 * (band[1][0] + band[1][1]);
        const double side = 0.5 * (band[1][0] - band[1][1]);
        const double boostedLeft = boostGain * (mid + sideGain * side);
        const double boostedRight = boostGain * (mid - sideGain * side);
        return {xL - band[1][0] - band[2][0] + boostedLeft + cutGain * band[2][0],
                xR - band[1][1] - band[2][1] + boostedRight + cutGain * band[2][1],
                std::fabs(xL) + std::fabs(band[1][0]) + std::fabs(band[2][0]) + std::fabs(boostedLeft) +
                    std::fabs(cutGain * band[2][0]),
                std::fabs(xR) + std::fabs(band[1][1]) + std::fabs(band[2][1]) + std::fabs(boostedRight) +
                    std::fabs(cutGain * band[2][1])};
    }

private:
    struct Memory
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    struct Section
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;

        double run(Memory& m, double x) const
        {
            double y = (b0 * x + b1 * m.x1 + b2 * m.x2 - a1 * m.y1 - a2 * m.y2) / a0;
            if (std::fabs(y) < 1e-8)
                y = 0.0;
            m = {x, m.x1, y, m.y1};
            return y;
        }
    };

    // Per-sample factor that leaves 1 % of the distance after `ms` milliseconds.
    static double smoothing(double ms, double fs) { return std::pow(0.01, 1.0 / (ms * 0.001 * fs)); }

    static double decibelsToGain(double db) { return std::pow(10.0, db / 20.0); }

    Section section[3];
    Memory memory[3][2];
    double envelopeLeft = 0.0, envelopeRight = 0.0, smoothedGainDb = 0.0;
};
} // namespace tarvell::test
