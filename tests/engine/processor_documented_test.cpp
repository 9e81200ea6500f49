// The shipped processor against the effect as documented, transcribed independently in
// documented_engine.h: a mirrored follower, swapped bands, the side gain on the wrong term
// or a swapped smoothing direction would all show here, whatever the shipped code does.

#include "documented_engine.h"
#include "processor/PluginProcessor.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kFrames = 12000;
constexpr int kBlock = 480;

// Different material left and right: noise bursts at different spacings and strengths,
// tones in the detection and boost bands, a quiet stretch (at `quiet` times full level) and
// a loud one.
juce::AudioBuffer<double> variedStereo(double fs, double quiet)
{
    juce::AudioBuffer<double> audio(2, kFrames);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int i = 0; i < kFrames; ++i)
    {
        const double t = i / fs;
        const double level = (i > kFrames / 2 && i < kFrames * 5 / 8) ? quiet : 1.0;
        const double burstL = std::exp(-std::fmod(t, 0.061) * 60.0) * noise(rng);
        const double burstR = std::exp(-std::fmod(t + 0.02, 0.037) * 90.0) * noise(rng);
        audio.setSample(0, i,
                        level * (0.7 * burstL + 0.2 * std::sin(2.0 * kPi * 1850.0 * t) +
                                 0.1 * std::sin(2.0 * kPi * 210.0 * t)));
        audio.setSample(1, i,
                        level * (0.4 * burstR + 0.25 * std::sin(2.0 * kPi * 5900.0 * t + 1.0) -
                                 0.15 * std::sin(2.0 * kPi * 1190.0 * t)));
    }
    return audio;
}

struct Case
{
    double rate;
    bool beat;
    float amount;
    double quiet = 0.01; // level of the quiet stretch
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.rate << " Hz, Beat Detect " << (c.beat ? "on" : "off") << ", AMOUNT " << c.amount
        << ", quiet stretch at " << c.quiet;
}

class AgainstTheDocumentedEffect : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P(AgainstTheDocumentedEffect, EveryFrameAgreesToTwelveDigits)
{
    const auto& c = GetParam();
    TarvellAudioProcessor p;
    p.setRateAndBufferSizeDetails(c.rate, kBlock);
    p.prepareToPlay(c.rate, kBlock);
    p.dbBeatParam->setValueNotifyingHost(c.beat ? 1.0f : 0.0f);
    p.dbMainParam->setValueNotifyingHost(p.dbMainParam->convertTo0to1(c.amount));
    // The engine reads the parameter's value widened to double, grid snapping included.
    const double amount = static_cast<double>(p.dbMainParam->get());
    ASSERT_NEAR(amount, c.amount, 1e-6);

    auto audio = variedStereo(c.rate, c.quiet);
    const juce::AudioBuffer<double> input(audio);
    juce::MidiBuffer midi;
    for (int start = 0; start < kFrames; start += kBlock)
    {
        juce::AudioBuffer<double> block(audio.getArrayOfWritePointers(), 2, start, kBlock);
        p.processBlock(block, midi);
    }

    tarvell::test::DocumentedEngine expected;
    int transientFrames = 0;
    double worst = 0.0;
    int worstFrame = -1;
    for (int i = 0; i < kFrames; ++i)
    {
        if (i % kBlock == 0)
            expected.design(c.rate, c.beat);
        const auto want = expected.process(input.getSample(0, i), input.getSample(1, i), c.rate, amount);
        const double got[2] = {audio.getSample(0, i), audio.getSample(1, i)};
        const double wanted[2] = {want.left, want.right};
        const double terms[2] = {want.leftTerms, want.rightTerms};
        for (int ch = 0; ch < 2; ++ch)
        {
            // Relative to the size of the terms summed: where they cancel, the output is small
            // and any other order of the same sum differs by more than the output's own rounding.
            const double scale = std::max({std::fabs(got[ch]), std::fabs(wanted[ch]), terms[ch]});
            const double relative = scale == 0.0 ? 0.0 : std::fabs(got[ch] - wanted[ch]) / scale;
            if (!(relative <= worst))
            {
                worst = relative;
                worstFrame = i;
            }
        }
        if (std::fabs(want.left - input.getSample(0, i)) > 1e-3)
            ++transientFrames;
    }
    EXPECT_LE(worst, 1e-12) << "worst at frame " << worstFrame;
    // The material must really make the effect work, or the comparison proves little.
    if (c.amount > 0.0f)
    {
        EXPECT_GT(transientFrames, kFrames / 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, AgainstTheDocumentedEffect,
                         ::testing::Values(Case{44100.0, false, 0.35f}, Case{44100.0, true, 1.0f},
                                           Case{48000.0, false, 1.0f}, Case{48000.0, true, 0.35f},
                                           Case{96000.0, false, 0.35f}, Case{96000.0, true, 1.0f},
                                           Case{48000.0, false, 0.0f}),
                         tarvell::test::CaseName{});

// Low rates, where a centre above 0.45 × the rate is held there (the 6000 Hz one below
// 13.33 kHz), and the highest rates hosts use.
INSTANTIATE_TEST_SUITE_P(LowAndHighRates, AgainstTheDocumentedEffect,
                         ::testing::Values(Case{8000.0, true, 1.0f}, Case{8000.0, false, 0.35f},
                                           Case{11025.0, true, 0.35f}, Case{12000.0, true, 1.0f},
                                           Case{16000.0, true, 1.0f}, Case{22050.0, false, 1.0f},
                                           Case{32000.0, true, 0.35f}, Case{176400.0, false, 1.0f},
                                           Case{192000.0, true, 0.35f}, Case{352800.0, true, 1.0f},
                                           Case{384000.0, false, 0.35f}),
                         tarvell::test::CaseName{});

// A quiet stretch at 4e-8 of full scale, whose samples and band outputs lie mostly between
// 1e-8 and 1e-7: the flush below 1e-8 must leave them alone, with the effect at work or not.
INSTANTIATE_TEST_SUITE_P(JustAboveTheFlushLevel, AgainstTheDocumentedEffect,
                         ::testing::Values(Case{48000.0, false, 1.0f, 4e-8}, Case{44100.0, true, 0.0f, 4e-8}),
                         tarvell::test::CaseName{});
