#pragma once

// Loading the built plug-in through JUCE's VST3 hosting and running audio through it in
// host-sized blocks: what tarvell-render does, kept apart so tests can drive it too.

#include "processor/parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace tarvell::render
{
// The host parameter IDs, as a VST3 host reports them (decimal VST3 ParamIDs). An LV2 host sees
// each parameter as a control port whose symbol is its row's ID in the parameter table.
inline constexpr const char* kEnableParameterId = "1343375265";
inline constexpr const char* kBeatParameterId = "808002900";
inline constexpr const char* kAmountParameterId = "808326999";
inline constexpr const char* kBypassParameterId = "1652125811";

// Values to set before rendering; an empty one keeps the plug-in's own default.
struct PluginSettings
{
    std::optional<float> amount; // 0 to 1
    std::optional<bool> beat;
    std::optional<bool> power;
};

// The installed bundle: ~/.vst3/Tarvell.vst3 when it exists (the user's own install, which hosts
// also prefer), otherwise the one installed with this program (<prefix>/lib/vst3 beside
// <prefix>/bin), otherwise ~/.vst3/Tarvell.vst3 again, for the error message.
juce::File installedBundle();

// Creates the plug-in from a .vst3 bundle. Null, with a reason in `error`, on failure.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::File& bundle, double sampleRate,
                                                      int blockSize, juce::String& error);

// Creates an LV2 plug-in through the framework's LV2 hosting: by URI from where LV2 hosts
// look (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2), or from a bundle folder (its only
// plug-in, or the one `uri` names). Null, with a reason in `error`, on failure.
std::unique_ptr<juce::AudioPluginInstance> loadLv2Plugin(const juce::String& uri, const juce::File& bundle,
                                                         double sampleRate, int blockSize,
                                                         juce::String& error);

// Mono in/mono out or stereo in/stereo out to match the audio; false if refused.
bool setChannelLayout(juce::AudioPluginInstance& plugin, int numChannels);

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& plugin, const juce::String& hostId);

// Writes the given values through the hosted parameters (delivered with the next block).
bool applySettings(juce::AudioPluginInstance& plugin, const PluginSettings& settings, juce::String& error);

// Processes `audio` in place, `blockSize` frames at a time; the last block may be shorter.
void processInBlocks(juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, int blockSize);

bool readAudioFile(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate,
                   juce::String& error);

// 32-bit float WAV.
bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                   juce::String& error);
} // namespace tarvell::render
