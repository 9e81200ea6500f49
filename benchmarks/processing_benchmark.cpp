// Cost per stereo frame of the engine alone and of the float processBlock, with the
// real-time factor for a 48 kHz stereo stream (frames processed per second / 48000).

#include "drum_loop.h"
#include "processor/PluginProcessor.h"
#include "processor/dsp_block.h"
#include "processor/filter_design.h"
#include "support/test_signals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

enum Input
{
    kDrumLoop, // noise bursts four times a second over a low tone: attacks, releases, rests
    kDrumMix,  // a dense synthesised drum mix: hits on every sixteenth, overlapping tails
    kNoise,    // steady full-band noise: the costliest input, the detector never rests
};

struct Stereo
{
    std::vector<float> left, right;
};

Stereo makeInput(Input input)
{
    if (input == kDrumMix)
    {
        const auto mix = tarvell::render::synthesiseDrumMix(kRate, 8.0);
        const auto n = static_cast<size_t>(mix.getNumSamples());
        return {{mix.getReadPointer(0), mix.getReadPointer(0) + n},
                {mix.getReadPointer(1), mix.getReadPointer(1) + n}};
    }
    // The tests' drum loop, one second of it, or its steady-noise form.
    const bool steady = input == kNoise;
    const auto channel = [steady](unsigned seed)
    {
        const auto samples = tarvell::test::drumLoop(static_cast<int>(kRate), kRate, seed, steady);
        return std::vector<float>(samples.begin(), samples.end());
    };
    return {channel(3), channel(4)};
}

void setCounters(benchmark::State& state)
{
    const auto frames = static_cast<double>(state.iterations()) * kBlock;
    // Rate counters divide by the elapsed time; inverted, this one is nanoseconds per frame.
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// The engine's block path alone on doubles, in 512-frame blocks, AMOUNT 0.7.
void BM_Engine(benchmark::State& state)
{
    const auto in = makeInput(static_cast<Input>(state.range(0)));
    std::vector<double> left(kBlock), right(kBlock);
    tarvell::CDSP dsp{};
    size_t pos = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kBlock; ++i)
        {
            left[i] = in.left[pos + i];
            right[i] = in.right[pos + i];
        }
        pos = (pos + kBlock) % (in.left.size() - kBlock);
        tarvell::designFilters(dsp, kRate, false);
        const auto k = tarvell::SmoothingCoefficients::forSampleRate(kRate);
        tarvell::processFrames(dsp, k, left.data(), right.data(), right.data(), kBlock, false,
                               [](int) { return 0.7; });
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

// What a host pays: the float processBlock in 512-frame blocks. Arguments: the input, then
// the Beat Detect and power switches.
void BM_ProcessBlockFloat(benchmark::State& state)
{
    const auto in = makeInput(static_cast<Input>(state.range(0)));
    TarvellAudioProcessor p;
    p.setRateAndBufferSizeDetails(kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    p.dbBeatParam->setValueNotifyingHost(state.range(1) != 0 ? 1.0f : 0.0f);
    p.dbEnableParam->setValueNotifyingHost(state.range(2) != 0 ? 1.0f : 0.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, kBlock);
    size_t pos = 0;
    for (auto _ : state)
    {
        // Fresh input every block; the copy costs well under 1 % of the processing.
        buffer.copyFrom(0, 0, in.left.data() + pos, kBlock);
        buffer.copyFrom(1, 0, in.right.data() + pos, kBlock);
        pos = (pos + kBlock) % (in.left.size() - kBlock);
        p.processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

// The float processBlock while the host ramps AMOUNT across every block (down one block, up the
// next, between 20 % and 90 %), as the VST3 wrapper hands the processor a host's automation line.
void BM_ProcessBlockFloatAmountRamp(benchmark::State& state)
{
    const auto in = makeInput(static_cast<Input>(state.range(0)));
    TarvellAudioProcessor p;
    p.setRateAndBufferSizeDetails(kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    const int amountIndex = p.dbMainParam->getParameterIndex();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, kBlock);
    size_t pos = 0;
    bool rising = true;
    for (auto _ : state)
    {
        buffer.copyFrom(0, 0, in.left.data() + pos, kBlock);
        buffer.copyFrom(1, 0, in.right.data() + pos, kBlock);
        pos = (pos + kBlock) % (in.left.size() - kBlock);
        p.setRamp(amountIndex, {0, rising ? 0.2 : 0.9, kBlock, rising ? 0.9 : 0.2});
        rising = !rising;
        p.processBlock(buffer, midi);
        p.clearRamps();
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
} // namespace

BENCHMARK(BM_Engine)->Arg(kDrumLoop)->Arg(kDrumMix)->Arg(kNoise)->ArgName("input")->Unit(
    benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlockFloat)
    ->ArgNames({"input", "beat", "power"})
    ->Args({kDrumLoop, 0, 1})
    ->Args({kDrumMix, 0, 1})
    ->Args({kNoise, 0, 1})
    ->Args({kNoise, 1, 1})
    ->Args({kNoise, 0, 0})
    ->Args({kNoise, 1, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlockFloatAmountRamp)
    ->Arg(kDrumLoop)
    ->Arg(kDrumMix)
    ->Arg(kNoise)
    ->ArgName("input")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
