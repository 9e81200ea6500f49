/*
 * Hosts a plug-in for offline rendering and moves audio between files and buffers. loadPlugin and
 * loadLv2Plugin create an instance through the framework's VST3 or LV2 format; for an LV2 bundle
 * folder, choosePluginInBundle first uses private lilv worlds to pick the plug-in and to refuse
 * one that an installed copy would shadow. A caller then sets the channel layout, prepares the
 * instance, writes settings with applySettings, and runs processInBlocks over a buffer filled by
 * readAudioFile, saving the result with writeFloatWav. Failures come back as false or null, with a
 * reason in `error` where the function takes one.
 */
#include "hosted_plugin.h"

#include <lilv/lilv.h>

#include <cstdlib>
#include <memory>

namespace tarvell::render
{
namespace
{
// A private lilv world (the library the framework's LV2 hosting is built on), only to read
// bundles: which plug-ins one holds, and which bundle a host would take a plug-in from.
class Lv2Catalogue
{
public:
    // The world is freed with lilv_world_free when the catalogue goes, and each catalogue sees
    // only the bundles loaded into it.
    Lv2Catalogue() : world(lilv_world_new(), lilv_world_free) {}

    // The folders LV2 hosts search, in the order the framework's LV2 hosting searches them.
    void loadStandardLocations()
    {
        const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
        // LV2_PATH is colon-separated and searched in this order: the user's ~/.lv2, then
        // /usr/lib/lv2, then /usr/local/lib/lv2.
        const auto path = home.getChildFile(".lv2").getFullPathName() + ":/usr/lib/lv2:/usr/local/lib/lv2";
        std::unique_ptr<LilvNode, decltype(&lilv_node_free)> value(
            lilv_new_string(world.get(), path.toRawUTF8()), lilv_node_free);
        // The option has to be in place before lilv_world_load_all, which reads the bundles on
        // that path.
        lilv_world_set_option(world.get(), LILV_OPTION_LV2_PATH, value.get());
        lilv_world_load_all(world.get());
    }

    // Loads a bundle folder; its URI as lilv names it.
    juce::String loadBundle(const juce::File& bundle)
    {
        // The trailing separator makes the file URI end in a slash, the form lilv expects for a
        // bundle directory, so the returned URI can match the bundle URIs of the plug-ins.
        const auto path = juce::File::addTrailingSeparator(bundle.getFullPathName());
        std::unique_ptr<LilvNode, decltype(&lilv_node_free)> uri(
            lilv_new_file_uri(world.get(), nullptr, path.toRawUTF8()), lilv_node_free);
        lilv_world_load_bundle(world.get(), uri.get());
        // The node's text is copied into the returned juce::String before `uri` is freed at scope
        // end.
        return lilv_node_as_uri(uri.get());
    }

    // The plug-ins that come from the bundle with this URI.
    juce::StringArray pluginsFrom(const juce::String& bundleUri) const
    {
        juce::StringArray uris;
        const LilvPlugins* plugins = lilv_world_get_all_plugins(world.get());
        LILV_FOREACH(plugins, i, plugins)
        {
            const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
            // URIs are compared as exact strings, so the bundle URI must be spelled the way lilv
            // spells it.
            if (bundleUri == lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin)))
                uris.add(lilv_node_as_uri(lilv_plugin_get_uri(plugin)));
        }
        return uris;
    }

    // The bundle the plug-in with this URI is taken from, or empty.
    juce::String bundleOf(const juce::String& pluginUri) const
    {
        const LilvPlugins* plugins = lilv_world_get_all_plugins(world.get());
        LILV_FOREACH(plugins, i, plugins)
        {
            const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
            // The bundle of the first match in lilv's plug-in collection is returned.
            if (pluginUri == lilv_node_as_uri(lilv_plugin_get_uri(plugin)))
                return lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin));
        }
        return {};
    }

private:
    std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> world;
};

// Which plug-in of the bundle to host; empty, with a reason in `error`, if none fits or a
// plug-in with the same URI installed elsewhere would be hosted in its place.
juce::String choosePluginInBundle(const juce::File& bundle, const juce::String& uri, juce::String& error)
{
    // Only a folder holding a manifest.ttl counts as a bundle; anything else is refused before
    // lilv is asked.
    if (!bundle.isDirectory() || !bundle.getChildFile("manifest.ttl").existsAsFile())
    {
        error = "no LV2 bundle at " + bundle.getFullPathName();
        return {};
    }

    // A world holding only this bundle lists exactly its plug-ins, whatever else is installed.
    Lv2Catalogue alone;
    const auto inBundle = alone.pluginsFrom(alone.loadBundle(bundle));
    if (inBundle.isEmpty())
    {
        error = "no LV2 plug-in in " + bundle.getFullPathName();
        return {};
    }
    // With no URI given, only a bundle holding a single plug-in has an unambiguous choice;
    // otherwise the error lists the URIs to choose from.
    if (uri.isEmpty() && inBundle.size() > 1)
    {
        error = bundle.getFullPathName() +
                " holds several LV2 plug-ins; name one with --lv2: " + inBundle.joinIntoString(" ");
        return {};
    }
    const auto chosen = uri.isEmpty() ? inBundle[0] : uri;
    // A given URI must name a plug-in of this bundle, so a URI found only elsewhere is not
    // accepted.
    if (!inBundle.contains(chosen))
    {
        error = "the LV2 bundle " + bundle.getFullPathName() + " has no plug-in " + chosen;
        return {};
    }

    // A host takes the first bundle it finds for a URI, and the framework's LV2 hosting
    // reads the standard folders before any other.
    Lv2Catalogue asHosted;
    // The standard locations are loaded before the given bundle, so bundleOf reports the bundle
    // the chosen URI would come from; for example, with the same URI also in ~/.lv2, hostedFrom
    // names that bundle and the choice is refused.
    asHosted.loadStandardLocations();
    const auto bundleUri = asHosted.loadBundle(bundle);
    const auto hostedFrom = asHosted.bundleOf(chosen);
    if (hostedFrom != bundleUri)
    {
        error = "the LV2 plug-in " + chosen + " is also installed in " + hostedFrom +
                ", which an LV2 host loads instead of " + bundle.getFullPathName();
        return {};
    }
    return chosen;
}
} // namespace

juce::File installedBundle()
{
    const auto usersOwn =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3/Tarvell.vst3");
    // Example: a program at /opt/t/bin/tarvell-render gives /opt/t/lib/vst3/Tarvell.vst3, taken
    // beside the executable's bin folder.
    const auto besideProgram = juce::File::getSpecialLocation(juce::File::hostApplicationPath)
                                   .getParentDirectory()
                                   .getSiblingFile("lib/vst3/Tarvell.vst3");
    // ~/.vst3 wins whenever it is a folder; the path beside the program is used only when it alone
    // is a folder; with neither, the ~/.vst3 path is returned so the caller's error names it.
    return !usersOwn.isDirectory() && besideProgram.isDirectory() ? besideProgram : usersOwn;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::File& bundle, double sampleRate,
                                                      int blockSize, juce::String& error)
{
    // exists() rather than isDirectory(), so a plain file also gets as far as the format's own
    // check.
    if (!bundle.exists())
    {
        error = "no VST3 bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // A bundle can describe several types; only the first is created.
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
        return nullptr;
    }

    auto plugin = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    // The format may fill `error` itself; when it returns null and leaves `error` empty, this
    // generic reason takes its place.
    if (plugin == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be created";
    return plugin;
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2Plugin(const juce::String& uri, const juce::File& bundle,
                                                         double sampleRate, int blockSize,
                                                         juce::String& error)
{
    // A default-constructed File means no bundle was given; then `uri` goes straight to the
    // framework's search of the standard locations.
    const bool fromBundle = bundle != juce::File();
    // On failure choosePluginInBundle has already set `error` and returned empty, which ends the
    // load here.
    const auto chosen = fromBundle ? choosePluginInBundle(bundle, uri, error) : uri;
    if (chosen.isEmpty())
        return nullptr;

    juce::LV2PluginFormat format;
    // Scanning the bundle's parent folder lets the framework's LV2 format see plug-ins outside the
    // standard locations; choosePluginInBundle has already checked that no installed copy shadows
    // the chosen URI.
    if (fromBundle)
        format.searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()),
                                     false, false);

    juce::OwnedArray<juce::PluginDescription> types;
    // For this format the identifier passed is the plug-in URI, not a file path.
    format.findAllTypesForFile(types, chosen);
    if (types.isEmpty())
    {
        error =
            "no LV2 plug-in " + chosen + " where LV2 hosts look (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2)";
        return nullptr;
    }

    auto plugin = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr && error.isEmpty())
        error = "the LV2 plug-in " + chosen + " could not be created";
    return plugin;
}

bool setChannelLayout(juce::AudioPluginInstance& plugin, int numChannels)
{
    // Only 1 and 2 are accepted; for any other count `set` is built but never used.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (numChannels != 1 && numChannels != 2)
        return false;

    // A layout that already fits stays: the main output has the audio's channels and the main
    // input at least as many (further inputs, a side chain say, get silence). Otherwise the main
    // buses take the audio's channels and any others keep theirs.
    auto layout = plugin.getBusesLayout();
    // For example, stereo audio into a plug-in whose main buses are already stereo in and stereo
    // out leaves the layout untouched; a plug-in with a mono main output gets its main buses
    // changed.
    if (!layout.inputBuses.isEmpty() && !layout.outputBuses.isEmpty() &&
        layout.getMainOutputChannels() == numChannels && layout.getMainInputChannels() >= numChannels)
        return true;
    // A plug-in lacking an input or an output bus gets a fresh layout with exactly one of each, so
    // the writes to bus 0 below have a bus to write to.
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
    {
        layout = {};
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
    }
    layout.inputBuses.getReference(0) = set;
    layout.outputBuses.getReference(0) = set;
    // The plug-in has the final say; false means it refused the layout, and the caller reports it.
    return plugin.setBusesLayout(layout);
}

// Linear search for the first hosted parameter whose host ID equals hostId; parameters not of the
// hosted type are skipped, and null means there is no match.
juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& plugin, const juce::String& hostId)
{
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (hosted->getParameterID() == hostId)
                return p;
    return nullptr;
}

bool applySettings(juce::AudioPluginInstance& plugin, const PluginSettings& settings, juce::String& error)
{
    const auto description = plugin.getPluginDescription();
    // The format decides the ID scheme: LV2 IDs come from parameterTable by row, VST3 ones are the
    // decimal constants from the header.
    const bool lv2 = description.pluginFormatName == juce::LV2PluginFormat::getFormatName();
    // An empty setting returns true without touching the plug-in, so unset options keep the
    // plug-in's defaults.
    auto set = [&](const char* vst3Id, int row, std::optional<float> value)
    {
        if (!value)
            return true;
        // The framework's LV2 hosting names a control port's parameter "sym:" and the port's symbol.
        const auto id = lv2 ? "sym:" + juce::String(parameterTable[row].id) : juce::String(vst3Id);
        auto* p = findParameter(plugin, id);
        if (p == nullptr)
        {
            // Every host ID is listed so the error shows what the plug-in does offer.
            juce::StringArray known;
            for (auto* q : plugin.getParameters())
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(q))
                    known.add(hosted->getParameterID());
            error = "the plug-in has no parameter with host ID " + id + " (it has " +
                    known.joinIntoString(", ") + ")";
            return false;
        }
        // No range check is made here; the value goes to the parameter as it is.
        p->setValueNotifyingHost(*value);
        return true;
    };

    auto asSwitch = [](std::optional<bool> on) -> std::optional<float>
    {
        if (!on)
            return std::nullopt;
        return *on ? 1.0f : 0.0f;
    };

    // && stops at the first failure: amount is written before beat and power, and a missing beat
    // parameter leaves power unwritten.
    return set(kAmountParameterId, row::amount, settings.amount) &&
           set(kBeatParameterId, row::beatDetect, asSwitch(settings.beat)) &&
           set(kEnableParameterId, row::power, asSwitch(settings.power));
}

// Precondition: blockSize is at least 1, or the loop never advances.
void processInBlocks(juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    const int total = audio.getNumSamples();
    for (int start = 0; start < total; start += blockSize)
    {
        const int length = std::min(blockSize, total - start);
        // Each block is a view over the caller's channels starting at `start`, not a copy, so the
        // plug-in writes straight into `audio`; for example, 1000 frames at 512 give one block of
        // 512 and one of 488.
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                       length);
        plugin.processBlock(block, midi);
        // The MIDI buffer is emptied after each block, so events the plug-in put there do not
        // reach the next one.
        midi.clear();
    }
}

bool readAudioFile(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate,
                   juce::String& error)
{
    // Any of the framework's basic formats can be read, not only WAV.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // A missing file is refused before a reader is made; a null from createReaderFor also covers a
    // format it does not recognise.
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
    // The length must fit an int to size the buffer, and the negated rate test also rejects a NaN
    // rate.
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
    // sampleRate is set only on success; on every failure it keeps the caller's value.
    sampleRate = reader->sampleRate;
    return true;
}

bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                   juce::String& error)
{
    // The old file is removed first because a FileOutputStream on an existing file would write
    // after its end.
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
    // Ownership passes only once the writer exists; when creation fails above, `stream` still owns
    // and frees the stream.
    stream.release(); // the writer owns it now

    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
    {
        error = "writing " + file.getFullPathName() + " failed";
        return false;
    }
    // Destroying the writer finishes the file, so it is complete when true is returned; on the
    // failure path above the writer goes at scope exit instead.
    writer.reset();
    return true;
}
} // namespace tarvell::render
