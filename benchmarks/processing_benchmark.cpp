// Cost per stereo frame of the engine alone and of the float processBlock, with the
// real-time factor for a 48 kHz stereo stream (frames processed per second / 48000).

#include "processor/PluginProcessor.h"
#include "processor/dsp_engine.h"
#include "processor/filter_design.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::vector<float> drumLoop(int frames, unsigned seed, bool dense = false)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
    {
        const double t = dense ? 0.0 : std::fmod(n / kRate, 0.25);
        v[static_cast<size_t>(n)] =
            static_cast<float>(0.6 * std::exp(-t * 30.0) * noise(rng) +
                               0.2 * std::sin(2.0 * 3.141592653589793 * 110.0 * n / kRate));
    }
    return v;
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

void BM_Engine(benchmark::State& state)
{
    const auto left = drumLoop(static_cast<int>(kRate), 1);
    const auto right = drumLoop(static_cast<int>(kRate), 2);
    tarvell::CDSP dsp{};
    size_t pos = 0;
    for (auto _ : state)
    {
        tarvell::designFilters(dsp, kRate, false);
        const auto k = tarvell::SmoothingCoefficients::forSampleRate(kRate);
        for (int i = 0; i < kBlock; ++i, pos = (pos + 1) % left.size())
        {
            double l, r;
            dsp.DoProcess(left[pos], right[pos], &l, &r, k, 0.7, false);
            benchmark::DoNotOptimize(l);
            benchmark::DoNotOptimize(r);
        }
    }
    setCounters(state);
}

void BM_ProcessBlockFloat(benchmark::State& state)
{
    const bool dense = state.range(0) != 0;
    TarvellAudioProcessor p;
    p.setRateAndBufferSizeDetails(kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    juce::MidiBuffer midi;
    const auto left = drumLoop(static_cast<int>(kRate), 3, dense);
    const auto right = drumLoop(static_cast<int>(kRate), 4, dense);
    juce::AudioBuffer<float> buffer(2, kBlock);
    size_t pos = 0;
    for (auto _ : state)
    {
        // Fresh input every block; the copy costs well under 1 % of the processing.
        buffer.copyFrom(0, 0, left.data() + pos, kBlock);
        buffer.copyFrom(1, 0, right.data() + pos, kBlock);
        pos = (pos + kBlock) % (left.size() - kBlock);
        p.processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
} // namespace

BENCHMARK(BM_Engine)->Unit(benchmark::kMicrosecond);
// Arg 0: a drum loop. Arg 1: steady full-band noise, the costliest input (the detector
// never rests below its knee).
BENCHMARK(BM_ProcessBlockFloat)->Arg(0)->Arg(1)->ArgName("dense")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
