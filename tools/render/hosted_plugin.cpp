#include "hosted_plugin.h"

#include <cstdlib>

namespace tarvell::render
{
juce::File installedBundle()
{
    const auto usersOwn =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3/Tarvell.vst3");
    const auto besideProgram = juce::File::getSpecialLocation(juce::File::hostApplicationPath)
                                   .getParentDirectory()
                                   .getSiblingFile("lib/vst3/Tarvell.vst3");
    return !usersOwn.isDirectory() && besideProgram.isDirectory() ? besideProgram : usersOwn;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::File& bundle, double sampleRate,
                                                      int blockSize, juce::String& error)
{
    if (!bundle.exists())
    {
        error = "no VST3 bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
        return nullptr;
    }

    auto plugin = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be created";
    return plugin;
}

bool setChannelLayout(juce::AudioPluginInstance& plugin, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (numChannels != 1 && numChannels != 2)
        return false;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    return plugin.setBusesLayout(layout);
}

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& plugin, const juce::String& hostId)
{
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (hosted->getParameterID() == hostId)
                return p;
    return nullptr;
}

bool applySettings(juce::AudioProcessor& plugin, const PluginSettings& settings, juce::String& error)
{
    auto set = [&](const char* id, std::optional<float> value)
    {
        if (!value)
            return true;
        auto* p = findParameter(plugin, id);
        if (p == nullptr)
        {
            error = "the plug-in has no parameter with host ID " + juce::String(id);
            return false;
        }
        p->setValueNotifyingHost(*value);
        return true;
    };

    auto asSwitch = [](std::optional<bool> on) -> std::optional<float>
    {
        if (!on)
            return std::nullopt;
        return *on ? 1.0f : 0.0f;
    };

    return set(kAmountParameterId, settings.amount) && set(kBeatParameterId, asSwitch(settings.beat)) &&
           set(kEnableParameterId, asSwitch(settings.power));
}

void processInBlocks(juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    const int total = audio.getNumSamples();
    for (int start = 0; start < total; start += blockSize)
    {
        const int length = std::min(blockSize, total - start);
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                       length);
        plugin.processBlock(block, midi);
        midi.clear();
    }
}

bool readAudioFile(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate,
                   juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader(file.existsAsFile() ? formats.createReaderFor(file)
                                                                        : nullptr);
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + " as an audio file";
        return false;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = file.getFullPathName() + " has " + juce::String(reader->numChannels) +
                " channels; mono or stereo is needed";
        return false;
    }
    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max() ||
        !(reader->sampleRate > 0.0))
    {
        error = file.getFullPathName() + " holds no usable audio";
        return false;
    }

    audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    if (!reader->read(&audio, 0, audio.getNumSamples(), 0, true, true))
    {
        error = "cannot read " + file.getFullPathName() + " as an audio file";
        return false;
    }
    sampleRate = reader->sampleRate;
    return true;
}

bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                   juce::String& error)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write a WAV file at " + file.getFullPathName();
        return false;
    }
    stream.release(); // the writer owns it now

    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
    {
        error = "writing " + file.getFullPathName() + " failed";
        return false;
    }
    writer.reset();
    return true;
}
} // namespace tarvell::render
