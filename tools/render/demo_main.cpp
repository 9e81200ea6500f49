// tarvell-demo: the two steps around tarvell-render in the demo. It writes the synthesised
// drum loop, and it draws the dry and processed files one above the other as a PNG.

#include "drum_loop.h"
#include "hosted_plugin.h"
#include "waveform_picture.h"

#include <iostream>

namespace
{
const char* const kUsage = R"(usage:
  tarvell-demo drumloop OUTPUT.wav
      writes a two-bar stereo drum loop (48 kHz, 32-bit float)
  tarvell-demo drummix OUTPUT.wav [SECONDS]
      writes a dense stereo drum mix, 60 seconds unless given (48 kHz, 32-bit float)
  tarvell-demo picture DRY.wav PROCESSED.wav OUTPUT.png [CAPTION]
      draws both files one above the other to the same scale
)";

// Exit status 2 marks a wrong command line, while fail returns 1 for a run that went wrong.
int usage()
{
    std::cerr << kUsage;
    return 2;
}

int fail(const juce::String& message)
{
    std::cerr << "tarvell-demo: " << message << std::endl;
    return 1;
}

// Relative paths resolve against the current working directory; absolute ones stand as given.
juce::File argFile(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// Every file this program writes is at this rate, which is passed both to the synthesiser and to
// the WAV header.
constexpr double kDemoRate = 48000.0;

int writeDrums(const juce::File& output, const juce::AudioBuffer<float>& drums, const char* what)
{
    juce::String error;
    if (!tarvell::render::writeFloatWav(output, drums, kDemoRate, error))
        return fail(error);
    std::cout << what << ": " << output.getFullPathName() << std::endl;
    return 0;
}

// Empty text means the argument was left out and gives 60 s; text getDoubleValue cannot read gives
// 0 and, like NaN, fails the negated range test, so anything outside (0, 3600] seconds prints the
// usage.
int writeMix(const juce::File& output, const juce::String& secondsText)
{
    const double seconds = secondsText.isEmpty() ? 60.0 : secondsText.getDoubleValue();
    if (!(seconds > 0.0 && seconds <= 3600.0))
        return usage();
    return writeDrums(output, tarvell::render::synthesiseDrumMix(kDemoRate, seconds), "Drum mix");
}

int drawPicture(const juce::File& dryFile, const juce::File& processedFile, const juce::File& output,
                const juce::String& caption)
{
    juce::AudioBuffer<float> dry, processed;
    double dryRate = 0.0, processedRate = 0.0;
    juce::String error;
    if (!tarvell::render::readAudioFile(dryFile, dry, dryRate, error) ||
        !tarvell::render::readAudioFile(processedFile, processed, processedRate, error))
        return fail(error);

    // The time axis is scaled by the dry file's rate only; a caption, when given, is appended in
    // brackets to the lower label.
    const auto image = tarvell::render::drawWaveformComparison(
        dry, processed, dryRate, "Dry: " + dryFile.getFileName(),
        "Through Tarvell: " + processedFile.getFileName() + (caption.isEmpty() ? "" : "  (" + caption + ")"));

    // The old file is removed first because a FileOutputStream on an existing file writes after
    // its current end.
    output.deleteFile();
    juce::FileOutputStream stream(output);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        return fail("cannot write " + output.getFullPathName());
    std::cout << "Picture: " << output.getFullPathName() << std::endl;
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    // Fonts and image codecs want the framework up; no window is ever opened.
    juce::ScopedJuceInitialiser_GUI framework;

    // args[2] and args[4] are read even when that argument was not given; StringArray returns an
    // empty string for an index out of range, which writeMix and drawPicture take as "not given".
    if (args.size() == 2 && args[0] == "drumloop")
        return writeDrums(argFile(args[1]), tarvell::render::synthesiseDrumLoop(kDemoRate), "Drum loop");
    if ((args.size() == 2 || args.size() == 3) && args[0] == "drummix")
        return writeMix(argFile(args[1]), args[2]);
    if ((args.size() == 4 || args.size() == 5) && args[0] == "picture")
        return drawPicture(argFile(args[1]), argFile(args[2]), argFile(args[3]), args[4]);
    return usage();
}
