// The built bundle hosted through the framework's own VST3 hosting, as a JUCE-based DAW
// loads it: state that one hosted instance saves must bring a second one to the same
// settings and the same sound, and the host's bypass must pass the audio untouched.

#include "hosted_plugin.h"

#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace tarvell::render;

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 256;

// The shared drum loop, different noise on each side.
juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> audio(2, static_cast<int>(kSampleRate));
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto drums =
            tarvell::test::drumLoop(audio.getNumSamples(), kSampleRate, 77u + static_cast<unsigned>(ch));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(ch, i, static_cast<float>(drums[static_cast<size_t>(i)]));
    }
    // Power off and the host bypass must hand these back as they are.
    tarvell::test::writeSubnormals(audio, 1000);
    return audio;
}

std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto plugin = loadPlugin(juce::File(TARVELL_VST3_BUNDLE), kSampleRate, kBlock, error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin != nullptr)
    {
        EXPECT_TRUE(setChannelLayout(*plugin, 2));
        plugin->prepareToPlay(kSampleRate, kBlock);
    }
    return plugin;
}

// Output of a freshly prepared plug-in for the test signal.
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin)
{
    plugin.releaseResources();
    plugin.prepareToPlay(kSampleRate, kBlock);
    auto audio = testSignal();
    processInBlocks(plugin, audio, kBlock);
    return audio;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch),
                        sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}

float valueOf(juce::AudioProcessor& plugin, const char* hostId)
{
    auto* p = findParameter(plugin, hostId);
    EXPECT_NE(p, nullptr) << hostId;
    return p != nullptr ? p->getValue() : -1.0f;
}

TEST(JuceHosting, StateSavedThroughTheHostRestoresInASecondInstance)
{
    struct Case
    {
        const char* what;
        PluginSettings settings;
    };
    const Case cases[] = {
        {"beat on, amount 0.42", {0.42f, true, true}},
        {"power off, amount 0.1", {0.1f, false, false}},
    };

    auto defaults = load();
    ASSERT_NE(defaults, nullptr);
    const auto defaultSound = render(*defaults);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto first = load();
        ASSERT_NE(first, nullptr);
        juce::String error;
        ASSERT_TRUE(applySettings(*first, c.settings, error)) << error;
        const auto firstSound = render(*first); // the first block delivers the values
        ASSERT_FALSE(identical(firstSound, defaultSound));

        juce::MemoryBlock saved;
        first->getStateInformation(saved);
        ASSERT_GT(saved.getSize(), 0u);

        auto second = load();
        ASSERT_NE(second, nullptr);
        second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));

        EXPECT_NEAR(valueOf(*second, kAmountParameterId), *c.settings.amount, 1e-6);
        EXPECT_EQ(valueOf(*second, kBeatParameterId), *c.settings.beat ? 1.0f : 0.0f);
        EXPECT_EQ(valueOf(*second, kEnableParameterId), *c.settings.power ? 1.0f : 0.0f);
        EXPECT_TRUE(identical(render(*second), firstSound));
    }
}

TEST(JuceHosting, HostBypassIsTheFrameworkBypassAndPassesAudioUnchanged)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    auto* bypass = findParameter(*plugin, kBypassParameterId);
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(plugin->getBypassParameter(), bypass);
    EXPECT_EQ(bypass->getName(64), "Bypass");
    EXPECT_EQ(bypass->getValue(), 0.0f);

    juce::String error;
    ASSERT_TRUE(applySettings(*plugin, {1.0f, true, true}, error)) << error;
    const auto dry = testSignal();
    ASSERT_FALSE(identical(render(*plugin), dry));

    bypass->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(identical(render(*plugin), dry));
}
} // namespace
