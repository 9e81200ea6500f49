/*
 * Drives TarvellAudioProcessor through its host interface: fixed answers, parameters and their
 * snapping, accepted bus layouts, then blocks of drum material whose every output sample must
 * equal, bit for bit, a reference engine run frame by frame under the same flushing and mono
 * rules. ExpectedEngine redesigns its filters per block and also records how far the reference
 * strays from the documented effect. The last tests feed low rates and full-scale or non-finite
 * input and require finite output.
 */
#include "documented_engine.h"
#include "processor/PluginProcessor.h"
#include "processor/dsp_engine.h"
#include "reference_engine.h"
#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
constexpr double kPi = 3.14159265358979323846;

using Layout = juce::AudioProcessor::BusesLayout;

// Builds a layout with exactly one input and one output bus; the layout test also tries one with
// no input bus.
Layout makeLayout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    Layout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

// The shared drum loop in every channel, each channel its own noise.
template <typename T> void fillDrums(juce::AudioBuffer<T>& buffer, double fs, unsigned seed, int offset = 0)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // Seeds are seed × 2 + channel, so the channels of one buffer differ and two-channel
        // buffers from different seeds do not share a seed; the multi-block tests pass the block's
        // start frame as offset.
        const auto drums = tarvell::test::drumLoop(buffer.getNumSamples(), fs,
                                                   seed * 2 + static_cast<unsigned>(ch), false, offset);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, static_cast<T>(drums[static_cast<size_t>(i)]));
    }
}

bool engineIsZero(const tarvell::CDSP& d)
{
    const tarvell::CDSP zero{};
    // Compares every byte of the engine, coefficients included, with a value-initialized one, so
    // any leftover coefficient or memory counts as non-zero.
    return std::memcmp(&d, &zero, sizeof d) == 0;
}

struct Processor : ::testing::Test
{
    TarvellAudioProcessor p;
    juce::MidiBuffer midi;

    void prepare(double fs, int block, const juce::AudioChannelSet& set = juce::AudioChannelSet::stereo())
    {
        // Layout first, then rate and block size, then prepareToPlay, the order every prepared
        // test here goes through.
        p.setBusesLayout(makeLayout(set, set));
        p.setRateAndBufferSizeDetails(fs, block);
        p.prepareToPlay(fs, block);
    }

    void setPower(bool on) { p.dbEnableParam->setValueNotifyingHost(on ? 1.0f : 0.0f); }
    void setBeat(bool on) { p.dbBeatParam->setValueNotifyingHost(on ? 1.0f : 0.0f); }
    // Takes the plain amount and converts it to the normalized range before sending it as a host
    // would.
    void setAmount(float v) { p.dbMainParam->setValueNotifyingHost(p.dbMainParam->convertTo0to1(v)); }
};
} // namespace

TEST_F(Processor, FreshInstanceAnswers)
{
    EXPECT_EQ(p.getName(), "Tarvell");
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 3);
    // The order is fixed as enable, beat, amount, and the processor's parameter pointers must be
    // those same objects.
    const char* ids[] = {"dbEnable", "dbBeat", "dbMain"};
    const char* names[] = {"Enable", "Beat", "Amount"};
    for (int i = 0; i < 3; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), ids[i]);
        EXPECT_EQ(ranged->getVersionHint(), 0);
        EXPECT_EQ(params[i]->getName(100), names[i]);
        EXPECT_TRUE(params[i]->isAutomatable());
        EXPECT_EQ(params[i]->getLabel(), "");
    }
    EXPECT_EQ(params[0], p.dbEnableParam);
    EXPECT_EQ(params[1], p.dbBeatParam);
    EXPECT_EQ(params[2], p.dbMainParam);
    // Defaults: power on, Beat Detect off, amount 0.7.
    EXPECT_TRUE(p.dbEnableParam->get());
    EXPECT_FALSE(p.dbBeatParam->get());
    EXPECT_FLOAT_EQ(p.dbMainParam->get(), 0.7f);
    EXPECT_FLOAT_EQ(static_cast<juce::AudioProcessorParameter*>(p.dbMainParam)->getDefaultValue(), 0.7f);

    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_TRUE(p.hasEditor());
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());
    EXPECT_EQ(p.getBypassParameter(), nullptr);
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
}

TEST_F(Processor, ProgramCallsChangeNothing)
{
    // Program 5 does not exist and renaming changes nothing; every index, even -1 or 100, reports
    // an empty name.
    p.setCurrentProgram(5);
    p.changeProgramName(0, "Loud");
    EXPECT_EQ(p.getCurrentProgram(), 0);
    for (int i : {-1, 0, 3, 100})
        EXPECT_EQ(p.getProgramName(i), "") << i;
}

TEST_F(Processor, LayoutTable)
{
    using S = juce::AudioChannelSet;
    struct Row
    {
        const char* name;
        S in, out;
        bool accepted;
    };
    // Only matching mono or stereo on both sides is accepted; mismatched, disabled and
    // multichannel sets are refused.
    const Row rows[] = {
        {"stereo/stereo", S::stereo(), S::stereo(), true},
        {"mono/mono", S::mono(), S::mono(), true},
        {"mono/stereo", S::mono(), S::stereo(), false},
        {"stereo/mono", S::stereo(), S::mono(), false},
        {"disabled/stereo", S::disabled(), S::stereo(), false},
        {"stereo/disabled", S::stereo(), S::disabled(), false},
        {"5.1/5.1", S::create5point1(), S::create5point1(), false},
        {"LCR/LCR", S::createLCR(), S::createLCR(), false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(p.isBusesLayoutSupported(makeLayout(r.in, r.out)), r.accepted) << r.name;

    Layout noInput;
    noInput.outputBuses.add(S::stereo());
    EXPECT_FALSE(p.isBusesLayoutSupported(noInput));
}

TEST_F(Processor, AmountSnapsToTheFineGridButShowsTwoDecimals)
{
    struct Row
    {
        float hostValue;
        float stored;
        const char* text;
    };
    // The stored value snaps to a 0.001 grid, so 0.7006 becomes 0.701 and 0.9996 becomes 1.0,
    // while the text rounds to two decimals and shows 0.701 as "0.70".
    const Row rows[] = {
        {0.7004f, 0.700f, "0.70"}, {0.7006f, 0.701f, "0.70"}, {0.12345f, 0.123f, "0.12"},
        {0.0f, 0.0f, "0.00"},      {1.0f, 1.0f, "1.00"},      {0.9996f, 1.0f, "1.00"},
    };
    for (const auto& r : rows)
    {
        p.dbMainParam->setValueNotifyingHost(r.hostValue);
        EXPECT_NEAR(p.dbMainParam->get(), r.stored, 1e-6f) << r.hostValue;
        EXPECT_EQ(p.dbMainParam->getCurrentValueAsText(), r.text) << r.hostValue;
    }
}

TEST_F(Processor, SwitchThresholds)
{
    for (auto* sw : {p.dbEnableParam, p.dbBeatParam})
    {
        // A switch reads on from normalized 0.5 upward; 0.49 is still off.
        sw->setValueNotifyingHost(0.49f);
        EXPECT_FALSE(sw->get());
        sw->setValueNotifyingHost(0.5f);
        EXPECT_TRUE(sw->get());
        EXPECT_EQ(sw->getCurrentValueAsText(),
                  static_cast<juce::AudioProcessorParameter*>(sw)->getText(1.0f, 100));
    }
}

TEST_F(Processor, PrepareClearsTheEngineAndKeepsParameters)
{
    prepare(48000.0, 256);
    setAmount(0.3f);
    juce::AudioBuffer<float> b(2, 256);
    fillDrums(b, 48000.0, 1);
    p.processBlock(b, midi);
    // One processed block leaves the engine non-zero before the prepares.
    EXPECT_FALSE(engineIsZero(*p.dsp));

    // Preparing twice in a row must still end with an all-zero engine, while the amount set
    // earlier survives.
    p.prepareToPlay(48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    EXPECT_TRUE(engineIsZero(*p.dsp));
    EXPECT_NEAR(p.dbMainParam->get(), 0.3f, 1e-6f);
    EXPECT_TRUE(p.dbEnableParam->get());
}

TEST_F(Processor, PowerOffIsBitExactInBothPrecisionsAndFreezesTheEngine)
{
    prepare(44100.0, 512);
    juce::AudioBuffer<float> warm(2, 512);
    fillDrums(warm, 44100.0, 2);
    p.processBlock(warm, midi); // leaves memories and detector non-zero
    setPower(false);

    // Snapshot taken with power off; further blocks must not touch filter memories, envelope or
    // detector.
    const tarvell::CDSP before = *p.dsp;

    juce::AudioBuffer<float> f(2, 512);
    fillDrums(f, 44100.0, 3);
    f.setSample(0, 5, 1e-30f); // tiny values too
    tarvell::test::writeSubnormals(f, 100);
    f.setSample(1, 7, std::numeric_limits<float>::signaling_NaN()); // a round trip would quieten it
    juce::AudioBuffer<float> fCopy(f);
    juce::AudioBuffer<double> d(2, 512);
    fillDrums(d, 44100.0, 4);
    tarvell::test::writeSubnormals(d, 200);
    d.setSample(1, 7, std::numeric_limits<double>::signaling_NaN());
    juce::AudioBuffer<double> dCopy(d);

    // Twenty alternating float and double blocks; memcmp compares bits, so NaN payloads and
    // subnormals must come back untouched.
    for (int i = 0; i < 20; ++i)
    {
        p.processBlock(f, midi);
        p.processBlock(d, midi);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(std::memcmp(f.getReadPointer(ch), fCopy.getReadPointer(ch), 512 * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(d.getReadPointer(ch), dCopy.getReadPointer(ch), 512 * sizeof(double)), 0);
    }
    EXPECT_EQ(std::memcmp(p.dsp->x1, before.x1, sizeof before.x1), 0);
    EXPECT_EQ(p.dsp->smoothedGainDb, before.smoothedGainDb);
    EXPECT_EQ(p.dsp->envelopeLeft, before.envelopeLeft);
}

TEST_F(Processor, ZeroAmountPassesAudioAndFlushesTinyInput)
{
    prepare(48000.0, 512);
    setAmount(0.0f);
    juce::AudioBuffer<float> b(2, 512);
    fillDrums(b, 48000.0, 5);
    b.setSample(0, 10, 5e-9f);
    b.setSample(1, 11, -9.9e-9f);
    juce::AudioBuffer<float> in(b);
    p.processBlock(b, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
        {
            const float x = in.getSample(ch, i);
            // Samples under 1e-8 in magnitude, such as 5e-9 and -9.9e-9, must come out exactly 0;
            // louder ones within float rounding.
            if (std::fabs(x) < 1e-8f)
                ASSERT_EQ(b.getSample(ch, i), 0.0f);
            else
                ASSERT_NEAR(b.getSample(ch, i), x, 1e-6f);
        }
}

TEST_F(Processor, ConstantTinyInputGivesSilence)
{
    prepare(48000.0, 480);
    setAmount(1.0f);
    juce::AudioBuffer<float> b(2, 480);
    for (int block = 0; block < 10; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(b.getWritePointer(ch), 1e-9f, 480);
        p.processBlock(b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                ASSERT_EQ(b.getSample(ch, i), 0.0f);
    }
}

// What the block loop should give, from two engines apart from the shipped one: the
// per-frame reference (reference_engine.h: the same arithmetic in the same order, so the
// shipped output must equal it to the bit) and the effect as documented (documented_engine.h:
// the reference must agree with it to twelve digits of the terms summed).
struct ExpectedEngine
{
    tarvell::reference::ReferenceCDSP dsp{};
    tarvell::test::DocumentedEngine documented;
    double fs;
    double worst = 0.0; // largest difference from the documented effect, relative to the terms

    explicit ExpectedEngine(double rate) : fs(rate) {}

    void block(juce::AudioBuffer<double>& b, bool beat, double amount, bool mono)
    {
        // Redesigning at the start of each block means a Beat Detect change applies from the next
        // block, while filter memories carry over between blocks.
        dsp.designFilters(fs, beat);
        documented.design(fs, beat);
        const auto k = tarvell::reference::ReferenceSmoothing::forSampleRate(fs);
        for (int j = 0; j < b.getNumSamples(); ++j)
        {
            const double inL = b.getSample(0, j);
            const double inR = mono ? inL : b.getSample(1, j);
            // Inputs are flushed before the reference engine, as the processor must do, while the
            // documented engine below gets the raw samples.
            const double xl = std::fabs(inL) < 1e-8 ? 0.0 : inL;
            const double xr = std::fabs(inR) < 1e-8 ? 0.0 : inR;
            double* l = b.getWritePointer(0) + j;
            // In mono both output pointers are the same channel-0 location, and only the left
            // result is compared.
            double* r = mono ? l : b.getWritePointer(1) + j;
            dsp.DoProcess(xl, xr, l, r, k, amount, mono);

            const auto want = documented.process(inL, inR, fs, amount);
            compare(*l, want.left, want.leftTerms);
            if (!mono)
                compare(*r, want.right, want.rightTerms);
        }
    }

private:
    void compare(double got, double wanted, double terms)
    {
        const double scale = std::max({std::fabs(got), std::fabs(wanted), terms});
        const double relative = scale == 0.0 ? 0.0 : std::fabs(got - wanted) / scale;
        // Written as !(relative <= worst) so a NaN difference also becomes the worst value and
        // fails the final check.
        if (!(relative <= worst))
            worst = relative;
    }
};

TEST_F(Processor, StereoFloatPathEqualsTheEngineRoundedToFloat)
{
    prepare(48000.0, 300);
    setAmount(0.9f);
    ExpectedEngine ref(48000.0);
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> f(2, 300);
        fillDrums(f, 48000.0, 7, block * 300);
        juce::AudioBuffer<double> d;
        // makeCopyOf widens the float input to double; the processor's float output must then
        // equal the double reference rounded to float, sample for sample.
        d.makeCopyOf(f);
        p.processBlock(f, midi);
        // The amount is read back from the parameter, so the reference uses the snapped value the
        // engine sees.
        ref.block(d, false, static_cast<double>(p.dbMainParam->get()), false);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ(f.getSample(ch, i), static_cast<float>(d.getSample(ch, i)))
                    << block << " " << ch << " " << i;
    }
    EXPECT_LE(ref.worst, 1e-12);
}

TEST_F(Processor, MonoFeedsTheSameSampleTwiceAndWritesOnlyChannelZero)
{
    prepare(48000.0, 256, juce::AudioChannelSet::mono());
    ASSERT_EQ(p.getTotalNumInputChannels(), 1);
    ExpectedEngine ref(48000.0);
    // Two channels although the layout is mono; the processor must leave channel 1 exactly as it
    // was.
    juce::AudioBuffer<float> f(2, 256); // a second channel the host did not ask for
    fillDrums(f, 48000.0, 8);
    juce::AudioBuffer<float> untouched(f);
    juce::AudioBuffer<double> d(1, 256);
    for (int i = 0; i < 256; ++i)
        d.setSample(0, i, f.getSample(0, i));

    p.processBlock(f, midi);
    // 0.7f widened to double matches the default amount the processor still holds.
    ref.block(d, false, static_cast<double>(0.7f), true);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(f.getSample(0, i), static_cast<float>(d.getSample(0, i)));
        ASSERT_EQ(f.getSample(1, i), untouched.getSample(1, i));
    }
    EXPECT_EQ(p.dsp->y1[0][0], p.dsp->y1[0][1]); // both channels' filters ran on the same input
    EXPECT_LE(ref.worst, 1e-12);
}

TEST_F(Processor, BeatDetectSwitchesFromTheNextBlockWithoutReset)
{
    prepare(48000.0, 128);
    ExpectedEngine ref(48000.0);
    for (int block = 0; block < 6; ++block)
    {
        // Beat Detect turns on before block 3 with no prepare in between, so filter memories carry
        // across the switch in both engines.
        const bool beat = block >= 3;
        setBeat(beat);
        juce::AudioBuffer<double> d(2, 128);
        fillDrums(d, 48000.0, 9, block * 128);
        juce::AudioBuffer<double> r(d);
        p.processBlock(d, midi);
        ref.block(r, beat, static_cast<double>(0.7f), false);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ(d.getSample(ch, i), r.getSample(ch, i)) << block;
    }
    EXPECT_LE(ref.worst, 1e-12);
    // 6000 Hz at 48 kHz: ω = π/4, so a1 = -2 cos ω = -√2.
    EXPECT_NEAR(p.dsp->a1[0], -std::sqrt(2.0), 1e-15);
}

TEST_F(Processor, AmountChangesTakeEffectFromTheNextFrame)
{
    prepare(48000.0, 64);
    ExpectedEngine ref(48000.0);
    juce::AudioBuffer<double> signal(2, 64);
    fillDrums(signal, 48000.0, 10);
    for (int j = 0; j < 64; ++j)
    {
        // j % 7 / 6 cycles through 0, 1/6, … 1, so the amount changes on every one-frame block.
        const float amount = static_cast<float>(j % 7) / 6.0f;
        setAmount(amount);
        const double stored = static_cast<double>(p.dbMainParam->get());
        juce::AudioBuffer<double> one(2, 1), refOne(2, 1);
        for (int ch = 0; ch < 2; ++ch)
        {
            one.setSample(ch, 0, signal.getSample(ch, j));
            refOne.setSample(ch, 0, signal.getSample(ch, j));
        }
        p.processBlock(one, midi);
        ref.block(refOne, false, stored, false);
        ASSERT_EQ(one.getSample(0, 0), refOne.getSample(0, 0)) << j;
        ASSERT_EQ(one.getSample(1, 0), refOne.getSample(1, 0)) << j;
    }
    EXPECT_LE(ref.worst, 1e-12);
}

TEST_F(Processor, ZeroLengthBlockRedesignsButDoesNotProcess)
{
    prepare(48000.0, 64);
    juce::AudioBuffer<float> empty(2, 0);
    // An empty block still runs the design, so a0 of band 0 exceeds 1, but memories and detector
    // keep the zeros left by prepare.
    p.processBlock(empty, midi);
    EXPECT_GT(p.dsp->a0[0], 1.0);
    EXPECT_EQ(p.dsp->x1[0][0], 0.0);
    EXPECT_EQ(p.dsp->smoothedGainDb, 0.0);

    juce::AudioBuffer<double> emptyD(2, 0);
    p.processBlock(emptyD, midi);
    EXPECT_EQ(p.dsp->smoothedGainDb, 0.0);
}

TEST_F(Processor, HostBlocksLongerThanAnnouncedGiveTheSameOutput)
{
    // Prepared for 4096 frames, while p is prepared for 100 and then handed 1000; both outputs
    // must match bit for bit.
    TarvellAudioProcessor big;
    big.setRateAndBufferSizeDetails(48000.0, 4096);
    big.prepareToPlay(48000.0, 4096);
    prepare(48000.0, 100);

    juce::AudioBuffer<float> a(2, 1000);
    fillDrums(a, 48000.0, 11);
    juce::AudioBuffer<float> b(a);
    p.processBlock(a, midi);
    big.processBlock(b, midi);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), 1000 * sizeof(float)), 0);
}

TEST_F(Processor, ClearedHostBufferStaysSilent)
{
    prepare(48000.0, 64);
    juce::AudioBuffer<float> b(2, 64);
    // clear() sets the buffer's cleared flag; the processor must still hand back zeros in every
    // sample.
    b.clear();
    ASSERT_TRUE(b.hasBeenCleared());
    p.processBlock(b, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(b.getSample(ch, i), 0.0f);
}

TEST(ProcessorFaults, LowSampleRatesStayFiniteAndBounded)
{
    for (double fs : {8000.0, 11025.0, 12000.0})
        for (bool beat : {false, true})
        {
            TarvellAudioProcessor p;
            p.setRateAndBufferSizeDetails(fs, 512);
            p.prepareToPlay(fs, 512);
            p.dbBeatParam->setValueNotifyingHost(beat ? 1.0f : 0.0f);
            p.dbMainParam->setValueNotifyingHost(1.0f);
            juce::MidiBuffer midi;
            float peak = 0.0f;
            std::mt19937 rng(12);
            for (int block = 0; block < 200; ++block)
            {
                juce::AudioBuffer<float> b(2, 512);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                    {
                        // Full-scale square near Nyquist alternating with full-scale noise.
                        const int n = block * 512 + i;
                        // Odd blocks hold a square that flips sign every two samples, even blocks
                        // full-scale random ±1 from rng.
                        const float v =
                            (block % 2) ? ((n / 2) % 2 ? 1.0f : -1.0f) : (rng() % 2 ? 1.0f : -1.0f);
                        b.setSample(ch, i, v);
                    }
                p.processBlock(b, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                    {
                        const float y = b.getSample(ch, i);
                        ASSERT_TRUE(std::isfinite(y)) << fs << " beat " << beat;
                        peak = std::max(peak, std::fabs(y));
                    }
            }
            // A peak under 8.0, about 18 dB over full scale, bounds what the sections can add at
            // these rates.
            EXPECT_LT(peak, 8.0f) << fs << " beat " << beat;
        }
}

TEST(ProcessorFaults, OneBadSampleDoesNotLatchTheOutput)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3.0e38f};
    for (float value : bad)
    {
        TarvellAudioProcessor p;
        p.setRateAndBufferSizeDetails(48000.0, 256);
        p.prepareToPlay(48000.0, 256);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> b(2, 256);
        fillDrums(b, 48000.0, 13);
        b.setSample(0, 100, value);
        p.processBlock(b, midi);
        // After the block holding the bad sample, the engine state must be finite again and every
        // later sample finite.
        EXPECT_TRUE(p.dsp->isStateFinite()) << value;
        for (int i = 101; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(b.getSample(0, i))) << value << " at " << i;

        for (int block = 1; block < 20; ++block)
        {
            fillDrums(b, 48000.0, 13, block * 256);
            p.processBlock(b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE(std::isfinite(b.getSample(ch, i))) << value;
        }
        // It recovered into normal processing, not silence.
        EXPECT_GT(b.getMagnitude(0, 256), 0.05f);
    }
}
