/*
 * Checks the engine's pieces one at a time: the filter designer's three bandpass sections against
 * hand-derived ω and α at many rates, the smoothing constants, the gain computer's knee, the band
 * gain ceilings, and then per-sample CDSP::DoProcess on silence, drum material, mono, aliased
 * outputs, flushing, reset and non-finite input. Most engine tests build a value-initialized CDSP
 * through designedEngine, feed it frame by frame and read its public coefficient and state arrays
 * directly. Each array is indexed by band first, where the row names give 0 as detection, 1 as
 * boost and 2 as cut.
 */
#include "processor/dsp_engine.h"
#include "processor/filter_design.h"
#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using tarvell::CDSP;

namespace
{
constexpr double kPi = 3.14159265358979323846;

CDSP designedEngine(double fs, bool beat)
{
    // Value-initialized, so every filter memory and detector field is zero before designFilters
    // writes the coefficients.
    CDSP dsp{};
    tarvell::designFilters(dsp, fs, beat);
    return dsp;
}

// Recovers ω and α from a designed band: a1 = -2 cos ω, a0 = 1 + α.
double omegaOf(const CDSP& d, int band)
{
    // Inverts a1 = -2 cos ω; acos returns a value in [0, π], which covers every ω here because
    // centres are held below 0.45 × fs.
    return std::acos(d.a1[band] / -2.0);
}
double alphaOf(const CDSP& d, int band)
{
    // b0 is read as α because the table test checks a0 = 1 + b0, a2 = 1 − b0, b2 = -b0 and b1 = 0,
    // the bandpass form whose peak gain is one.
    return d.b0[band];
}
} // namespace

TEST(FilterDesign, MatchesDocumentedValuesAt48k)
{
    struct Row
    {
        const char* name;
        bool beat;
        int band;
        double omega;
        double alpha;
    };
    // Beat Detect only moves the detection centre: at 48 kHz ω goes from π/12 (2000 Hz) to π/4
    // (6000 Hz), and α grows with ω for the same 0.3-octave width.
    const Row rows[] = {
        {"detect, beat off", false, 0, kPi / 12.0, 0.027270032},
        {"detect, beat on", true, 0, kPi / 4.0, 0.081841109},
        {"boost", false, 1, 0.24190263, 0.18170505},
        {"cut", false, 2, 0.15537794, 0.016184325},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        const CDSP d = designedEngine(48000.0, r.beat);
        // The documented values are rounded to 8 significant digits.
        EXPECT_NEAR(omegaOf(d, r.band), r.omega, 5e-9);
        EXPECT_NEAR(alphaOf(d, r.band), r.alpha, 5e-9);
        // Exact equality rather than a tolerance: b2 must be the exact negation of b0, and a0 and
        // a2 the doubles 1 + b0 and 1 − b0 as computed.
        EXPECT_EQ(d.b1[r.band], 0.0);
        EXPECT_EQ(d.b2[r.band], -d.b0[r.band]);
        EXPECT_EQ(d.a0[r.band], 1.0 + d.b0[r.band]);
        EXPECT_EQ(d.a2[r.band], 1.0 - d.b0[r.band]);
    }
}

TEST(FilterDesign, BeatDetectMovesOnlyTheDetectionBand)
{
    const CDSP off = designedEngine(44100.0, false);
    const CDSP on = designedEngine(44100.0, true);
    EXPECT_NE(off.a1[0], on.a1[0]);
    // Only band 0 may move; bands 1 and 2 must come out bit-identical whichever way the switch is
    // set.
    for (int band : {1, 2})
    {
        EXPECT_EQ(off.a0[band], on.a0[band]);
        EXPECT_EQ(off.a1[band], on.a1[band]);
        EXPECT_EQ(off.b0[band], on.b0[band]);
    }
}

TEST(FilterDesign, UnityGainAtEachCentre)
{
    // A sine at the centre of a section comes out at the same amplitude.
    const double fs = 48000.0;
    const double centres[] = {2000.0, 1848.0, 1187.0};
    for (int band = 0; band < 3; ++band)
    {
        const CDSP d = designedEngine(fs, false);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, peak = 0;
        for (int n = 0; n < 48000; ++n)
        {
            const double x = std::sin(2.0 * kPi * centres[band] * n / fs);
            const double y =
                (d.b0[band] * x + d.b1[band] * x1 + d.b2[band] * x2 - d.a1[band] * y1 - d.a2[band] * y2) /
                d.a0[band];
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            // Only the second half second is measured, after the section's start-up transient has
            // decayed; the 2e-3 tolerance allows for samples that miss the exact crest.
            if (n > 24000)
                peak = std::max(peak, std::fabs(y));
        }
        EXPECT_NEAR(peak, 1.0, 2e-3) << "band " << band;
    }
}

TEST(FilterDesign, CentresFollowTheTableUpToPointFourFiveOfTheRate)
{
    // Worked out by hand from the band table: a centre above 0.45 × fs is taken as 0.45 × fs,
    // so ω = 2π · min(centre, 0.45 · fs) / fs stays short of π, and α = sin ω · sinh(ω · c / sin ω)
    // with c = ln 2 / 2 × the width in octaves. Below 13.33 kHz the 6000 Hz centre is clamped,
    // below 4.44 kHz all of them would be; from there up ω is the table's.
    struct Band
    {
        double centreOff, centreOn, octaves;
    };
    const Band bands[3] = {{2000.0, 6000.0, 0.3}, {1848.0, 1848.0, 2.0}, {1187.0, 1187.0, 0.3}};
    // At 8000 Hz with beat on, the 6000 Hz centre is held at 3600 Hz, giving ω = 0.9π; at 13000 Hz
    // it is held at 5850 Hz; from 16000 Hz up it is used unchanged.
    for (double fs : {8000.0, 11025.0, 12000.0, 13000.0, 16000.0, 22050.0, 32000.0, 44100.0, 176400.0,
                      192000.0, 352800.0, 384000.0})
        for (bool beat : {false, true})
        {
            const CDSP d = designedEngine(fs, beat);
            for (int band = 0; band < 3; ++band)
            {
                const double centre = beat ? bands[band].centreOn : bands[band].centreOff;
                const double w = 2.0 * kPi * std::min(centre, 0.45 * fs) / fs;
                const double c = std::log(2.0) / 2.0 * bands[band].octaves;
                const double alpha = std::sin(w) * std::sinh(w * c / std::sin(w));
                SCOPED_TRACE(testing::Message() << fs << " Hz, beat " << beat << ", band " << band);
                EXPECT_NEAR(omegaOf(d, band), w, 1e-12);
                EXPECT_NEAR(alphaOf(d, band), alpha, 1e-12);
                // a0 = 1 + α and α is positive for 0 < ω < π, so a0 above one shows the clamp kept
                // sin ω positive.
                EXPECT_GT(d.a0[band], 1.0);
            }
        }
}

TEST(Smoothing, CoefficientsAt48k)
{
    const auto k = tarvell::SmoothingCoefficients::forSampleRate(48000.0);
    // With T = 15 ms the fast envelope coefficient raised to 720 samples leaves 0.01, so
    // envelopeFast = 0.01^(1/720) at this rate.
    EXPECT_NEAR(k.envelopeFast, 0.9936243, 5e-8);
    EXPECT_NEAR(k.envelopeSlow, 0.9999360, 5e-8);
    EXPECT_NEAR(k.gainFast, 0.0000681, 5e-8);
    EXPECT_NEAR(k.gainSlow, 0.9995204, 5e-8);
    // 1 % of the distance is left after T.
    EXPECT_NEAR(std::pow(k.envelopeFast, 0.015 * 48000.0), 0.01, 1e-12);
}

TEST(GainComputer, KneeTable)
{
    struct Row
    {
        const char* name;
        double h, f, expected;
    };
    const double f = -20.0;
    // The rows put the knee's half-width at 11.66 dB around the envelope. Below it the gain is
    // exactly 0 dB, inside it a curve reads -2.912085 dB at the centre, and above it the gain is
    // -0.999 dB per dB of excess. Equal levels give the same centre value at -160 dB as at -20 dB.
    const Row rows[] = {
        {"far below the envelope", f - 30.0, f, 0.0},
        {"lower knee edge", f - 11.66, f, 0.0},
        {"on the envelope", f, f, -2.912085},
        {"upper knee edge, knee branch", f + 11.66, f, -11.64834},
        {"just above the knee", f + 11.67, f, -0.999 * 11.67},
        {"far above", f + 40.0, f, -0.999 * 40.0},
        {"silence against silence", -160.0, -160.0, -2.912085},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(tarvell::gainComputerDb(r.h, r.f), r.expected, 1e-5) << r.name;

    // The two branches meet at the upper edge.
    const double atEdge = tarvell::gainComputerDb(f + 11.66, f);
    // nextafter steps one double past the edge into the linear branch, so a jump between the two
    // branches would show here.
    const double justAbove = tarvell::gainComputerDb(std::nextafter(f + 11.66, 1e9), f);
    EXPECT_NEAR(atEdge, justAbove, 1e-6);
}

TEST(BandGains, CeilingsAndZeroAmount)
{
    struct Row
    {
        double strength, amount, sideDb, boostDb, cutDb;
    };
    // Read in dB: each unit of strength adds 1.2 dB of boost and 1.0 dB of cut, up to ceilings of
    // 7.2 dB and -6 dB. The side gain follows 1.2 dB per unit up to 1.8 dB. Amount scales all
    // three, so strength 10 at amount 0.5 halves each ceiling.
    const Row rows[] = {
        {0.0, 1.0, 0.0, 0.0, 0.0},   {1.0, 1.0, 1.2, 1.2, -1.0},  {3.0, 1.0, 1.8, 3.6, -3.0},
        {10.0, 1.0, 1.8, 7.2, -6.0}, {10.0, 0.5, 0.9, 3.6, -3.0}, {40.0, 1.0, 1.8, 7.2, -6.0},
    };
    for (const auto& r : rows)
    {
        const auto g = tarvell::bandGains(r.strength, r.amount);
        EXPECT_NEAR(20.0 * std::log10(g.side), r.sideDb, 1e-9) << r.strength << " " << r.amount;
        EXPECT_NEAR(20.0 * std::log10(g.boost), r.boostDb, 1e-9);
        EXPECT_NEAR(20.0 * std::log10(g.cut), r.cutDb, 1e-9);
    }
    for (double strength : {0.0, 3.0, 100.0})
    {
        // With zero amount all three gains must be exactly 1.0 for any strength, even 100, so no
        // residual gain is left.
        const auto g = tarvell::bandGains(strength, 0.0);
        EXPECT_EQ(g.side, 1.0);
        EXPECT_EQ(g.boost, 1.0);
        EXPECT_EQ(g.cut, 1.0);
    }
}

namespace
{
struct Frame
{
    double left, right;
};

// Left and right come from different seeds and the right is scaled by 0.8, so the two channels
// differ.
std::vector<Frame> drumSignal(int frames, double fs, unsigned seed)
{
    const auto left = tarvell::test::drumLoop(frames, fs, seed);
    const auto right = tarvell::test::drumLoop(frames, fs, seed + 1000);
    // Relies on drumLoop returning at least frames samples for each channel.
    std::vector<Frame> out(static_cast<size_t>(frames));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = {left[i], 0.8 * right[i]};
    return out;
}
} // namespace

TEST(Engine, SilenceAfterResetIsExactlySilentAndSettlesTheDetector)
{
    CDSP d = designedEngine(48000.0, false);
    for (int n = 0; n < 48000; ++n)
    {
        // Outputs start at 1.0, so the assertions prove DoProcess wrote an exact 0.0 rather than
        // leaving the locations alone.
        double l = 1.0, r = 1.0;
        d.DoProcess(0.0, 0.0, &l, &r, 48000.0, 1.0, false);
        ASSERT_EQ(l, 0.0);
        ASSERT_EQ(r, 0.0);
    }
    // One second of silence settles the detector on the knee's value for equal levels, the same
    // -2.912085 dB as the "silence against silence" row.
    EXPECT_NEAR(d.smoothedGainDb, -2.912085, 1e-6);
}

TEST(Engine, ZeroAmountPassesInputUpToRounding)
{
    CDSP d = designedEngine(48000.0, false);
    // Drum material at zero amount must come through within 1e-14 on both channels, so only
    // rounding is left.
    for (const auto& f : drumSignal(24000, 48000.0, 1))
    {
        double l = 0, r = 0;
        d.DoProcess(f.left, f.right, &l, &r, 48000.0, 0.0, false);
        ASSERT_NEAR(l, f.left, 1e-14);
        ASSERT_NEAR(r, f.right, 1e-14);
    }
}

TEST(Engine, TransientsLiftTheBoostBand)
{
    // A click train: with full amount the output differs from the input during attacks
    // and the detector reports a strength above zero.
    CDSP d = designedEngine(48000.0, false);
    double maxStrength = 0.0, maxDiff = 0.0;
    for (const auto& f : drumSignal(48000, 48000.0, 2))
    {
        double l = 0, r = 0;
        d.DoProcess(f.left, f.right, &l, &r, 48000.0, 1.0, false);
        // Strength is read as the negated smoothed gain, so the test needs the detector to cut by
        // more than 6 dB during hits.
        maxStrength = std::max(maxStrength, -d.smoothedGainDb);
        maxDiff = std::max(maxDiff, std::fabs(l - f.left));
    }
    EXPECT_GT(maxStrength, 6.0);
    EXPECT_GT(maxDiff, 0.01);
}

TEST(Engine, MonoLeavesTheRightLocationAlone)
{
    CDSP mono = designedEngine(48000.0, false);
    CDSP stereo = designedEngine(48000.0, false);
    for (const auto& f : drumSignal(4800, 48000.0, 3))
    {
        // r starts at 123 as a sentinel that the mono call must leave in place, while the stereo
        // engine gets the same left sample on both sides.
        double l = 0, r = 123.0, sl = 0, sr = 0;
        mono.DoProcess(f.left, f.left, &l, &r, 48000.0, 0.8, true);
        stereo.DoProcess(f.left, f.left, &sl, &sr, 48000.0, 0.8, false);
        ASSERT_EQ(r, 123.0);
        ASSERT_EQ(l, sl);  // the filters of both channels still ran
        ASSERT_EQ(sl, sr); // equal inputs give equal outputs
    }
}

TEST(Engine, InPlaceProcessingMatchesSeparateBuffers)
{
    CDSP a = designedEngine(48000.0, true);
    CDSP b = designedEngine(48000.0, true);
    for (const auto& f : drumSignal(4800, 48000.0, 4))
    {
        double l = f.left, r = f.right, ol = 0, orr = 0;
        // l and r are passed by value and also as output addresses, so input and output are the
        // same variables; the result must match an engine writing elsewhere.
        a.DoProcess(l, r, &l, &r, 48000.0, 1.0, false);
        b.DoProcess(f.left, f.right, &ol, &orr, 48000.0, 1.0, false);
        ASSERT_EQ(l, ol);
        ASSERT_EQ(r, orr);
    }
}

TEST(Engine, BandOutputsBelowThresholdAreFlushed)
{
    // An identity section makes the band output equal its input.
    struct Row
    {
        double input;
        double stored;
    };
    // The flush level is 1e-8 in magnitude: ±0.9e-8 is stored as 0 while exactly ±1e-8 is kept,
    // which pins the comparison as strictly below.
    const Row rows[] = {{0.9e-8, 0.0}, {-0.9e-8, 0.0}, {1e-8, 1e-8}, {-1e-8, -1e-8}};
    for (const auto& r : rows)
    {
        // Only a0 and b0 are set to one, so each section gives y = x with every other coefficient
        // zero.
        CDSP d{};
        for (int b = 0; b < 3; ++b)
        {
            d.a0[b] = 1.0;
            d.b0[b] = 1.0;
        }
        double l = 0, rr = 0;
        d.DoProcess(r.input, r.input, &l, &rr, 48000.0, 0.0, false);
        // y1[band][channel]: band 0 on the left and band 2 on the right must both hold the flushed
        // or kept value.
        EXPECT_EQ(d.y1[0][0], r.stored) << r.input;
        EXPECT_EQ(d.y1[2][1], r.stored) << r.input;
    }
}

TEST(Engine, ResetAndClearState)
{
    CDSP d = designedEngine(48000.0, false);
    // A thousand frames first put non-zero values into memories and detector, so clearing has
    // something to clear.
    for (const auto& f : drumSignal(1000, 48000.0, 6))
    {
        double l, r;
        d.DoProcess(f.left, f.right, &l, &r, 48000.0, 1.0, false);
    }
    const double a1 = d.a1[0];
    // clearState zeroes memories, envelopes and the smoothed gain but keeps the designed
    // coefficients; reset further down also clears the coefficients.
    d.clearState();
    EXPECT_EQ(d.envelopeLeft, 0.0);
    EXPECT_EQ(d.smoothedGainDb, 0.0);
    EXPECT_EQ(d.y2[1][1], 0.0);
    EXPECT_EQ(d.a1[0], a1);
    EXPECT_TRUE(d.isStateFinite());

    d.reset();
    EXPECT_EQ(d.a0[2], 0.0);
}

TEST(Engine, NonFiniteInputIsDetected)
{
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
    {
        CDSP d = designedEngine(48000.0, false);
        double l, r;
        // A normal frame first, so the later false result can only come from the bad sample.
        d.DoProcess(0.5, 0.5, &l, &r, 48000.0, 1.0, false);
        EXPECT_TRUE(d.isStateFinite());
        // Only the left input is bad; NaN and both infinities must each leave some state
        // non-finite.
        d.DoProcess(bad, 0.5, &l, &r, 48000.0, 1.0, false);
        EXPECT_FALSE(d.isStateFinite()) << bad;
    }
}

TEST(GainComputer, LevelsWellBelowTheEnvelopeGiveExactlyZero)
{
    // The engine skips the logarithms below this ratio; the knee must agree exactly.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> exponent(-8.0, 2.0);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    // Envelopes span 1e-8 to 1e2 linear. Each level is a random fraction of envelope times the
    // ratio, floored at 1e-8, and a draw whose floor lifts it to the ratio or above is skipped, so
    // every tested pair lies strictly below it.
    for (int i = 0; i < 200000; ++i)
    {
        const double e = std::pow(10.0, exponent(rng));
        const double s = std::max(1e-8, e * tarvell::kWellBelowKneeRatio * fraction(rng));
        if (s >= e * tarvell::kWellBelowKneeRatio)
            continue;
        const double d = tarvell::gainComputerDb(20.0 * std::log10(s), 20.0 * std::log10(e));
        ASSERT_EQ(d, 0.0) << s << " " << e;
    }
}

TEST(Levels, DecibelsAgreeWithTwentyLog10UpToRounding)
{
    // The tolerance is relative but never below 1e-12; at 1e-8, where 20 log10 gives -160 dB, it
    // allows 1.6e-10.
    for (double x : {1e-8, 3.3e-5, 0.01, 0.5, 1.0, 2.0, 1234.5})
        EXPECT_NEAR(tarvell::decibels(x), 20.0 * std::log10(x),
                    1e-12 * std::max(1.0, std::fabs(20.0 * std::log10(x))))
            << x;
}

TEST(Levels, DecibelsPerNeperIsTwentyOverLnTenCorrectlyRounded)
{
    // 20 / ln 10 = 8.68588963806503655302257837833... (to 30 digits). The constant must be the
    // double nearest to it: closer than either neighbour.
    const long double exact = 8.68588963806503655302257837833L;
    const double c = tarvell::kDecibelsPerNeper;
    const long double error = std::fabs(static_cast<long double>(c) - exact);
    EXPECT_LT(error, std::fabs(static_cast<long double>(std::nextafter(c, 0.0)) - exact));
    EXPECT_LT(error, std::fabs(static_cast<long double>(std::nextafter(c, 100.0)) - exact));
}
