#pragma once

// The per-sample edge engine: three parallel band-pass sections, a transient
// detector on band 1 and the remix that lifts band 2 and dips band 3 on attacks.
// Plain C++ on purpose: no framework types, so it can be tested and benchmarked alone.

#include <cmath>

namespace tarvell
{
// Smoothing times in milliseconds (1 % of the distance left after that time).
inline constexpr double kEnvelopeFastMs = 15.0;
inline constexpr double kEnvelopeSlowMs = 1500.0;
inline constexpr double kGainFastMs = 0.01;
inline constexpr double kGainSlowMs = 200.0;

inline constexpr double kLn001 = -4.605170185988091;
inline constexpr double kLn10 = 2.302585092994046;
inline constexpr double kFlushThreshold = 1e-8;
inline constexpr double kFloorDb = -160.0;
inline constexpr double kKneeHalfWidthDb = 11.66;
inline constexpr double kKneeWidthTimesTwoDb = 46.64;
// 10^(-12/20): a level ratio safely under the knee's lower edge of -11.66 dB.
inline constexpr double kWellBelowKneeRatio = 0.25118864315095801;

// The gain law. Band 2 rises by kBoostPerStrength dB and band 3 falls by 1 dB for each dB of
// transient strength (times AMOUNT), up to a strength of kStrengthLimitDb: +7.2 dB and -6 dB at
// full AMOUNT. The side part of band 2 widens at the same rate up to kSideStrengthLimitDb: +1.8 dB.
inline constexpr double kBoostPerStrength = 1.2;
inline constexpr double kStrengthLimitDb = 6.0;
inline constexpr double kSideStrengthLimitDb = 1.5;

// exp(ln(0.01) / (T_ms · fs · 0.001)), evaluated in exactly that order.
inline double smoothingCoefficient(double timeMs, double sampleRate)
{
    return std::exp(kLn001 / ((timeMs * sampleRate) * 0.001));
}

// The four follower coefficients depend only on the sample rate; the block loop
// computes them once and hands them to every frame. Same values as per-frame.
struct SmoothingCoefficients
{
    double envelopeFast = 0.0;
    double envelopeSlow = 0.0;
    double gainFast = 0.0;
    double gainSlow = 0.0;

    static SmoothingCoefficients forSampleRate(double sampleRate)
    {
        return {smoothingCoefficient(kEnvelopeFastMs, sampleRate),
                smoothingCoefficient(kEnvelopeSlowMs, sampleRate),
                smoothingCoefficient(kGainFastMs, sampleRate), smoothingCoefficient(kGainSlowMs, sampleRate)};
    }
};

// 20 · log10(x), computed as 20 / ln 10 · ln x: the same value up to rounding, and the
// natural logarithm costs markedly less than log10 in the C library. The constant is
// 20 / ln 10 correctly rounded; 20.0 / std::log(10.0) rounds twice and lands one step below.
inline constexpr double kDecibelsPerNeper = 8.685889638065037;

inline double decibels(double magnitude) noexcept
{
    return kDecibelsPerNeper * std::log(magnitude);
}

// Target gain in dB for band level h against envelope level f: a soft knee 23.32 dB wide
// centred on f, 1000:1 above it, never above 0 dB. Non-numbers fall into the knee branch.
inline double gainComputerDb(double h, double f) noexcept
{
    double kneeOut;
    if (h <= f - kKneeHalfWidthDb)
        kneeOut = h;
    else if (h > kKneeHalfWidthDb + f)
        kneeOut = (h - f) / 1000.0 + f;
    else
    {
        const double u = (h - f) + kKneeHalfWidthDb;
        kneeOut = ((-0.999 * u) * u) / kKneeWidthTimesTwoDb + h;
    }
    return (0.0 < kneeOut - h) ? 0.0 : kneeOut - h;
}

struct BandGains
{
    double side;  // side part of band 2, up to +1.8 dB
    double boost; // band 2, up to +7.2 dB
    double cut;   // band 3, down to -6 dB
};

// Linear gains from the transient strength (dB) and AMOUNT; all exactly 1 at amount 0.
inline BandGains bandGains(double strength, double amount) noexcept
{
    const double m6 = (kStrengthLimitDb < strength) ? kStrengthLimitDb : strength;
    const double m15 = (kSideStrengthLimitDb < strength) ? kSideStrengthLimitDb : strength;
    const double boost = std::exp((((m6 * amount) * kBoostPerStrength) / 20.0) * kLn10);
    // Below the side's limit both limits are the strength itself: the same expression, the same value.
    const double side = (m15 == m6) ? boost : std::exp((((m15 * amount) * kBoostPerStrength) / 20.0) * kLn10);
    return {side, boost, std::exp((((-m6) * amount) / 20.0) * kLn10)};
}

struct CDSP
{
    enum
    {
        numBands = 3,
        numChannels = 2
    };

    double envelopeLeft;
    double smoothedGainDb;
    double envelopeRight;

    double a0[numBands];
    double a1[numBands];
    double a2[numBands];
    double b0[numBands];
    double b1[numBands];
    double b2[numBands];

    double x1[numBands][numChannels];
    double x2[numBands][numChannels];
    double y1[numBands][numChannels];
    double y2[numBands][numChannels];

    // Every field to zero, coefficients included (what prepareToPlay does).
    void reset() noexcept { *this = CDSP{}; }

    // Memories and detector to zero; the block's coefficients stay.
    void clearState() noexcept
    {
        envelopeLeft = envelopeRight = smoothedGainDb = 0.0;
        for (int b = 0; b < numBands; ++b)
            for (int c = 0; c < numChannels; ++c)
                x1[b][c] = x2[b][c] = y1[b][c] = y2[b][c] = 0.0;
    }

    // False once a non-number or infinity has got into the memories or the detector. A bad
    // input reaches every band output (b0 is never 0), and x2/y2 are last frame's x1/y1, so
    // the newest outputs and the detector tell it all. Summed as a tree: a short chain.
    bool isStateFinite() const noexcept
    {
        const double bands = ((y1[0][0] + y1[0][1]) + (y1[1][0] + y1[1][1])) + (y1[2][0] + y1[2][1]);
        const double detector = (envelopeLeft + envelopeRight) + smoothedGainDb;
        // Any non-finite term makes the sum non-finite; finite terms are far from overflow.
        return std::isfinite(bands + detector);
    }

    void DoProcess(double inLeft, double inRight, double* outLeft, double* outRight, double sampleRate,
                   double amount, bool mono) noexcept
    {
        DoProcess(inLeft, inRight, outLeft, outRight, SmoothingCoefficients::forSampleRate(sampleRate),
                  amount, mono);
    }

    void DoProcess(double inLeft, double inRight, double* outLeft, double* outRight,
                   const SmoothingCoefficients& k, double amount, bool mono) noexcept
    {
        const double xL = inLeft;
        const double xR = inRight;

        // 1. Band filters, left then right per band.
        double s[numBands][numChannels];
        for (int b = 0; b < numBands; ++b)
        {
            s[b][0] = runSection(b, 0, xL);
            s[b][1] = runSection(b, 1, xR);
        }
        const double s1L = s[0][0], s1R = s[0][1];
        const double s2L = s[1][0], s2R = s[1][1];
        const double s3L = s[2][0], s3R = s[2][1];

        // 3. Envelope followers. The right one is deliberately not the mirror of the left.
        {
            const double v = std::fabs(s1L);
            const double c = (envelopeLeft < v) ? k.envelopeFast : k.envelopeSlow;
            envelopeLeft = v + c * (envelopeLeft - v);
        }
        {
            const double v = std::fabs(s1R);
            const double c = (v < envelopeRight) ? k.envelopeFast : k.envelopeSlow;
            envelopeRight = v + c * (envelopeRight - v);
        }
        // fmax takes the other operand when one is not a number.
        const double e = std::fmax(envelopeLeft, envelopeRight);

        // 4.-5. Levels in dB and the gain computer. A band more than 12 dB under its
        // envelope (11.66 dB is the knee's lower edge) gets exactly 0 dB from the knee,
        // so the two logarithms are skipped there; the result is bit-identical.
        double target;
        const double magnitude = std::fabs(s1L);
        if (magnitude != 0.0 && magnitude < e * kWellBelowKneeRatio)
            target = 0.0;
        else
        {
            const double f = (e == 0.0) ? kFloorDb : decibels(e);
            const double h = (s1L == 0.0 || magnitude < kFlushThreshold) ? kFloorDb : decibels(magnitude);
            target = gainComputerDb(h, f);
        }

        // 6. Gain smoothing: instant attack, 200 ms release.
        {
            const double c = (target < smoothedGainDb) ? k.gainFast : k.gainSlow;
            smoothedGainDb = target + c * (smoothedGainDb - target);
        }
        const double strength = -smoothedGainDb;

        // 7. Band gains.
        const BandGains g = bandGains(strength, amount);
        const double gS = g.side, gB = g.boost, gC = g.cut;

        // 8. Remix. Left is stored first; right uses the argument, never re-reads memory.
        const double mid = (s2L + s2R) * 0.5;
        const double side = (s2L - s2R) * 0.5;
        *outLeft = ((xL - s2L) - s3L) + (((mid + side * gS) * gB) + s3L * gC);
        if (!mono)
            *outRight = (((mid - side * gS) * gB) + gC * s3R) + ((xR - s2R) - s3R);
    }

private:
    double runSection(int b, int c, double x) noexcept
    {
        double y =
            ((((b0[b] * x + b1[b] * x1[b][c]) + b2[b] * x2[b][c]) - a1[b] * y1[b][c]) - a2[b] * y2[b][c]) /
            a0[b];
        if (std::fabs(y) < kFlushThreshold)
            y = 0.0;
        x2[b][c] = x1[b][c];
        x1[b][c] = x;
        y2[b][c] = y1[b][c];
        y1[b][c] = y;
        return y;
    }
};

} // namespace tarvell
