/*
 * Checks that the processor's audio callbacks neither allocate memory nor take locks, using a
 * RealtimeGuard that counts both while it is alive. The first test shows that the guard sees an
 * allocation and a lock at all, so a zero count in the second test means something. Both tests
 * skip when counting is unavailable. The second test prepares a fresh processor for each bus
 * layout and runs both the float and the double processBlock over block lengths from empty to
 * longer than prepared, with both beat settings.
 */
#include "processor/PluginProcessor.h"
#include "support/realtime_guard.h"
#include "support/realtime_self_check.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>

using tarvell::test::RealtimeGuard;

namespace
{
void* volatile sink = nullptr;

// Fixed seeds give every run the same samples; they are drawn as float in [-1, 1) and converted to
// T.
template <typename T> void fillNoise(juce::AudioBuffer<T>& b, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample(ch, i, static_cast<T>(d(rng)));
}
} // namespace

TEST(Realtime, GuardSeesAllocationsAndLocks)
{
    if (!RealtimeGuard::isCounting())
        GTEST_SKIP() << "allocations and locks are " << RealtimeGuard::whyNotCounting();
    RealtimeGuard guard;
    juce::AudioBuffer<float> buffer(2, 1000);
    sink = buffer.getWritePointer(0); // keeps the allocation from being optimised away
    std::mutex m;
    {
        std::lock_guard<std::mutex> lock(m);
    }
    EXPECT_GE(guard.counts().allocations, 1u);
    EXPECT_GE(guard.counts().locks, 1u);
    tarvell::test::expectGuardCountsEachCallFromAModule();
}

TEST(Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    if (!RealtimeGuard::isCounting())
        GTEST_SKIP() << "allocations and locks are " << RealtimeGuard::whyNotCounting();

    for (auto layout : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
    {
        TarvellAudioProcessor p;
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(layout);
        l.outputBuses.add(layout);
        ASSERT_TRUE(p.setBusesLayout(l));
        p.setRateAndBufferSizeDetails(48000.0, 512);
        p.prepareToPlay(48000.0, 512);
        juce::MidiBuffer midi;

        // 4096 and 5000 are longer than the announced 512.
        for (int frames : {0, 1, 64, 512, 4096, 5000})
        {
            // The buffers are allocated before the guard exists, so only what processBlock itself
            // does is counted.
            juce::AudioBuffer<float> f(layout.size(), frames);
            juce::AudioBuffer<double> d(layout.size(), frames);
            fillNoise(f, 1);
            fillNoise(d, 2);
            for (bool beat : {false, true})
            {
                // Host writes come from other threads; only the process calls are guarded.
                p.dbBeatParam->setValueNotifyingHost(beat ? 1.0f : 0.0f);
                p.dbMainParam->setValueNotifyingHost(beat ? 0.25f : 1.0f);
                // The guard's lifetime covers exactly the two process calls, and its counts are
                // read before it goes out of scope.
                RealtimeGuard guard;
                p.processBlock(f, midi);
                p.processBlock(d, midi);
                const auto counts = guard.counts();
                EXPECT_EQ(counts.allocations, 0u) << frames << " frames, " << layout.getDescription();
                EXPECT_EQ(counts.locks, 0u) << frames << " frames";
            }
        }
    }
}
