#pragma once

// The engine over a run of frames: the same arithmetic as one DoProcess call per frame, in
// the same order, so the output is identical to the bit; only the schedule differs.
// Framework-free like the engine itself.
//
// Per frame, the engine's time goes to three things: the band filters, whose recursion runs
// through a division (a long chain from one frame's output to the next), the detector's two
// logarithms and the gains' exponentials. A frame-by-frame loop runs them one after the other
// and the processor waits on each chain. Here a chunk of frames goes through the filters and
// envelope followers first (only the recursions, nothing that branches), then the logarithms
// for just the frames that need them, then the gain smoothing, exponentials and remix. Each
// pass keeps the processor busy on independent frames.

#include "dsp_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvell
{
namespace block
{
// Left and right in one register: both channels of a band run as one two-lane operation.
typedef double Pair __attribute__((vector_size(16)));
typedef decltype(Pair{} < Pair{}) PairMask; // what a comparison of two pairs gives

inline Pair splat(double v) noexcept
{
    return Pair{v, v};
}

inline Pair magnitude(Pair v) noexcept
{
    return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(v) & PairMask{INT64_MAX, INT64_MAX});
}

inline Pair select(PairMask mask, Pair ifSet, Pair ifClear) noexcept
{
    return reinterpret_cast<Pair>((mask & reinterpret_cast<PairMask>(ifSet)) |
                                  (~mask & reinterpret_cast<PairMask>(ifClear)));
}

// v with the lanes set in mask replaced by +0.
inline Pair cleared(PairMask mask, Pair v) noexcept
{
    return reinterpret_cast<Pair>(~mask & reinterpret_cast<PairMask>(v));
}

// y, or 0 where |y| < 1e-8; a non-number is not below the threshold and passes.
inline Pair flushed(Pair y) noexcept
{
    return cleared(magnitude(y) < splat(kFlushThreshold), y);
}

inline double select(bool condition, double ifTrue, double ifFalse) noexcept
{
    const std::int64_t mask = -static_cast<std::int64_t>(condition);
    std::int64_t t, f;
    __builtin_memcpy(&t, &ifTrue, sizeof t);
    __builtin_memcpy(&f, &ifFalse, sizeof f);
    const std::int64_t bits = (mask & t) | (~mask & f);
    double r;
    __builtin_memcpy(&r, &bits, sizeof r);
    return r;
}

// gainComputerDb without branches: every branch's value, then the one the levels choose.
inline double gainComputerDbBranchless(double h, double f) noexcept
{
    const double upper = (h - f) / 1000.0 + f;
    const double u = (h - f) + kKneeHalfWidthDb;
    const double knee = ((-0.999 * u) * u) / kKneeWidthTimesTwoDb + h;
    const double kneeOut =
        select(h <= f - kKneeHalfWidthDb, h, select(h > kKneeHalfWidthDb + f, upper, knee));
    return select(0.0 < kneeOut - h, 0.0, kneeOut - h);
}

// Frames per pass: the chunk's working arrays stay well inside the first-level cache.
inline constexpr int kChunk = 128;

// Magnitudes at or above this in the band outputs or the detector send a chunk down the
// frame-by-frame path; below it no sum the finiteness check forms can overflow.
inline constexpr double kSafeMagnitude = 1e300;

struct alignas(16) Chunk
{
    // Each band's outputs, left and right, after two slots for the frames before the chunk.
    Pair band[3][kChunk + 2];
    Pair input[kChunk]; // flushed
    double target[kChunk];

    // The frames whose band level is near or above its envelope: only these need logarithms.
    int loudFrame[kChunk];
    double loudEnvelope[kChunk];
    double loudMagnitude[kChunk];
    bool loudAtFloor[kChunk];
};

// The gains for a transient strength and AMOUNT, remembered while neither changes (a held
// strength above 6 dB, or the settled detector of a silent input).
struct GainCache
{
    double m6 = std::nan("");
    double amount = std::nan("");
    BandGains gains{1.0, 1.0, 1.0};
    double sideAmount = std::nan(""); // AMOUNT for which sideAt15 holds
    double sideAt15 = 1.0;            // side gain with the strength limited to 1.5 dB

    const BandGains& get(double strength, double amountNow) noexcept
    {
        const double m6Now = (6.0 < strength) ? 6.0 : strength;
        if (m6Now == m6 && amountNow == amount)
            return gains;
        m6 = m6Now;
        amount = amountNow;
        // The expressions of bandGains, with the 1.5 dB side gain kept for the AMOUNT.
        const double m15 = (1.5 < strength) ? 1.5 : strength;
        gains.boost = std::exp((((m6Now * amountNow) * 1.2) / 20.0) * kLn10);
        if (m15 == m6Now)
            gains.side = gains.boost;
        else if (m15 == 1.5)
        {
            if (!(amountNow == sideAmount))
            {
                sideAmount = amountNow;
                sideAt15 = std::exp((((m15 * amountNow) * 1.2) / 20.0) * kLn10);
            }
            gains.side = sideAt15;
        }
        else
            gains.side = std::exp((((m15 * amountNow) * 1.2) / 20.0) * kLn10);
        gains.cut = std::exp((((-m6Now) * amountNow) / 20.0) * kLn10);
        return gains;
    }
};

inline bool stateIsSafe(const CDSP& dsp) noexcept
{
    bool safe = std::fabs(dsp.envelopeLeft) < kSafeMagnitude &&
                std::fabs(dsp.envelopeRight) < kSafeMagnitude &&
                std::fabs(dsp.smoothedGainDb) < kSafeMagnitude;
    for (int b = 0; b < CDSP::numBands; ++b)
        for (int c = 0; c < CDSP::numChannels; ++c)
            safe = safe && std::fabs(dsp.x1[b][c]) < kSafeMagnitude &&
                   std::fabs(dsp.x2[b][c]) < kSafeMagnitude && std::fabs(dsp.y1[b][c]) < kSafeMagnitude &&
                   std::fabs(dsp.y2[b][c]) < kSafeMagnitude;
    // Every band sees the same input, so their input memories agree; the passes keep one copy.
    for (int b = 1; b < CDSP::numBands; ++b)
        for (int c = 0; c < CDSP::numChannels; ++c)
            safe = safe && dsp.x1[b][c] == dsp.x1[0][c] && dsp.x2[b][c] == dsp.x2[0][c];
    return safe;
}

// Frame by frame through DoProcess, with the processor's input flush and the clear after
// a non-finite frame: the path for chunks that hold non-numbers, infinities or huge values.
template <typename AmountAt>
void framesOneByOne(CDSP& dsp, const SmoothingCoefficients& k, double* left, const double* rightIn,
                    double* rightOut, int first, int end, bool mono, AmountAt& amountAt) noexcept
{
    for (int j = first; j < end; ++j)
    {
        double xL = left[j];
        double xR = rightIn[j];
        if (std::fabs(xL) < kFlushThreshold)
            xL = 0.0;
        if (std::fabs(xR) < kFlushThreshold)
            xR = 0.0;

        dsp.DoProcess(xL, xR, left + j, rightOut + j, k, amountAt(j), mono);

        if (!dsp.isStateFinite())
            dsp.clearState();
    }
}

// Filters and envelope followers over frames [first, first + n), writing the chunk's
// arrays. False, with the engine untouched, if a value got out of the safe range.
//
// The chain from one output to the next is a multiplication, two subtractions and the
// division; everything else is kept off it. Only a1 · y1 is carried from frame to frame, and
// from the unflushed output, with the flush applied after the multiplication, so the flush's
// compare runs beside it. Where it flushes, that product is +0 where a1 · 0 may be -0; a
// zero's sign cannot reach a flushed output. a2 · y2 comes from the stored outputs.
inline bool filterPass(CDSP& dsp, const SmoothingCoefficients& k, const double* left, const double* rightIn,
                       int first, int n, Chunk& c, int& loudCount) noexcept
{
    Pair a0[3], a1[3], a2[3], b0[3], b1[3], b2[3], p1[3];
    for (int b = 0; b < 3; ++b)
    {
        a0[b] = splat(dsp.a0[b]);
        a1[b] = splat(dsp.a1[b]);
        a2[b] = splat(dsp.a2[b]);
        b0[b] = splat(dsp.b0[b]);
        b1[b] = splat(dsp.b1[b]);
        b2[b] = splat(dsp.b2[b]);
        c.band[b][0] = Pair{dsp.y2[b][0], dsp.y2[b][1]};
        c.band[b][1] = Pair{dsp.y1[b][0], dsp.y1[b][1]};
        p1[b] = a1[b] * c.band[b][1];
    }
    Pair x1{dsp.x1[0][0], dsp.x1[0][1]}, x2{dsp.x2[0][0], dsp.x2[0][1]};
    // The left follower takes the fast coefficient when rising, the right one when falling.
    const Pair fast = splat(k.envelopeFast), slow = splat(k.envelopeSlow);
    const PairMask leftLane{-1, 0};
    Pair envelope{dsp.envelopeLeft, dsp.envelopeRight};
    PairMask safe{-1, -1};
    int loud = 0;

    for (int i = 0; i < n; ++i)
    {
        const int j = first + i;
        const Pair x = flushed(Pair{left[j], rightIn[j]});
        c.input[i] = x;
        for (int b = 0; b < 3; ++b)
        {
            const Pair raw =
                ((((b0[b] * x + b1[b] * x1) + b2[b] * x2) - p1[b]) - a2[b] * c.band[b][i]) / a0[b];
            const PairMask small = magnitude(raw) < splat(kFlushThreshold);
            const Pair y = cleared(small, raw);
            p1[b] = cleared(small, a1[b] * raw);
            c.band[b][i + 2] = y;
            safe &= magnitude(y) < splat(kSafeMagnitude);
        }
        x2 = x1;
        x1 = x;

        const Pair s1 = c.band[0][i + 2];
        const Pair v = magnitude(s1);
        const PairMask rising = envelope < v, falling = v < envelope;
        const Pair coefficient = select((rising & leftLane) | (falling & ~leftLane), fast, slow);
        envelope = v + coefficient * (envelope - v);

        // fmax's choice for two finite values; non-numbers never get past the safety check.
        const double e = (envelope[0] < envelope[1]) ? envelope[1] : envelope[0];
        const double bandMagnitude = v[0];
        c.target[i] = 0.0;
        c.loudFrame[loud] = i;
        c.loudEnvelope[loud] = e;
        c.loudMagnitude[loud] = bandMagnitude;
        c.loudAtFloor[loud] = (s1[0] == 0.0) | (bandMagnitude < kFlushThreshold);
        loud += (bandMagnitude == 0.0) | !(bandMagnitude < e * kWellBelowKneeRatio);
    }
    safe &= envelope < splat(kSafeMagnitude);
    if (!(safe[0] & safe[1]))
        return false;

    for (int b = 0; b < 3; ++b)
        for (int ch = 0; ch < 2; ++ch)
        {
            dsp.x1[b][ch] = x1[ch];
            dsp.x2[b][ch] = x2[ch];
            dsp.y1[b][ch] = c.band[b][n + 1][ch];
            dsp.y2[b][ch] = c.band[b][n][ch];
        }
    dsp.envelopeLeft = envelope[0];
    dsp.envelopeRight = envelope[1];
    loudCount = loud;
    return true;
}

// Levels in dB and the gain computer, for the frames near or above their envelope.
inline void detectorPass(Chunk& c, int loudCount) noexcept
{
    for (int i = 0; i < loudCount; ++i)
    {
        const double e = c.loudEnvelope[i];
        const double f = (e == 0.0) ? kFloorDb : decibels(e);
        const double h = c.loudAtFloor[i] ? kFloorDb : decibels(c.loudMagnitude[i]);
        c.target[c.loudFrame[i]] = gainComputerDbBranchless(h, f);
    }
}

// Gain smoothing, band gains and the remix; writes the outputs.
template <typename AmountAt>
void gainPass(CDSP& dsp, const SmoothingCoefficients& k, double* left, double* rightOut, int first, int n,
              bool mono, AmountAt& amountAt, const Chunk& c, GainCache& cache) noexcept
{
    double smoothed = dsp.smoothedGainDb;
    for (int i = 0; i < n; ++i)
    {
        const int j = first + i;
        const double target = c.target[i];
        const double coefficient = select(target < smoothed, k.gainFast, k.gainSlow);
        smoothed = target + coefficient * (smoothed - target);

        const BandGains& g = cache.get(-smoothed, amountAt(j));
        // The remix as DoProcess writes it; the right side's M - S·gS is M + (-S)·gS.
        const Pair boost = c.band[1][i + 2], cut = c.band[2][i + 2];
        const Pair dry = (c.input[i] - boost) - cut;
        const double mid = (boost[0] + boost[1]) * 0.5;
        const double side = (boost[0] - boost[1]) * 0.5;
        const Pair wet =
            ((splat(mid) + Pair{side, -side} * splat(g.side)) * splat(g.boost)) + cut * splat(g.cut);
        left[j] = dry[0] + wet[0];
        if (!mono)
            rightOut[j] = wet[1] + dry[1];
    }
    dsp.smoothedGainDb = smoothed;
}
} // namespace block

// Processes frames [0, numFrames) in place, exactly as one DoProcess call per frame would:
// each input flushed below 1e-8 first, AMOUNT taken from amountAt(j) for frame j, and the
// memories and detector cleared after any frame that leaves them non-finite, so one bad
// sample cannot latch the output. With mono the right output is never written.
template <typename AmountAt>
void processFrames(CDSP& dsp, const SmoothingCoefficients& k, double* left, const double* rightIn,
                   double* rightOut, int numFrames, bool mono, AmountAt&& amountAt) noexcept
{
    block::Chunk chunk;
    block::GainCache cache;
    for (int first = 0; first < numFrames; first += block::kChunk)
    {
        const int n = std::min(block::kChunk, numFrames - first);
        int loudCount = 0;
        if (!block::stateIsSafe(dsp) || !block::filterPass(dsp, k, left, rightIn, first, n, chunk, loudCount))
        {
            block::framesOneByOne(dsp, k, left, rightIn, rightOut, first, first + n, mono, amountAt);
            continue;
        }
        block::detectorPass(chunk, loudCount);
        block::gainPass(dsp, k, left, rightOut, first, n, mono, amountAt, chunk, cache);
    }
}
} // namespace tarvell
