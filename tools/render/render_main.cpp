// tarvell-render: runs a WAV file through the Tarvell VST3 bundle, hosted the way a DAW
// hosts it, and writes the result as a 32-bit float WAV.

#include "hosted_plugin.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
constexpr int kExitFailure = 1; // the run itself failed: bundle, input, output
constexpr int kExitUsage = 2;   // the command line is wrong

constexpr int kDefaultBlock = 512;
constexpr int kMaxBlock = 65536;

const char* const kUsage = R"(usage: tarvell-render [options] INPUT.wav OUTPUT.wav

Runs INPUT through the Tarvell VST3 plug-in in host-sized blocks and writes OUTPUT
as a 32-bit float WAV with the input's sample rate and channels (mono or stereo).

options:
  --plugin PATH     the Tarvell.vst3 bundle (default: ~/.vst3/Tarvell.vst3, else the one
                    installed with this program, ../lib/vst3/Tarvell.vst3 from its folder)
  --amount X        AMOUNT from 0 to 1 (default: the plug-in's 0.7)
  --beat on|off     Beat Detect switch (default: off)
  --power on|off    power switch; off passes the audio unchanged (default: on)
  --block N         frames per host block, 1 to 65536 (default: 512)
  --help            this text
)";

struct Command
{
    juce::File bundle = tarvell::render::installedBundle();
    juce::File input;
    juce::File output;
    tarvell::render::PluginSettings settings;
    int blockSize = kDefaultBlock;
    bool help = false;
};

std::optional<bool> parseSwitch(const juce::String& text)
{
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    return std::nullopt;
}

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

        if (arg.startsWith("--") && arg.containsChar('='))
        {
            value = arg.fromFirstOccurrenceOf("=", false, false);
            arg = arg.upToFirstOccurrenceOf("=", false, false);
        }
        else if (arg == "--plugin" || arg == "--amount" || arg == "--beat" || arg == "--power" ||
                 arg == "--block")
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
        }

        if (arg == "--help" || arg == "-h")
            command.help = true;
        else if (arg == "--plugin")
            command.bundle = juce::File::getCurrentWorkingDirectory().getChildFile(value);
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
            error = "unknown option " + arg;
            return false;
        }
        else
            positional.add(args[i]);
    }

    if (command.help)
        return true;
    if (positional.size() != 2)
    {
        error = "expected an input and an output file, got " + juce::String(positional.size()) +
                " file argument(s)";
        return false;
    }

    command.input = juce::File::getCurrentWorkingDirectory().getChildFile(positional[0]);
    command.output = juce::File::getCurrentWorkingDirectory().getChildFile(positional[1]);
    return true;
}

juce::String describe(const tarvell::render::PluginSettings& s)
{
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

int run(const Command& command)
{
    using namespace tarvell::render;

    if (!command.bundle.exists())
        return fail("no VST3 bundle at " + command.bundle.getFullPathName() +
                    " (install Tarvell, or pass --plugin)");

    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    juce::String error;
    if (!readAudioFile(command.input, audio, sampleRate, error))
        return fail(error);

    auto plugin = loadPlugin(command.bundle, sampleRate, command.blockSize, error);
    if (plugin == nullptr)
        return fail(error);

    if (!setChannelLayout(*plugin, audio.getNumChannels()))
        return fail("the plug-in refused " + juce::String(audio.getNumChannels() == 1 ? "mono" : "stereo") +
                    " audio");

    plugin->prepareToPlay(sampleRate, command.blockSize);
    if (!applySettings(*plugin, command.settings, error))
        return fail(error);

    processInBlocks(*plugin, audio, command.blockSize);
    plugin->releaseResources();
    plugin.reset();

    if (!writeFloatWav(command.output, audio, sampleRate, error))
        return fail(error);

    std::cout << "Rendered " << command.input.getFullPathName() << " -> " << command.output.getFullPathName()
              << " (" << audio.getNumSamples() << " frames, " << audio.getNumChannels() << " ch, "
              << juce::String(sampleRate, 0) << " Hz, blocks of " << command.blockSize << "; "
              << describe(command.settings) << ")" << std::endl;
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
    if (!parseCommandLine(args, command, error))
    {
        std::cerr << "tarvell-render: " << error << "\n(tarvell-render --help shows the options)"
                  << std::endl;
        return kExitUsage;
    }

    if (command.help)
    {
        std::cout << kUsage;
        return 0;
    }

    // Hosting needs the message manager; the framework is torn down after the plug-in is gone.
    juce::ScopedJuceInitialiser_GUI framework;
    return run(command);
}
