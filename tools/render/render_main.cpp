// tarvell-render: runs a WAV file through the Tarvell VST3 bundle (or an LV2 plug-in),
// hosted the way a DAW hosts it, and writes the result as a 32-bit float WAV.

#include "hosted_plugin.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

namespace
{
constexpr int kExitFailure = 1; // the run itself failed: bundle, input, output
constexpr int kExitUsage = 2;   // the command line is wrong

constexpr int kDefaultBlock = 512;
// Upper bound for --block; parseCommandLine refuses anything larger.
constexpr int kMaxBlock = 65536;

const char* const kUsage = R"(usage: tarvell-render [options] INPUT.wav OUTPUT.wav

Runs INPUT through the Tarvell VST3 plug-in in host-sized blocks and writes OUTPUT
as a 32-bit float WAV with the input's sample rate and channels (mono or stereo).

options:
  --plugin PATH       the Tarvell.vst3 bundle (default: ~/.vst3/Tarvell.vst3, else the one
                      installed with this program, ../lib/vst3/Tarvell.vst3 from its folder)
  --lv2 URI           instead, the LV2 plug-in with this URI from where LV2 hosts look
                      (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2)
  --lv2-bundle PATH   instead, the LV2 plug-in in this bundle folder (with --lv2, the
                      one of its plug-ins that URI names)
  --pass-through      instead, no plug-in at all: the host's own cost, for --time
  --amount X          AMOUNT from 0 to 1 (default: the plug-in's 0.7)
  --beat on|off       Beat Detect switch (default: off)
  --power on|off      power switch; off passes the audio unchanged (default: on)
  --block N           frames per host block, 1 to 65536 (default: 512)
  --time              also print the processing's CPU time per frame
  --help              this text
)";

// The parsed command line, with defaults matching the usage text: bundle already holds
// installedBundle(), and bundleGiven tells an explicit --plugin apart from that default when the
// plug-in sources are checked for conflicts.
struct Command
{
    juce::File bundle = tarvell::render::installedBundle();
    bool bundleGiven = false;
    juce::String lv2Uri;
    juce::File lv2Bundle;
    bool passThrough = false;
    juce::File input;
    juce::File output;
    tarvell::render::PluginSettings settings;
    int blockSize = kDefaultBlock;
    bool time = false;
    bool help = false;

    // Either LV2 option selects LV2, so --lv2 together with --lv2-bundle counts as one choice:
    // that URI taken from that bundle.
    bool lv2() const { return lv2Uri.isNotEmpty() || lv2Bundle != juce::File(); }
};

// The host with nothing in it: what the block loop costs without a plug-in.
class PassThrough final : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "pass-through"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    // processBlock leaves the buffer untouched, so the output file equals the input; PassThrough
    // is not an AudioPluginInstance, so run skips applySettings for it.
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// Measures CPU time of the calling thread only (POSIX CLOCK_THREAD_CPUTIME_ID), so work a plug-in
// hands to other threads is not counted.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds plus nanoseconds: tv_sec 2 with tv_nsec 500000000 gives 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Only the exact words "on" and "off" are accepted; anything else, "ON" included, gives nullopt,
// which the caller reports.
std::optional<bool> parseSwitch(const juce::String& text)
{
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    return std::nullopt;
}

// strtod must consume the whole text: "0.5" passes, "0.5x" and "" fail, and "inf" or "nan" parse
// but fail isfinite.
bool parseNumber(const juce::String& text, double& value)
{
    const auto s = text.toStdString();
    if (s.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(value);
}

// False with a message in `error` when the command line is wrong.
bool parseCommandLine(const juce::StringArray& args, Command& command, juce::String& error)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        juce::String arg = args[i];
        juce::String value;

        // "--name=value" splits at the first '=', so a value may itself contain '='; a flag
        // written this way, such as --time=x, has its value ignored.
        if (arg.startsWith("--") && arg.containsChar('='))
        {
            value = arg.fromFirstOccurrenceOf("=", false, false);
            arg = arg.upToFirstOccurrenceOf("=", false, false);
        }
        else if (arg == "--plugin" || arg == "--lv2" || arg == "--lv2-bundle" || arg == "--amount" ||
                 arg == "--beat" || arg == "--power" || arg == "--block")
        {
            // An option that takes a value consumes the next argument whatever it looks like, so
            // "--amount -1" reads -1 and then fails the range check.
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
        }

        // Later options overwrite earlier ones; --help is only recorded here, so a parse error
        // later in the line still returns false.
        if (arg == "--help" || arg == "-h")
            command.help = true;
        else if (arg == "--plugin")
        {
            command.bundle = juce::File::getCurrentWorkingDirectory().getChildFile(value);
            command.bundleGiven = true;
        }
        else if (arg == "--lv2")
        {
            // An empty URI would leave lv2() false and quietly fall back to VST3, so "--lv2=" is
            // refused here.
            if (value.isEmpty())
            {
                error = "--lv2 needs a plug-in URI";
                return false;
            }
            command.lv2Uri = value;
        }
        else if (arg == "--lv2-bundle")
            command.lv2Bundle = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (arg == "--pass-through")
            command.passThrough = true;
        else if (arg == "--time")
            command.time = true;
        else if (arg == "--amount")
        {
            double amount = 0.0;
            if (!parseNumber(value, amount) || amount < 0.0 || amount > 1.0)
            {
                error = "--amount needs a number from 0 to 1, got '" + value + "'";
                return false;
            }
            command.settings.amount = static_cast<float>(amount);
        }
        else if (arg == "--beat" || arg == "--power")
        {
            const auto on = parseSwitch(value);
            if (!on)
            {
                error = arg + " needs on or off, got '" + value + "'";
                return false;
            }
            (arg == "--beat" ? command.settings.beat : command.settings.power) = on;
        }
        else if (arg == "--block")
        {
            double frames = 0.0;
            // Whole numbers only: "256" passes, while "256.5", "0" and "65537" fail; "1e3" passes
            // as 1000 because strtod reads exponents.
            if (!parseNumber(value, frames) || frames != std::floor(frames) || frames < 1 ||
                frames > kMaxBlock)
            {
                error = "--block needs a whole number from 1 to " + juce::String(kMaxBlock) + ", got '" +
                        value + "'";
                return false;
            }
            command.blockSize = static_cast<int>(frames);
        }
        else if (arg.startsWith("-") && arg.length() > 1)
        {
            // A lone "-" is not taken as an option and ends up positional; any other dash-led word
            // not matched above is refused.
            error = "unknown option " + arg;
            return false;
        }
        else
            positional.add(args[i]);
    }

    // --help skips every check below, so it needs no file arguments.
    if (command.help)
        return true;
    // Only an explicit --plugin counts, not the default bundle, so at most one of the three
    // plug-in sources may be named.
    if (int(command.bundleGiven) + int(command.lv2()) + int(command.passThrough) > 1)
    {
        error = "choose one of --plugin, --lv2/--lv2-bundle and --pass-through";
        return false;
    }
    // PassThrough takes no settings, so settings given with it are refused rather than ignored.
    if (command.passThrough && (command.settings.amount || command.settings.beat || command.settings.power))
    {
        error = "--pass-through hosts no plug-in to take --amount, --beat or --power";
        return false;
    }
    if (positional.size() != 2)
    {
        error = "expected an input and an output file, got " + juce::String(positional.size()) +
                " file argument(s)";
        return false;
    }

    // Both files resolve against the working directory; whether the input exists is checked later,
    // by readAudioFile.
    command.input = juce::File::getCurrentWorkingDirectory().getChildFile(positional[0]);
    command.output = juce::File::getCurrentWorkingDirectory().getChildFile(positional[1]);
    return true;
}

juce::String describe(const tarvell::render::PluginSettings& s)
{
    // Example: amount 0.7, beat unset and power on give "amount 0.700, beat default, power on".
    auto onOff = [](std::optional<bool> v)
    { return v ? juce::String(*v ? "on" : "off") : juce::String("default"); };
    return "amount " + (s.amount ? juce::String(*s.amount, 3) : juce::String("default")) + ", beat " +
           onOff(s.beat) + ", power " + onOff(s.power);
}

int fail(const juce::String& message)
{
    std::cerr << "tarvell-render: " << message << std::endl;
    return kExitFailure;
}

// The plug-in the command names, set up for `channels` channels; null, with a reason in
// `error`, if that fails.
std::unique_ptr<juce::AudioProcessor> hostPlugin(const Command& command, double sampleRate, int channels,
                                                 juce::String& error)
{
    using namespace tarvell::render;
    // Pass-through needs no loading and no layout; the same object serves any channel count.
    if (command.passThrough)
        return std::make_unique<PassThrough>();

    auto plugin = command.lv2()
                      ? loadLv2Plugin(command.lv2Uri, command.lv2Bundle, sampleRate, command.blockSize, error)
                      : loadPlugin(command.bundle, sampleRate, command.blockSize, error);
    // On a refused layout `plugin` is destroyed on return; the message starts with "the plug-in
    // refused", which run tests to decide whether to try mono instances.
    if (plugin != nullptr && !setChannelLayout(*plugin, channels))
    {
        const auto layout = plugin->getBusesLayout();
        error = "the plug-in refused " + juce::String(channels == 1 ? "mono" : "stereo") +
                " audio (its main buses: " + juce::String(layout.getMainInputChannels()) + " in, " +
                juce::String(layout.getMainOutputChannels()) + " out)";
        return nullptr;
    }
    return plugin;
}

int run(const Command& command)
{
    using namespace tarvell::render;

    // Only the VST3 path is checked up front, before the input is read; LV2 problems surface
    // later, in hostPlugin.
    if (!command.lv2() && !command.passThrough && !command.bundle.exists())
        return fail("no VST3 bundle at " + command.bundle.getFullPathName() +
                    " (install Tarvell, or pass --plugin)");

    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    juce::String error;
    if (!readAudioFile(command.input, audio, sampleRate, error))
        return fail(error);

    // One instance for the audio's channels; a plug-in that is mono only runs as one
    // instance per channel of stereo audio, as hosts run it.
    const int channels = audio.getNumChannels();
    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
    // Example: stereo audio into a plug-in that refuses stereo gets two mono instances, 0 for the
    // left channel and 1 for the right; if either fails, the stereo refusal is reported and
    // monoError is dropped.
    if (auto plugin = hostPlugin(command, sampleRate, channels, error))
        instances.push_back(std::move(plugin));
    else if (channels == 2 && error.startsWith("the plug-in refused"))
    {
        juce::String monoError;
        for (int ch = 0; ch < channels; ++ch)
            if (auto mono = hostPlugin(command, sampleRate, 1, monoError))
                instances.push_back(std::move(mono));
        if (instances.size() != 2)
            return fail(error);
    }
    else
        return fail(error);

    // perInstance is 2 with one stereo instance, 1 with two mono instances, and 1 for mono audio.
    const int perInstance = channels / static_cast<int>(instances.size());
    double cpuSeconds = 0.0;
    for (size_t k = 0; k < instances.size(); ++k)
    {
        auto& plugin = *instances[k];
        const int first = static_cast<int>(k) * perInstance;

        // Buses beyond the main one (a side chain) get silent channels of their own.
        const int needed =
            std::max({perInstance, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()});
        juce::AudioBuffer<float> work(needed, audio.getNumSamples());
        work.clear();
        for (int ch = 0; ch < perInstance; ++ch)
            work.copyFrom(ch, 0, audio, first + ch, 0, audio.getNumSamples());

        // Settings go in after prepareToPlay and before the first block; a PassThrough fails the
        // cast and skips them.
        plugin.prepareToPlay(sampleRate, command.blockSize);
        if (auto* instance = dynamic_cast<juce::AudioPluginInstance*>(&plugin))
            if (!applySettings(*instance, command.settings, error))
                return fail(error);

        // Only processInBlocks is timed, not loading, copying or prepareToPlay, and the times of
        // all instances are summed.
        const double cpuBefore = threadCpuSeconds();
        processInBlocks(plugin, work, command.blockSize);
        cpuSeconds += threadCpuSeconds() - cpuBefore;
        plugin.releaseResources();

        // Only the channels that carried audio are copied back; any extra side-chain or output
        // channels are dropped.
        for (int ch = 0; ch < perInstance; ++ch)
            audio.copyFrom(first + ch, 0, work, ch, 0, audio.getNumSamples());
    }
    // The count is kept for the timing line, then the instances are destroyed before the file is
    // written.
    const auto instanceCount = instances.size();
    instances.clear();

    if (!writeFloatWav(command.output, audio, sampleRate, error))
        return fail(error);

    std::cout << "Rendered " << command.input.getFullPathName() << " -> " << command.output.getFullPathName()
              << " (" << audio.getNumSamples() << " frames, " << channels << " ch, "
              << juce::String(sampleRate, 0) << " Hz, blocks of " << command.blockSize << "; "
              << describe(command.settings) << ")" << std::endl;
    // Example: 2,880,000 frames in 0.5 s of CPU time give 0.5e9 / 2,880,000 ≈ 173.611 ns per
    // frame; with two mono instances the summed time is still divided by the frame count only
    // once.
    if (command.time)
        std::cout << "Processing: " << audio.getNumSamples() << " frames in " << juce::String(cpuSeconds, 4)
                  << " s of CPU time (" << instanceCount << (instanceCount == 1 ? " instance" : " instances")
                  << "), ns per frame: "
                  << juce::String(cpuSeconds * 1e9 / std::max(1, audio.getNumSamples()), 3) << std::endl;
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    Command command;
    juce::String error;
    // Exit codes: 2 for a wrong command line, printed with the hint line; 0 for --help; otherwise
    // run's 0 or 1.
    if (!parseCommandLine(args, command, error))
    {
        std::cerr << "tarvell-render: " << error << "\n(tarvell-render --help shows the options)"
                  << std::endl;
        return kExitUsage;
    }

    // Help goes to standard output, unlike errors, and is printed before the framework is started.
    if (command.help)
    {
        std::cout << kUsage;
        return 0;
    }

    // Hosting needs the message manager; the framework is torn down after the plug-in is gone.
    juce::ScopedJuceInitialiser_GUI framework;
    return run(command);
}
