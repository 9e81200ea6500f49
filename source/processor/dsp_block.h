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
// for just the frames that need them, then the gain smoothing, exponentials and remix, each
// pass over independent frames, and passes of neighbouring chunks share loops
// (processFrames). A chunk's arrays take about 9 KB of the audio thread's stack, three
// chunks about 27 KB.

#include "dsp_engine.h"
#include "exponential.h"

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

// The first lane of a pair: scalar comparisons and choices stay in vector registers this way,
// without the round trip through flags and integer registers a scalar select takes.
inline Pair lane(double v) noexcept
{
    return Pair{v, 0.0};
}

// gainComputerDb without branches: every branch's value, then the one the levels choose.
inline double gainComputerDbBranchless(double h, double f) noexcept
{
    const double u = (h - f) + kKneeHalfWidthDb;
    const Pair quotients = Pair{h - f, (-0.999 * u) * u} / Pair{1000.0, kKneeWidthTimesTwoDb};
    const double upper = quotients[0] + f;
    const double knee = quotients[1] + h;
    const Pair kneeOut = select(lane(h) <= lane(f - kKneeHalfWidthDb), lane(h),
                                select(lane(h) > lane(kKneeHalfWidthDb + f), lane(upper), lane(knee)));
    const Pair difference = kneeOut - lane(h);
    return cleared(lane(0.0) < difference, difference)[0];
}

// Frames per pass: the chunk's working arrays stay well inside the first-level cache.
inline constexpr int kChunk = 64;

// Magnitudes at or above this in the band outputs or the detector send a chunk down the
// frame-by-frame path; below it no sum the finiteness check forms can overflow.
inline constexpr double kSafeMagnitude = 1e300;

struct alignas(16) Chunk
{
    int first; // the chunk's first frame in the run
    int size;

    // Per frame, after two slots for the two frames before the chunk: the flushed input and
    // each band's output, left and right.
    Pair input[kChunk + 2];
    Pair band[3][kChunk + 2];
    double target[kChunk];

    // The frames whose band level is near or above its envelope: only these need logarithms.
    int loudFrame[kChunk];
    double loudEnvelope[kChunk];
    double loudMagnitude[kChunk];
    int loudCount;

    // Band gains: a new set wherever the strength limit or AMOUNT changes, gains[0] being the
    // set in force when the chunk began; each frame names its set.
    BandGains gains[kChunk + 1];
    Pair exponents[kChunk]; // boost and cut gains of gains[m + 1] in dB
    bool sideIsBoost[kChunk];
    int gainSet[kChunk];
    int gainCount;
};

// What the gain sets depend on, carried from chunk to chunk: a set is reused while the
// strength limit and AMOUNT stay the same (a held strength above kStrengthLimitDb, or the
// settled detector of a silent input), and the side gain at kSideStrengthLimitDb is kept for
// the AMOUNT.
struct GainKey
{
    double m6 = std::nan("");
    double amount = std::nan("");
    BandGains gains{1.0, 1.0, 1.0}; // the last set of the last chunk
    double sideAmount = std::nan("");
    double sideAt15 = 1.0;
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
template <typename Sample, typename AmountAt>
void framesOneByOne(CDSP& dsp, const SmoothingCoefficients& k, Sample* left, const Sample* rightIn,
                    Sample* rightOut, int first, int end, bool mono, AmountAt& amountAt) noexcept
{
    for (int j = first; j < end; ++j)
    {
        double xL = left[j];
        double xR = rightIn[j];
        if (std::fabs(xL) < kFlushThreshold)
            xL = 0.0;
        if (std::fabs(xR) < kFlushThreshold)
            xR = 0.0;

        double outLeft, outRight;
        dsp.DoProcess(xL, xR, &outLeft, &outRight, k, amountAt(j), mono);
        left[j] = static_cast<Sample>(outLeft);
        if (!mono)
            rightOut[j] = static_cast<Sample>(outRight);

        if (!dsp.isStateFinite())
            dsp.clearState();
    }
}

// True when the sections have the band-pass form the design gives them (b1 = 0, b2 = -b0),
// which the filter pass relies on.
inline bool hasBandPassForm(const CDSP& dsp) noexcept
{
    bool form = true;
    for (int b = 0; b < CDSP::numBands; ++b)
        form = form && dsp.b1[b] == 0.0 && dsp.b2[b] == -dsp.b0[b];
    return form;
}

// Filters and envelope followers over one chunk, a frame at a time. Works on copies of the
// engine's memories; commit() writes them back only if every value stayed in the safe range.
//
// With b1 = 0 and b2 = -b0, (b0 · x + b1 · x1) + b2 · x2 is b0 · x - b0 · x2 to the bit
// (b1 · x1 is a zero and x1 is finite, and the negation is exact). The chain from one output
// to the next is a multiplication, two subtractions and the division; everything else is kept
// off it. Only a1 · y1 is carried from frame to frame, and from the unflushed output, with the
// flush applied after the multiplication, so the flush's compare runs beside it. Where it
// flushes, that product is +0 where a1 · 0 may be -0; a zero's sign cannot reach a flushed
// output. a2 · y2 comes from the stored outputs.
class FilterRun
{
public:
    FilterRun(const CDSP& dsp, const SmoothingCoefficients& k, Chunk& chunk) noexcept
        : c(chunk), fast(splat(k.envelopeFast)),
          slow(splat(k.envelopeSlow)), envelope{dsp.envelopeLeft, dsp.envelopeRight}
    {
        c.input[0] = Pair{dsp.x2[0][0], dsp.x2[0][1]};
        c.input[1] = Pair{dsp.x1[0][0], dsp.x1[0][1]};
        for (int b = 0; b < 3; ++b)
        {
            a0[b] = splat(dsp.a0[b]);
            a1[b] = splat(dsp.a1[b]);
            a2[b] = splat(dsp.a2[b]);
            b0[b] = splat(dsp.b0[b]);
            c.band[b][0] = Pair{dsp.y2[b][0], dsp.y2[b][1]};
            c.band[b][1] = Pair{dsp.y1[b][0], dsp.y1[b][1]};
            p1[b] = a1[b] * c.band[b][1];
        }
    }

    void frame(int i, double inLeft, double inRight) noexcept
    {
        const Pair x = flushed(Pair{inLeft, inRight});
        c.input[i + 2] = x;
        Pair size[3];
        for (int b = 0; b < 3; ++b)
        {
            const Pair raw = (((b0[b] * x - b0[b] * c.input[i]) - p1[b]) - a2[b] * c.band[b][i]) / a0[b];
            size[b] = magnitude(raw);
            const PairMask small = size[b] < splat(kFlushThreshold);
            c.band[b][i + 2] = cleared(small, raw);
            p1[b] = cleared(small, a1[b] * raw);
        }
        // Only to find out-of-range values: a sum stays below the limit only if every term does.
        total += (size[0] + size[1]) + size[2];

        // The left follower takes the fast coefficient when rising, the right one when falling.
        const Pair v = magnitude(c.band[0][i + 2]);
        const PairMask fastLanes =
            __builtin_shufflevector(envelope, v, 0, 3) < __builtin_shufflevector(envelope, v, 2, 1);
        envelope = v + select(fastLanes, fast, slow) * (envelope - v);

        // fmax's choice for two finite values; non-numbers never get past the safety check.
        const double e = (envelope[0] < envelope[1]) ? envelope[1] : envelope[0];
        const double bandMagnitude = v[0];
        c.target[i] = 0.0;
        c.loudFrame[loud] = i;
        c.loudEnvelope[loud] = e;
        c.loudMagnitude[loud] = bandMagnitude;
        loud += !((bandMagnitude > 0.0) & (bandMagnitude < e * kWellBelowKneeRatio));
    }

    // False, with the engine untouched, if a value got out of the safe range.
    bool commit(CDSP& dsp, int n) noexcept
    {
        c.loudCount = loud;
        const PairMask safe = (total < splat(kSafeMagnitude)) & (envelope < splat(kSafeMagnitude));
        if (!(safe[0] & safe[1]))
            return false;
        for (int b = 0; b < 3; ++b)
            for (int ch = 0; ch < 2; ++ch)
            {
                dsp.x1[b][ch] = c.input[n + 1][ch];
                dsp.x2[b][ch] = c.input[n][ch];
                dsp.y1[b][ch] = c.band[b][n + 1][ch];
                dsp.y2[b][ch] = c.band[b][n][ch];
            }
        dsp.envelopeLeft = envelope[0];
        dsp.envelopeRight = envelope[1];
        return true;
    }

private:
    Chunk& c;
    Pair a0[3], a1[3], a2[3], b0[3], p1[3];
    const Pair fast, slow;
    Pair envelope;
    Pair total{0.0, 0.0};
    int loud = 0;
};

// Levels in dB and the gain computer for the m-th frame near or above its envelope.
inline void detectLoudFrame(Chunk& c, int m) noexcept
{
    const double e = c.loudEnvelope[m];
    const double f = (e == 0.0) ? kFloorDb : decibels(e);
    // The band's level floors where DoProcess floors it: s1L = 0 or |s1L| < 1e-8.
    const double h = (c.loudMagnitude[m] < kFlushThreshold) ? kFloorDb : decibels(c.loudMagnitude[m]);
    c.target[c.loudFrame[m]] = gainComputerDbBranchless(h, f);
}

// Gain smoothing for frame i and the choice of its band gains: the set before it when the
// strength limit and AMOUNT are unchanged, else a new set whose exponents are computed here
// and whose exponentials are left for expandGains. The expressions are bandGains'.
inline double smoothGain(Chunk& c, int i, double smoothed, const SmoothingCoefficients& k, double amount,
                         GainKey& key) noexcept
{
    const double target = c.target[i];
    smoothed = target + ((target < smoothed) ? k.gainFast : k.gainSlow) * (smoothed - target);

    const double strength = -smoothed;
    const double m6 = (kStrengthLimitDb < strength) ? kStrengthLimitDb : strength;
    if (!(m6 == key.m6 && amount == key.amount))
    {
        key.m6 = m6;
        key.amount = amount;
        const int m = c.gainCount++;
        // The exponents' dB values; expandGains divides, away from the filters' divisions.
        c.exponents[m] = Pair{(m6 * amount) * kBoostPerStrength, (-m6) * amount};
        const double m15 = (kSideStrengthLimitDb < strength) ? kSideStrengthLimitDb : strength;
        c.sideIsBoost[m] = m15 == m6;
        if (m15 == kSideStrengthLimitDb && m15 != m6)
        {
            if (!(amount == key.sideAmount))
            {
                key.sideAmount = amount;
                key.sideAt15 = libraryExp((((m15 * amount) * kBoostPerStrength) / 20.0) * kLn10);
            }
            c.gains[m + 1].side = key.sideAt15;
        }
        else if (m15 != m6)
            c.gains[m + 1].side = libraryExp((((m15 * amount) * kBoostPerStrength) / 20.0) * kLn10);
    }
    c.gainSet[i] = c.gainCount;
    return smoothed;
}

// The exponentials of the m-th new gain set.
inline void expandGains(Chunk& c, int m) noexcept
{
    BandGains& g = c.gains[m + 1];
    // Both divisions as one two-lane division.
    const Pair exponents = (c.exponents[m] / splat(20.0)) * splat(kLn10);
    g.boost = libraryExp(exponents[0]);
    g.cut = libraryExp(exponents[1]);
    if (c.sideIsBoost[m])
        g.side = g.boost;
}

// The remix of frame i, as DoProcess writes it; the right side's M - S·gS is M + (-S)·gS.
template <typename Sample>
void remix(const Chunk& c, int i, Sample* outLeft, Sample* outRight, bool mono) noexcept
{
    const BandGains& g = c.gains[c.gainSet[i]];
    const Pair boost = c.band[1][i + 2], cut = c.band[2][i + 2];
    const Pair dry = (c.input[i + 2] - boost) - cut;
    const double mid = (boost[0] + boost[1]) * 0.5;
    const double side = (boost[0] - boost[1]) * 0.5;
    const Pair wet = ((splat(mid) + Pair{side, -side} * splat(g.side)) * splat(g.boost)) + cut * splat(g.cut);
    *outLeft = static_cast<Sample>(dry[0] + wet[0]);
    if (!mono)
        *outRight = static_cast<Sample>(wet[1] + dry[1]);
}
} // namespace block

// Processes frames [0, numFrames) in place, exactly as one DoProcess call per frame would:
// each input flushed below 1e-8 first, AMOUNT taken from amountAt(j) for frame j, and the
// memories and detector cleared after any frame that leaves them non-finite, so one bad
// sample cannot latch the output. With mono the right output is never written. Float
// samples are widened as they are read and rounded as they are written, as a copy through
// a double buffer would.
//
// Three chunks are in flight, each stage paired with independent work in one loop: the
// filters of a new chunk (a chain through the division) beside the gain smoothing of the
// chunk before (a chain of its own) and the remix of the one before that; then the new
// chunk's logarithms beside the exponentials of the chunk before, all calls into the
// maths library. In the second loop step i needs only results of steps up to i, because
// the m-th logarithm or exponential belongs to frame m or a later one.
template <typename Sample, typename AmountAt>
void processFrames(CDSP& dsp, const SmoothingCoefficients& k, Sample* left, const Sample* rightIn,
                   Sample* rightOut, int numFrames, bool mono, AmountAt&& amountAt) noexcept
{
    using namespace block;
    Chunk slots[3];
    GainKey key;
    Chunk* detected = nullptr; // filtered, levels known: waiting for its gains to be chosen
    Chunk* chosen = nullptr;   // gains chosen and computed: waiting for the remix
    double smoothed = dsp.smoothedGainDb;

    auto remixAll = [&](Chunk& c)
    {
        for (int i = 0; i < c.size; ++i)
            remix(c, i, left + c.first + i, rightOut + c.first + i, mono);
    };
    auto startChoosing = [&](Chunk& c)
    {
        c.gains[0] = key.gains;
        c.gainCount = 0;
    };
    auto finishChoosing = [&](Chunk& c)
    {
        for (int m = 0; m < c.gainCount; ++m)
            expandGains(c, m);
        key.gains = c.gains[c.gainCount];
    };
    // Completes the chunks in flight, oldest first.
    auto drain = [&]
    {
        if (chosen != nullptr)
            remixAll(*chosen);
        chosen = nullptr;
        if (detected != nullptr)
        {
            Chunk& c = *detected;
            startChoosing(c);
            for (int i = 0; i < c.size; ++i)
                smoothed = smoothGain(c, i, smoothed, k, amountAt(c.first + i), key);
            dsp.smoothedGainDb = smoothed;
            finishChoosing(c);
            remixAll(c);
        }
        detected = nullptr;
    };

    for (int first = 0; first < numFrames; first += kChunk)
    {
        const int n = std::min(kChunk, numFrames - first);
        if (!stateIsSafe(dsp) || !hasBandPassForm(dsp))
        {
            drain();
            framesOneByOne(dsp, k, left, rightIn, rightOut, first, first + n, mono, amountAt);
            smoothed = dsp.smoothedGainDb;
            continue;
        }

        Chunk* freeSlot = slots;
        while (freeSlot == detected || freeSlot == chosen)
            ++freeSlot;
        Chunk& c = *freeSlot;
        c.first = first;
        c.size = n;
        FilterRun filters(dsp, k, c);
        Chunk* const choosing = detected;
        if (choosing != nullptr)
            startChoosing(*choosing);
        const int choosingSize = choosing != nullptr ? choosing->size : 0;
        const int remixSize = chosen != nullptr ? chosen->size : 0;
        for (int i = 0; i < std::max({n, choosingSize, remixSize}); ++i)
        {
            if (i < n)
                filters.frame(i, left[first + i], rightIn[first + i]);
            if (i < choosingSize)
                smoothed = smoothGain(*choosing, i, smoothed, k, amountAt(choosing->first + i), key);
            if (i < remixSize)
                remix(*chosen, i, left + chosen->first + i, rightOut + chosen->first + i, mono);
        }
        dsp.smoothedGainDb = smoothed;
        chosen = nullptr;

        if (!filters.commit(dsp, n))
        {
            if (choosing != nullptr)
            {
                finishChoosing(*choosing);
                remixAll(*choosing);
            }
            detected = nullptr;
            framesOneByOne(dsp, k, left, rightIn, rightOut, first, first + n, mono, amountAt);
            smoothed = dsp.smoothedGainDb;
            continue;
        }

        const int expansions = choosing != nullptr ? choosing->gainCount : 0;
        for (int i = 0; i < std::max(c.loudCount, expansions); ++i)
        {
            if (i < c.loudCount)
                detectLoudFrame(c, i);
            if (i < expansions)
                expandGains(*choosing, i);
        }
        if (choosing != nullptr)
            key.gains = choosing->gains[choosing->gainCount];
        chosen = choosing;
        detected = &c;
    }
    drain();
}
} // namespace tarvell
