// The shipped engine and block paths against the reference (the per-frame engine and block
// path as they were before the speed work): whole renders compared bit for bit, over
// signals, rates, block sizes, layouts, both precisions, switches and AMOUNT automation.
// The processor's renders run once for every build of the block path this binary carries
// (any processor, AVX2), whichever one the machine would pick.

#include "processor/PluginProcessor.h"
#include "processor/dsp_block.h"
#include "processor/exponential.h"
#include "processor/filter_design.h"
#include "reference_engine.h"
#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarvell
{
// Google Test finds this PrintTo by argument-dependent lookup in the tarvell namespace, so each
// parameterized case over EngineBuild is reported with the build's name rather than the enum's raw
// bytes.
void PrintTo(EngineBuild build, std::ostream* os)
{
    *os << engineBuildName(build);
}
} // namespace tarvell

using tarvell::reference::ReferenceCDSP;
using tarvell::reference::ReferenceProcessor;

namespace
{
// kPi drives the tones and the sweep; kInf and kNaN feed both the hostile signal and the
// exponential's edge arguments.
constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The kinds of material makeSignal produces. Each kind's comment says which part of the engine it
// keeps busy.
enum class Signal
{
    drums,      // decaying noise bursts over a low tone: attacks, releases, rests
    denseDrums, // hits on every sixteenth at 150 bpm, overlapping tails
    noise,      // steady full-band noise, the detector never rests
    sameNoise,  // the same noise in both channels
    sweep,      // a sine sweep across the whole band
    square,     // full-scale square wave
    quiet,      // silence, then values around the flush threshold, subnormals and signed zeros
    hostile,    // drums with NaN, infinities and huge values sprinkled and in bursts
    overflow,   // doubles large enough to overflow the engine's sums (double path only)
};

// Labels for SCOPED_TRACE. Every enumerator has a case, so "?" comes back only for a value outside
// the enumeration.
const char* nameOf(Signal s)
{
    switch (s)
    {
        case Signal::drums:
            return "drums";
        case Signal::denseDrums:
            return "denseDrums";
        case Signal::noise:
            return "noise";
        case Signal::sameNoise:
            return "sameNoise";
        case Signal::sweep:
            return "sweep";
        case Signal::square:
            return "square";
        case Signal::quiet:
            return "quiet";
        case Signal::hostile:
            return "hostile";
        case Signal::overflow:
            return "overflow";
    }
    return "?";
}

// Both channels are kept as doubles even for the float path, where makeSignal has already rounded
// every value through float.
struct Stereo
{
    std::vector<double> left, right;
};

// Deterministic test material; for the float path every value is representable as a float.
Stereo makeSignal(Signal kind, int frames, double fs, unsigned seed, bool forFloat)
{
    // Both channels are sized to the frame count up front, and the loop below writes every index.
    Stereo s{std::vector<double>(static_cast<size_t>(frames)),
             std::vector<double>(static_cast<size_t>(frames))};
    // One generator per call, seeded by the caller, so the same kind, length, rate and seed always
    // give the same samples. The order of draws matters: denseDrums takes three values per frame,
    // quiet two.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // The drum loops are built for every kind, though only drums and hostile read them. The right
    // channel takes seed + 1 so the two sides differ.
    const auto drumsLeft = tarvell::test::drumLoop(frames, fs, seed);
    const auto drumsRight = tarvell::test::drumLoop(frames, fs, seed + 1);
    // On the float path each value is rounded through float, so the later cast to float samples
    // loses nothing and both processors receive identical input.
    auto value = [forFloat](double v) { return forFloat ? static_cast<double>(static_cast<float>(v)) : v; };

    for (int n = 0; n < frames; ++n)
    {
        const auto i = static_cast<size_t>(n);
        const double t = n / fs;
        double l = 0.0, r = 0.0;
        switch (kind)
        {
            case Signal::drums:
            case Signal::hostile:
                l = drumsLeft[i];
                r = drumsRight[i];
                break;
            case Signal::denseDrums:
            {
                // At 150 bpm a sixteenth is 60 / 150 / 4 = 0.1 s. hit is the time since the last
                // sixteenth and beat the time since the last group of four (0.4 s), so the noise
                // burst restarts every 0.1 s and the 55 Hz kick every 0.4 s.
                const double sixteenth = 60.0 / 150.0 / 4.0;
                const double hit = std::fmod(t, sixteenth);
                const double beat = std::fmod(t, 4.0 * sixteenth);
                const double kick = 0.8 * std::exp(-beat * 25.0) * std::sin(2.0 * kPi * 55.0 * beat);
                // One shared draw makes 70 % of the burst common to both channels; the remaining
                // 30 % is drawn separately per side.
                const double common = uniform(rng);
                l = kick + 0.4 * std::exp(-hit * 60.0) * (0.7 * common + 0.3 * uniform(rng));
                r = kick + 0.4 * std::exp(-hit * 60.0) * (0.7 * common + 0.3 * uniform(rng));
                break;
            }
            case Signal::noise:
                l = uniform(rng);
                r = uniform(rng);
                break;
            case Signal::sameNoise:
                l = r = 0.8 * uniform(rng);
                break;
            case Signal::sweep:
            {
                // An exponential sweep from 20 Hz to the lower of 20 kHz and 0.49 fs, which keeps
                // it under Nyquist (at 8 kHz, f1 = 3920 Hz). The phase is the integral of
                // f0·exp(t/length·ln(f1/f0)), so the frequency is f0 at t = 0 and f1 at t =
                // length.
                const double f0 = 20.0, f1 = std::min(20000.0, 0.49 * fs), length = frames / fs;
                const double phase = 2.0 * kPi * f0 * length / std::log(f1 / f0) *
                                     (std::exp(t / length * std::log(f1 / f0)) - 1.0);
                l = 0.9 * std::sin(phase);
                r = 0.5 * std::cos(phase);
                break;
            }
            case Signal::square:
                // The left period is 10 ms and the right 12.3 ms, so the edges of the two channels
                // drift against each other. The right starts negative.
                l = std::fmod(t, 0.01) < 0.005 ? 1.0 : -1.0;
                r = std::fmod(t, 0.0123) < 0.00615 ? -1.0 : 1.0;
                break;
            case Signal::quiet:
            {
                // Signed zeros, values just either side of 1e-8, values below float's normal range
                // (1e-40, -1e-41), and 1e-310, which lies below double's normal range and rounds
                // to zero on the float path.
                const double tiny[] = {0.0,     -0.0,  1e-9,   -1e-9,  0.99e-8, 1e-8, -1e-8,
                                       1.01e-8, 1e-40, -1e-41, 1e-310, 3e-8,    1e-7, 1e-6};
                // The first quarter stays silent, then random tiny values follow. The third
                // quarter is replaced by a 2 kHz sine of amplitude 3e-8 that crosses 1e-8 in both
                // directions.
                if (n >= frames / 4)
                {
                    l = tiny[rng() % (sizeof tiny / sizeof tiny[0])];
                    r = tiny[rng() % (sizeof tiny / sizeof tiny[0])];
                }
                if (n >= frames / 2 && n < 3 * frames / 4)
                    l = r = 1e-8 * std::sin(2.0 * kPi * 2000.0 * t) * 3.0;
                break;
            }
            case Signal::overflow:
            {
                // Values near double's maximum: adding two of them (say 1.7e308 + 1e308) overflows
                // to infinity.
                const double huge[] = {1e300, -1e300, 1.7e308, -1.7e308, 8e307, 1e308};
                l = 0.5 * uniform(rng);
                r = 0.5 * uniform(rng);
                // About one frame in 97 on the left and one in 89 on the right, drawn
                // independently.
                if (rng() % 97 == 0)
                    l = huge[rng() % 6];
                if (rng() % 89 == 0)
                    r = huge[rng() % 6];
                break;
            }
        }
        s.left[i] = value(l);
        s.right[i] = value(r);
    }

    // Forty corruptions are laid over the drums after rounding. Every fifth one (k % 5 == 0) is a
    // burst of 1 to 700 frames; the others hit a single frame. where 0 hits left, 1 right, 2 both,
    // and a burst is clipped at the signal's end.
    if (kind == Signal::hostile)
    {
        const double bad[] = {kNaN, -kNaN, kInf, -kInf, 3.0e38, -3.0e38};
        for (int k = 0; k < 40; ++k)
        {
            const auto at = static_cast<size_t>(rng() % static_cast<unsigned>(frames));
            const auto length = static_cast<size_t>(k % 5 == 0 ? 1 + rng() % 700 : 1);
            const double v = bad[rng() % 6];
            const auto where = rng() % 3; // left, right, both
            for (size_t j = at; j < std::min(s.left.size(), at + length); ++j)
            {
                if (where != 1)
                    s.left[j] = v;
                if (where != 0)
                    s.right[j] = v;
            }
        }
    }
    return s;
}

// Host block sizes: a fixed cycle, or (empty) random sizes from 1 to 8192.
std::function<int()> blockSizes(std::vector<int> cycle, unsigned seed)
{
    // When the cycle is empty, sizes are drawn from 1 to 8192. The generator and cursor sit behind
    // shared_ptr so the state survives inside the std::function's copies. A cycle {1, 2, 3} yields
    // 1, 2, 3, 1, 2, ...; a 0 in the cycle gives an empty block.
    if (cycle.empty())
    {
        auto rng = std::make_shared<std::mt19937>(seed);
        return [rng] { return 1 + static_cast<int>((*rng)() % 8192); };
    }
    auto next = std::make_shared<size_t>(0);
    return [cycle, next] { return cycle[(*next)++ % cycle.size()]; };
}

::testing::AssertionResult sameBits(const double* a, const double* b, int n, const char* what, int offset)
{
    // memcmp compares bit patterns, so a NaN matches the same NaN and -0.0 differs from 0.0,
    // neither of which == gets right. offset turns the index into the absolute frame for the
    // message.
    for (int i = 0; i < n; ++i)
        if (std::memcmp(a + i, b + i, sizeof(double)) != 0)
            return ::testing::AssertionFailure()
                   << what << " differs at frame " << offset + i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// The whole record is compared byte for byte, every byte of it. The static_assert only rules out
// records of different size at compile time.
template <typename A, typename B>::testing::AssertionResult sameState(const A& shipped, const B& reference)
{
    static_assert(sizeof(A) == sizeof(B), "the reference keeps the shipped record's layout");
    if (std::memcmp(&shipped, &reference, sizeof(A)) != 0)
        return ::testing::AssertionFailure() << "engine state differs from the reference";
    return ::testing::AssertionSuccess();
}

//==============================================================================
// The engine's block path alone, with AMOUNT changing from frame to frame.

enum class Amount
{
    constant,  // 0.7 throughout
    zero,      // 0: every gain exactly 1
    full,      // 1
    ramp,      // a new value on every frame, 0 to 1 and back
    steps,     // automation on the 0.001 grid, held for a random number of frames
    alternate, // 0 and 1 on alternate frames
};

// Returns the AMOUNT for one frame; held carries the steps value between calls. ramp is
// |fmod(frame / 20000, 2) − 1|: 1 at frame 0, 0 at frame 20000, back to 1 at 40000. steps draws a
// new value on about one frame in 300, on the 0.001 grid, rounded through float.
double amountFor(Amount kind, int frame, std::mt19937& rng, double& held)
{
    switch (kind)
    {
        case Amount::constant:
            // 0.7 rounded through float, as a float parameter would hold it.
            return static_cast<double>(0.7f);
        case Amount::zero:
            return 0.0;
        case Amount::full:
            return 1.0;
        case Amount::ramp:
            return std::fabs(std::fmod(frame / 20000.0, 2.0) - 1.0);
        case Amount::steps:
            if (rng() % 300 == 0)
                held = static_cast<double>(static_cast<float>(static_cast<int>(rng() % 1001) / 1000.0));
            return held;
        case Amount::alternate:
            return (frame & 1) != 0 ? 1.0 : 0.0;
    }
    return 0.0;
}

struct EngineCase
{
    const char* name;
    Signal signal;
    double rate;
    std::vector<int> blocks; // empty: random sizes 1 to 8192
    Amount amount;
    bool mono;
    int beatEvery; // Beat Detect toggles every this many blocks (0: stays off)
    double seconds;
};

// Runs the shipped block path and the reference per-frame engine in lockstep, block by block.
// After each block it compares outputs and whole state, so a divergence is reported at the first
// block where it shows.
void runEngineCase(const EngineCase& c)
{
    SCOPED_TRACE(std::string(c.name) + " / " + nameOf(c.signal) + " at " + std::to_string(c.rate));
    // For example, 48 kHz for 3 s gives 144000 frames.
    const int frames = static_cast<int>(c.rate * c.seconds);
    const Stereo in = makeSignal(c.signal, frames, c.rate, 17, false);

    // Outputs start out as different garbage so that an unwritten right channel shows.
    std::vector<double> shippedL = in.left, shippedR(in.right.size(), 123.0);
    // Both right buffers start at 123.0. For stereo they are overwritten with the input just
    // below; for mono they keep the garbage, so any write to them shows.
    std::vector<double> referenceL = in.left, referenceR(in.right.size(), 123.0);
    if (!c.mono)
        shippedR = referenceR = in.right;

    tarvell::CDSP shipped{};
    ReferenceCDSP reference{};
    // Coefficients are worked out once per case for the shipped path. The reference is handed the
    // rate and works them out itself.
    const auto k = tarvell::SmoothingCoefficients::forSampleRate(c.rate);
    auto nextBlock = blockSizes(c.blocks, 5);
    std::mt19937 amountRng(9);
    double held = 0.5;
    // All AMOUNT values are precomputed, so both engines read the same per-frame value through
    // amountAt.
    std::vector<double> amounts(static_cast<size_t>(frames));
    for (int j = 0; j < frames; ++j)
        amounts[static_cast<size_t>(j)] = amountFor(c.amount, j, amountRng, held);

    bool beat = false;
    int blockIndex = 0;
    // blockIndex starts at 0 and 0 % n == 0, so with beatEvery > 0 the first block already has
    // Beat Detect on. With 3, blocks 0–2 are on, 3–5 off, 6–8 on.
    for (int start = 0; start < frames; ++blockIndex)
    {
        // The last block is clipped to the frames that remain.
        const int length = std::min(nextBlock(), frames - start);
        if (c.beatEvery > 0 && blockIndex % c.beatEvery == 0)
            beat = !beat;
        // Filters are redesigned in both engines before every block, changed or not, so a redesign
        // in mid-stream is part of what is compared.
        tarvell::designFilters(shipped, c.rate, beat);
        reference.designFilters(c.rate, beat);

        const auto at = static_cast<size_t>(start);
        const double* amount = amounts.data() + at;
        // The amount lambda indexes relative to the block start.
        auto amountAt = [amount](int j) { return amount[j]; };
        double* sl = shippedL.data() + at;
        double* rl = referenceL.data() + at;
        // In mono the right input pointer aliases the left channel, and a separate pointer into
        // the 123-filled right buffer is passed. The right-channel check below then reads that
        // buffer in both modes.
        double* sr = c.mono ? sl : shippedR.data() + at;
        double* rr = c.mono ? rl : referenceR.data() + at;
        tarvell::processFrames(shipped, k, sl, sr, c.mono ? shippedR.data() + at : sr, length, c.mono,
                               amountAt);
        tarvell::reference::referenceFrames(reference, c.rate, rl, rr, c.mono ? referenceR.data() + at : rr,
                                            length, c.mono, amountAt);

        // ASSERT stops the case at the first block that differs, with frame positions counted from
        // the signal start.
        ASSERT_TRUE(sameBits(sl, rl, length, "left", start));
        ASSERT_TRUE(sameBits(shippedR.data() + at, referenceR.data() + at, length, "right", start));
        ASSERT_TRUE(sameState(shipped, reference)) << "after the block at frame " << start;
        start += length;
    }
}

//==============================================================================
// The processor, as a host drives it, against the reference processor.

struct ProcessorCase
{
    const char* name;
    Signal signal;
    double rate;
    std::vector<int> blocks; // empty: random sizes 1 to 8192
    int preparedBlock;       // what prepareToPlay announces; longer host blocks happen
    bool mono;
    // This only decides whether makeSignal rounds through float. The sample type comes from the
    // template argument the test chooses.
    bool doublePath;
    int powerEvery;  // power toggles every this many blocks (0: stays on)
    int beatEvery;   // Beat Detect toggles every this many blocks (0: stays off)
    int amountEvery; // AMOUNT jumps every this many blocks (0: stays at 0.7)
    int clearEvery;  // every this many blocks the host hands over a cleared buffer (0: never)
    double seconds;
    int rateEvery;     // the host switches between the rate and 1.5 times it, without a reset (0: never)
    int spareChannels; // channels in the host's buffer beyond the layout's
};

// Drives the shipped processor, pinned to one block path build, and the reference processor with
// identical buffers and parameter changes. After each block it compares every channel's bits,
// including spare ones, and the DSP state.
template <typename T> void runProcessorCase(const ProcessorCase& c, tarvell::EngineBuild build)
{
    SCOPED_TRACE(std::string(c.name) + " / " + nameOf(c.signal) + " at " + std::to_string(c.rate));
    const int channels = c.mono ? 1 : 2;
    const auto set = c.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    TarvellAudioProcessor shipped;
    // The fixture's SetUp has already skipped builds that cannot run here, so refusing one is a
    // failure.
    ASSERT_TRUE(shipped.useEngineBuild(build));
    ASSERT_EQ(shipped.engineBuild(), build);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(shipped.setBusesLayout(layout));
    // As a host would: layout first, then the rate and block size, then prepareToPlay.
    shipped.setRateAndBufferSizeDetails(c.rate, c.preparedBlock);
    shipped.prepareToPlay(c.rate, c.preparedBlock);

    ReferenceProcessor reference;
    reference.prepareToPlay(c.rate, c.preparedBlock, channels, channels);
    // The reference's switches are toggled here and pushed to the shipped processor's parameters
    // each block, so both always see the same state.
    ReferenceProcessor::Parameters params;

    const int frames = static_cast<int>(c.rate * c.seconds);
    // Seed 23; on the float path the samples are rounded through float.
    const Stereo in = makeSignal(c.signal, frames, c.rate, 23, !c.doublePath);
    auto nextBlock = blockSizes(c.blocks, 11);
    std::mt19937 rng(3);
    juce::MidiBuffer midi;

    // Optionally a spare channel beyond the layout, as some hosts send.
    const int bufferChannels = channels + c.spareChannels;
    // 8192 is the largest block blockSizes returns. The setSize calls below pass
    // avoidReallocating, so each block only shrinks or regrows within this storage.
    juce::AudioBuffer<T> a(bufferChannels, 8192), b(bufferChannels, 8192);
    // Starting at 1 means the first toggle falls on block n, not on the first block. With
    // powerEvery 5, power flips at blocks 5, 10, 15.
    int blockIndex = 1;
    for (int start = 0; start < frames; ++blockIndex)
    {
        const int length = std::min(nextBlock(), frames - start);
        if (c.powerEvery > 0 && blockIndex % c.powerEvery == 0)
            params.enable = !params.enable;
        if (c.beatEvery > 0 && blockIndex % c.beatEvery == 0)
            params.beat = !params.beat;
        if (c.amountEvery > 0 && blockIndex % c.amountEvery == 0)
        {
            // A value from 0.000 to 1.000 in 0.001 steps, set through the parameter's normalised
            // range. params.amount is then read back with get(), so the reference receives what
            // the parameter actually holds.
            const float value = static_cast<float>(rng() % 1001) / 1000.0f;
            shipped.dbMainParam->setValueNotifyingHost(shipped.dbMainParam->convertTo0to1(value));
        }
        if (c.rateEvery > 0 && blockIndex % c.rateEvery == 0)
        {
            // The rate alternates between c.rate and 1.5 times it (44100 → 66150 → 44100). The
            // shipped processor hears of it only through setRateAndBufferSizeDetails, never
            // prepareToPlay.
            reference.sampleRate = reference.sampleRate == c.rate ? c.rate * 1.5 : c.rate;
            shipped.setRateAndBufferSizeDetails(reference.sampleRate, c.preparedBlock);
        }
        // Enable and beat are set every block, even when unchanged.
        shipped.dbEnableParam->setValueNotifyingHost(params.enable ? 1.0f : 0.0f);
        shipped.dbBeatParam->setValueNotifyingHost(params.beat ? 1.0f : 0.0f);
        params.amount = shipped.dbMainParam->get();

        // The length may be 0 when the cycle holds a zero.
        a.setSize(bufferChannels, length, false, false, true);
        b.setSize(bufferChannels, length, false, false, true);
        for (int i = 0; i < length; ++i)
        {
            const auto at = static_cast<size_t>(start + i);
            a.setSample(0, i, static_cast<T>(in.left[at]));
            if (!c.mono)
                a.setSample(1, i, static_cast<T>(in.right[at]));
            // The first spare channel gets 0.25 and any others 1e-40, which lies below float's
            // normal range.
            for (int spare = channels; spare < bufferChannels; ++spare)
                a.setSample(spare, i, static_cast<T>(spare == channels ? 0.25 : 1e-40));
        }
        // Clearing happens after filling, so the whole buffer, spare channels included, arrives as
        // zeros.
        if (c.clearEvery > 0 && blockIndex % c.clearEvery == 0)
            a.clear();
        // b starts as an exact copy of a, so both processors begin each block from the same bits.
        b.makeCopyOf(a, true);

        shipped.processBlock(a, midi);
        reference.processBlock(b, params);

        // Spare channels are compared too, so whatever either processor does or leaves beyond the
        // layout must match. FAIL returns from the function at the first mismatch.
        for (int ch = 0; ch < bufferChannels; ++ch)
            for (int i = 0; i < length; ++i)
                if (std::memcmp(a.getReadPointer(ch, i), b.getReadPointer(ch, i), sizeof(T)) != 0)
                    FAIL() << "channel " << ch << " differs at frame " << start + i << ": "
                           << a.getSample(ch, i) << " vs " << b.getSample(ch, i) << " (block " << blockIndex
                           << ")";
        ASSERT_TRUE(sameState(*shipped.dsp, reference.dsp)) << "after block " << blockIndex;
        start += length;
    }
}

// Whether this CPU has AVX2, asked here rather than of the code under test.
bool cpuHasAvx2()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // __builtin_cpu_init sets up the feature data that __builtin_cpu_supports reads. Elsewhere the
    // answer is false, so the AVX2 case is skipped.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// The processor's renders, once per build of the block path. A build this binary lacks or
// this CPU cannot run is skipped, and says so.
class EngineIdentityOfEachBuild : public ::testing::TestWithParam<tarvell::EngineBuild>
{
protected:
    // Order matters: a build absent from the binary is skipped first, then AVX2 on a CPU without
    // it. Only then must the code under test agree that the build runs. The printed line shows in
    // the log which builds were really compared.
    void SetUp() override
    {
        const auto build = GetParam();
        const char* name = tarvell::engineBuildName(build);
        if (!tarvell::engineBuildIncluded(build))
            GTEST_SKIP() << "block path build " << name << ": not in this binary";
        if (build == tarvell::EngineBuild::avx2 && !cpuHasAvx2())
            GTEST_SKIP() << "block path build " << name << ": this CPU has no AVX2";
        ASSERT_TRUE(tarvell::engineBuildRunsHere(build)) << name;
        std::cout << "[ build    ] comparing block path build " << name << " with the reference\n";
    }
};

// Gives each instantiation its suffix from the build's name.
std::string buildName(const ::testing::TestParamInfo<tarvell::EngineBuild>& info)
{
    return tarvell::engineBuildName(info.param);
}
} // namespace

// The block path's exponential against the C library's exp(): the same bits for arguments
// across the gains' range, far beyond it and at the edges (overflow, underflow, non-numbers).
TEST(EngineIdentity, ExponentialIsTheLibrarys)
{
    // Signed zeros, tiny magnitudes, and pairs either side of exp's overflow near 709.78, its
    // smallest subnormal near −745.13, and the normal-range limit near −708.4, plus infinities and
    // NaNs of both signs.
    std::vector<double> arguments = {0.0,     -0.0,   1e-300, -1e-300, 1e-17,   -1e-17, 1.0,
                                     -1.0,    709.78, 709.79, -745.13, -745.14, -708.4, 1000.0,
                                     -1000.0, kInf,   -kInf,  kNaN,    -kNaN};
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> gains(-1.0, 1.0), wide(-800.0, 800.0);
    // 200000 random arguments: one in four from ±800, the rest within the gains' ±1.
    for (int i = 0; i < 200000; ++i)
        arguments.push_back(i % 4 == 0 ? wide(rng) : gains(rng));
    for (double x : arguments)
    {
        const double shipped = tarvell::libraryExp(x), library = std::exp(x);
        // memcmp, so NaN sign and payload and the sign of zero must match too.
        ASSERT_EQ(std::memcmp(&shipped, &library, sizeof(double)), 0) << "at " << x;
    }
}

// Every case renders a whole signal through both and compares each output sample's bits.
TEST(EngineIdentity, BlockPathMatchesThePerFrameEngine)
{
    // Odd sizes, including 1, sizes either side of 64, and 500, so block edges fall at many
    // different places.
    const std::vector<int> odd = {1, 2, 3, 7, 31, 64, 65, 127, 500};
    const EngineCase cases[] = {
        {"drum loop, 512", Signal::drums, 48000.0, {512}, Amount::constant, false, 0, 3.0},
        {"drum loop, single frames", Signal::drums, 44100.0, {1}, Amount::constant, false, 0, 0.5},
        {"dense drums, odd blocks", Signal::denseDrums, 48000.0, odd, Amount::steps, false, 7, 2.0},
        {"noise, random blocks", Signal::noise, 96000.0, {}, Amount::constant, false, 3, 2.0},
        {"noise, full amount", Signal::noise, 48000.0, {8192}, Amount::full, false, 0, 1.0},
        {"same noise both sides", Signal::sameNoise, 48000.0, {256}, Amount::ramp, false, 0, 1.0},
        {"mono noise", Signal::noise, 44100.0, odd, Amount::steps, true, 5, 1.0},
        {"mono drums", Signal::drums, 48000.0, {4096}, Amount::constant, true, 0, 1.0},
        {"sweep at 8 kHz", Signal::sweep, 8000.0, {64}, Amount::ramp, false, 2, 4.0},
        {"sweep at 11.025 kHz", Signal::sweep, 11025.0, {}, Amount::constant, false, 0, 3.0},
        {"sweep at 384 kHz", Signal::sweep, 384000.0, {8192}, Amount::constant, false, 0, 1.0},
        {"drums at 192 kHz", Signal::drums, 192000.0, {}, Amount::steps, false, 4, 1.0},
        {"square, alternating amount", Signal::square, 48000.0, {128}, Amount::alternate, false, 0, 1.0},
        {"square at 22.05 kHz", Signal::square, 22050.0, {3}, Amount::full, false, 1, 1.0},
        {"zero amount", Signal::denseDrums, 48000.0, {512}, Amount::zero, false, 0, 1.0},
        {"quiet and tiny", Signal::quiet, 48000.0, odd, Amount::constant, false, 0, 4.0},
        {"quiet, mono", Signal::quiet, 44100.0, {1024}, Amount::full, true, 0, 2.0},
        {"NaN and infinity", Signal::hostile, 48000.0, {}, Amount::steps, false, 3, 3.0},
        {"NaN and infinity, single frames",
         Signal::hostile,
         44100.0,
         {1, 2, 3},
         Amount::constant,
         false,
         0,
         1.0},
        {"NaN and infinity, mono", Signal::hostile, 48000.0, odd, Amount::ramp, true, 0, 2.0},
        {"overflowing doubles", Signal::overflow, 48000.0, odd, Amount::constant, false, 0, 2.0},
    };
    for (const auto& c : cases)
        runEngineCase(c);
}

// DoProcess itself, frame by frame, in both forms: smoothing coefficients worked out from the
// rate on every call, and handed over precomputed as the block path does.
TEST(EngineIdentity, DoProcessInBothFormsMatchesTheReference)
{
    struct Case
    {
        Signal signal;
        double rate;
        bool beat;
        double amount;
        bool mono;
    };
    const Case cases[] = {
        {Signal::drums, 44100.0, false, 0.7, false},     {Signal::drums, 48000.0, true, 0.7, false},
        {Signal::drums, 96000.0, false, 0.7, false},     {Signal::denseDrums, 8000.0, true, 1.0, false},
        {Signal::noise, 11025.0, true, 0.35, false},     {Signal::sweep, 22050.0, false, 1.0, false},
        {Signal::denseDrums, 32000.0, true, 0.7, true},  {Signal::drums, 176400.0, false, 1.0, false},
        {Signal::noise, 384000.0, true, 0.7, false},     {Signal::quiet, 48000.0, false, 1.0, false},
        {Signal::sameNoise, 48000.0, false, 0.0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(nameOf(c.signal)) + " at " + std::to_string(c.rate) +
                     (c.beat ? ", beat" : "") + (c.mono ? ", mono" : ""));
        // 4096 frames per case, seed 31, double values.
        const int frames = 4096;
        const Stereo in = makeSignal(c.signal, frames, c.rate, 31, false);
        // Three engines: one passes the rate, one the precomputed coefficients, and the reference
        // its own. Both shipped ones are compared with the reference after every frame.
        tarvell::CDSP perFrame{}, precomputed{};
        tarvell::designFilters(perFrame, c.rate, c.beat);
        tarvell::designFilters(precomputed, c.rate, c.beat);
        ReferenceCDSP reference{};
        reference.designFilters(c.rate, c.beat);
        const auto k = tarvell::SmoothingCoefficients::forSampleRate(c.rate);
        const auto referenceK = tarvell::reference::ReferenceSmoothing::forSampleRate(c.rate);
        for (int j = 0; j < frames; ++j)
        {
            const auto i = static_cast<size_t>(j);
            double xL = in.left[i], xR = c.mono ? in.left[i] : in.right[i];
            // Inputs under 1e-8 in magnitude are set to zero before any engine sees them. 0.99e-8
            // becomes 0 while 1.01e-8 passes.
            xL = std::fabs(xL) < 1e-8 ? 0.0 : xL;
            xR = std::fabs(xR) < 1e-8 ? 0.0 : xR;
            // Right outputs start as garbage: with mono they must keep it.
            double out[3][2] = {{0.0, 123.0}, {0.0, 123.0}, {0.0, 123.0}};
            perFrame.DoProcess(xL, xR, &out[0][0], &out[0][1], c.rate, c.amount, c.mono);
            precomputed.DoProcess(xL, xR, &out[1][0], &out[1][1], k, c.amount, c.mono);
            reference.DoProcess(xL, xR, &out[2][0], &out[2][1], referenceK, c.amount, c.mono);
            ASSERT_TRUE(sameBits(out[0], out[2], 2, "from the rate", j));
            ASSERT_TRUE(sameBits(out[1], out[2], 2, "precomputed", j));
            ASSERT_TRUE(sameState(perFrame, reference)) << "from the rate, frame " << j;
            ASSERT_TRUE(sameState(precomputed, reference)) << "precomputed, frame " << j;
        }
    }
}

TEST_P(EngineIdentityOfEachBuild, FloatProcessBlockMatchesTheReferenceProcessor)
{
    // Zeros in the cycle make empty blocks. blockIndex still advances on them, so toggles and
    // clears can land on an empty block.
    const std::vector<int> odd = {1, 2, 3, 7, 0, 31, 64, 65, 127, 500, 0, 1};
    // Fields in order: name, signal, rate, blocks, preparedBlock, mono, doublePath, powerEvery,
    // beatEvery, amountEvery, clearEvery, seconds, rateEvery, spareChannels.
    const ProcessorCase cases[] = {
        {"drum loop", Signal::drums, 48000.0, {512}, 512, false, false, 0, 0, 0, 0, 3.0, 0, 0},
        {"dense drums, switches",
         Signal::denseDrums,
         44100.0,
         {512},
         512,
         false,
         false,
         5,
         3,
         2,
         0,
         3.0,
         0,
         0},
        {"noise, random blocks", Signal::noise, 48000.0, {}, 8192, false, false, 4, 3, 2, 0, 3.0, 0, 0},
        {"blocks longer than announced",
         Signal::noise,
         48000.0,
         {},
         100,
         false,
         false,
         0,
         2,
         3,
         0,
         2.0,
         0,
         0},
        {"single frames", Signal::drums, 48000.0, {1}, 1, false, false, 997, 1499, 301, 0, 0.3, 0, 0},
        {"odd blocks and empty ones", Signal::denseDrums, 96000.0, odd, 512, false, false, 11, 7, 5, 13, 1.0,
         0, 0},
        {"mono", Signal::drums, 48000.0, odd, 512, true, false, 9, 4, 3, 0, 1.5, 0, 0},
        {"mono noise at 384 kHz", Signal::noise, 384000.0, {8192}, 8192, true, false, 0, 3, 2, 0, 0.5, 0, 0},
        {"8 kHz", Signal::sweep, 8000.0, {64}, 64, false, false, 50, 20, 10, 0, 3.0, 0, 0},
        {"11.025 kHz", Signal::denseDrums, 11025.0, {}, 4096, false, false, 3, 2, 1, 5, 3.0, 0, 0},
        {"192 kHz", Signal::drums, 192000.0, {4096}, 4096, false, false, 0, 4, 3, 0, 1.0, 0, 0},
        {"384 kHz", Signal::denseDrums, 384000.0, {}, 8192, false, false, 6, 5, 4, 0, 0.5, 0, 0},
        {"quiet and tiny", Signal::quiet, 48000.0, odd, 512, false, false, 5, 0, 7, 0, 3.0, 0, 0},
        {"NaN and infinity", Signal::hostile, 48000.0, {}, 8192, false, false, 5, 3, 2, 0, 3.0, 0, 0},
        {"NaN and infinity, small blocks", Signal::hostile, 44100.0, odd, 512, true, false, 0, 9, 4, 0, 2.0,
         0, 0},
        {"cleared buffers", Signal::drums, 48000.0, {512}, 512, false, false, 0, 0, 0, 3, 1.0, 0, 0},
        {"rate changes without a reset",
         Signal::denseDrums,
         44100.0,
         {},
         8192,
         false,
         false,
         0,
         3,
         2,
         0,
         3.0,
         2,
         0},
        {"a spare channel", Signal::drums, 48000.0, odd, 512, false, false, 7, 5, 3, 11, 1.0, 0, 1},
        {"mono, two spare channels", Signal::hostile, 48000.0, {}, 4096, true, false, 3, 2, 2, 4, 2.0, 0, 2},
    };
    for (const auto& c : cases)
        runProcessorCase<float>(c, GetParam());
}

// Only the double path gets the overflowing signal, whose values do not fit in a float.
TEST_P(EngineIdentityOfEachBuild, DoubleProcessBlockMatchesTheReferenceProcessor)
{
    const std::vector<int> odd = {1, 2, 3, 7, 0, 31, 64, 65, 127, 500};
    const ProcessorCase cases[] = {
        {"drum loop", Signal::drums, 48000.0, {512}, 512, false, true, 0, 0, 0, 0, 2.0, 0, 0},
        {"noise, switches", Signal::noise, 44100.0, {}, 8192, false, true, 4, 3, 2, 0, 2.0, 0, 0},
        {"mono", Signal::denseDrums, 48000.0, odd, 512, true, true, 9, 4, 3, 0, 1.0, 0, 0},
        {"quiet and tiny", Signal::quiet, 96000.0, odd, 512, false, true, 0, 0, 7, 0, 2.0, 0, 0},
        {"NaN and infinity", Signal::hostile, 48000.0, {}, 8192, false, true, 5, 3, 2, 0, 2.0, 0, 0},
        {"overflowing doubles", Signal::overflow, 48000.0, odd, 512, false, true, 0, 5, 3, 0, 2.0, 0, 0},
        {"overflowing doubles, mono",
         Signal::overflow,
         22050.0,
         {512},
         512,
         true,
         true,
         0,
         0,
         0,
         0,
         2.0,
         0,
         0},
        {"a spare channel", Signal::drums, 44100.0, odd, 512, false, true, 7, 5, 3, 11, 1.0, 0, 1},
    };
    for (const auto& c : cases)
        runProcessorCase<double>(c, GetParam());
}

// Each test runs once per build; SetUp skips the ones this binary or CPU cannot run.
INSTANTIATE_TEST_SUITE_P(Builds, EngineIdentityOfEachBuild,
                         ::testing::Values(tarvell::EngineBuild::anyCpu, tarvell::EngineBuild::avx2),
                         buildName);

// Processors run the AVX2 build wherever it is included and the CPU has AVX2, else the one for
// any processor; asking for a build that cannot run here changes nothing.
TEST(EngineIdentity, ProcessorsRunTheFastestBuildThisMachineRuns)
{
    // AVX2 is expected exactly when the binary includes it and this CPU has it.
    const bool avx2 = tarvell::engineBuildIncluded(tarvell::EngineBuild::avx2) && cpuHasAvx2();
    EXPECT_TRUE(tarvell::engineBuildIncluded(tarvell::EngineBuild::anyCpu));
    EXPECT_TRUE(tarvell::engineBuildRunsHere(tarvell::EngineBuild::anyCpu));
    EXPECT_EQ(tarvell::engineBuildRunsHere(tarvell::EngineBuild::avx2), avx2);

    // A fresh processor picks its build without being asked.
    TarvellAudioProcessor p;
    const auto expected = avx2 ? tarvell::EngineBuild::avx2 : tarvell::EngineBuild::anyCpu;
    EXPECT_EQ(p.engineBuild(), expected);
    std::cout << "[ build    ] processors here run block path build "
              << tarvell::engineBuildName(p.engineBuild()) << "\n";
    // Without AVX2, a request for it is refused and leaves the build as it was.
    if (!avx2)
    {
        EXPECT_FALSE(p.useEngineBuild(tarvell::EngineBuild::avx2));
        EXPECT_EQ(p.engineBuild(), tarvell::EngineBuild::anyCpu);
    }
}
