#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// The host saves and restores on its own thread while the audio thread keeps processing.
// Run under ThreadSanitizer this proves the two share nothing but atomic parameter values.
TEST(StateConcurrency, SaveAndRestoreWhileProcessing)
{
    TarvellAudioProcessor processor;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    // Two settings on the amount grid, so that each restore saves back the same bytes.
    juce::MemoryBlock first, second;
    {
        TarvellAudioProcessor a, b;
        a.dbEnableParam->setValueNotifyingHost(0.0f);
        a.dbBeatParam->setValueNotifyingHost(1.0f);
        a.dbMainParam->setValueNotifyingHost(0.2f);
        b.dbMainParam->setValueNotifyingHost(0.9f);
        a.getStateInformation(first);
        b.getStateInformation(second);
    }

    std::atomic<bool> stateDone{false};
    std::atomic<int> blocks{0};

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            int n = 0;
            while (!stateDone.load() || blocks.load() < 200)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(ch, i, ((n + i) % 97 == 0) ? 0.9f : 0.01f);
                processor.processBlock(buffer, midi);
                ++n;
                blocks.fetch_add(1);
            }
        });

    // Let the audio thread get going before the first restore.
    while (blocks.load() < 10)
        std::this_thread::yield();

    juce::MemoryBlock saved;
    int mismatches = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const auto& source = (i % 2 == 0) ? first : second;
        processor.setStateInformation(source.getData(), static_cast<int>(source.getSize()));
        processor.getStateInformation(saved);
        if (saved != source)
            ++mismatches;
    }
    stateDone.store(true);
    audio.join();

    EXPECT_EQ(mismatches, 0);
    EXPECT_GE(blocks.load(), 200);
}
} // namespace
