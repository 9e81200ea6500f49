// tarvell-render against the processor itself: the built bundles, hosted through the
// framework's VST3 and LV2 hosting in a process of their own, must produce exactly the
// samples that a TarvellAudioProcessor gives for the same blocks and parameter values. Also
// the tool's refusals: what it says and the exit code, and no output file left behind.

#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "support/test_signals.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Used both for the WAV files and for the processor driven directly, so both paths run at one
// rate; readWav's rate is checked against it.
constexpr double kSampleRate = 44100.0;

// exitCode stays -1 when the tool could not start or did not finish within the wait, so those runs
// fail every expected code, which are 0, 1 or 2.
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

// The tool runs with HOME set to `home` when one is given: an LV2 host also looks in ~/.lv2,
// which must not hold whatever this machine has installed.
RunResult runRender(const juce::StringArray& arguments, const juce::File& home = {})
{
    // /usr/bin/env starts the tool with HOME replaced, so only the child sees the scratch home and
    // this process keeps its own.
    juce::StringArray command;
    if (home != juce::File())
        command.addArray({"/usr/bin/env", "HOME=" + home.getFullPathName()});
    command.add(TARVELL_RENDER_EXE);
    command.addArray(arguments);

    juce::ChildProcess process;
    RunResult result;
    // Standard output and error are both captured into one string, so a message is found whichever
    // stream the tool writes it to.
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        result.output = "could not start " + command.joinIntoString(" ");
        return result;
    }
    // Reads until the child closes its output, then waits up to 120000 ms; if it still runs it is
    // killed and exitCode stays -1.
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(120000))
        result.exitCode = static_cast<int>(process.getExitCode());
    else
        process.kill();
    return result;
}

// The shared drum loop, different noise in each channel.
juce::AudioBuffer<float> testSignal(int channels, int frames)
{
    juce::AudioBuffer<float> audio(channels, frames);
    for (int ch = 0; ch < channels; ++ch)
    {
        // The seed is offset by the channel number, so with two channels each side gets its own
        // noise.
        const auto drums =
            tarvell::test::drumLoop(frames, kSampleRate, 20240611u + static_cast<unsigned>(ch));
        for (int i = 0; i < frames; ++i)
            audio.setSample(ch, i, static_cast<float>(drums[static_cast<size_t>(i)]));
    }
    // Power off and the host bypass must hand these back as they are.
    tarvell::test::writeSubnormals(audio, 1000);
    return audio;
}

// Writes 32 bits per sample at kSampleRate; the ASSERTs return from this function early, and the
// caller's later steps then fail on the missing or short file.
void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    // Deleted first because a juce::FileOutputStream writes on after the end of a file that
    // already exists.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), kSampleRate, static_cast<unsigned>(audio.getNumChannels()), 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    // The writer now owns the stream and deletes it, so the unique_ptr gives it up; this happens
    // only after the null check, so a failed writer still leaves the stream to be freed here.
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

juce::AudioBuffer<float> readWav(const juce::File& file, double& sampleRate, int& bitsPerSample,
                                 bool& isFloatingPoint)
{
    juce::WavAudioFormat wav;
    // With true, the reader deletes the stream, also when opening fails, so the raw new is not
    // leaked.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(file), true));
    // An unreadable file gives an empty buffer and leaves the out-parameters as the caller set
    // them, so the caller's channel-count check fails.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels),
                                   static_cast<int>(reader->lengthInSamples));
    // Reads every frame from the start of the file; the two true flags ask for both the left and
    // right channels.
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    bitsPerSample = static_cast<int>(reader->bitsPerSample);
    isFloatingPoint = reader->usesFloatingPointData;
    return audio;
}

class ScratchFolder
{
public:
    // getNonexistentChildFile picks a name not yet in use, so each test gets its own folder; the
    // destructor removes it with everything the tool wrote.
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("tarvell-render-test", "", false))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file(const char* name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
};

// block is the number of frames per processBlock call, used both by the tool and by the direct
// loop; lv2 picks the LV2 bundle instead of the VST3 one.
struct RenderCase
{
    const char* name;
    int channels;
    float amount;
    bool beat;
    bool power;
    int block;
    bool lv2;
};

// GoogleTest prints a case in failure messages through PrintTo, so only its name is shown.
void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostedRender : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P(HostedRender, OutputEqualsTheProcessorDrivenDirectlyBitForBit)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    // 1.3 s at 44100 Hz is 57330 frames, not a multiple of any block size used here, so each run
    // ends on a short block, e.g. 191 blocks of 300 and then one of 30.
    const auto input = testSignal(c.channels, static_cast<int>(kSampleRate * 1.3));
    writeWav(scratch.file("in.wav"), input);

    juce::StringArray arguments = c.lv2 ? juce::StringArray{"--lv2-bundle", TARVELL_LV2_BUNDLE}
                                        : juce::StringArray{"--plugin", TARVELL_VST3_BUNDLE};
    // Amount goes out with six decimals, e.g. 0.83f as 0.830000; the switches go out as on or off.
    arguments.addArray({"--amount", juce::String(c.amount, 6), "--beat", c.beat ? "on" : "off", "--power",
                        c.power ? "on" : "off", "--block", juce::String(c.block),
                        scratch.file("in.wav").getFullPathName(), scratch.file("out.wav").getFullPathName()});
    // An empty home, so an LV2 host finds no installed copy in ~/.lv2.
    scratch.file("home").createDirectory();
    const auto run = runRender(arguments, scratch.file("home"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("Rendered")) << run.output;

    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    const auto hosted = readWav(scratch.file("out.wav"), rate, bits, isFloat);
    ASSERT_EQ(hosted.getNumChannels(), c.channels);
    ASSERT_EQ(hosted.getNumSamples(), input.getNumSamples());
    EXPECT_EQ(rate, kSampleRate);
    EXPECT_EQ(bits, 32);
    EXPECT_TRUE(isFloat);

    // The same blocks through the processor itself.
    TarvellAudioProcessor processor;
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(processor.setBusesLayout(layout));
    // Both calls use the rate and block size given to the tool, so the processor is prepared as
    // the hosted one is.
    processor.setRateAndBufferSizeDetails(kSampleRate, c.block);
    processor.prepareToPlay(kSampleRate, c.block);
    // Set after prepareToPlay, with the same normalized values the tool received on its command
    // line.
    processor.dbMainParam->setValueNotifyingHost(c.amount);
    processor.dbBeatParam->setValueNotifyingHost(c.beat ? 1.0f : 0.0f);
    processor.dbEnableParam->setValueNotifyingHost(c.power ? 1.0f : 0.0f);

    // A copy of the input that is processed in place and then compared with the hosted output.
    juce::AudioBuffer<float> direct(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < direct.getNumSamples(); start += c.block)
    {
        // The last block is shorter, e.g. 30 frames when blocks are 300.
        const int length = std::min(c.block, direct.getNumSamples() - start);
        // This constructor refers into direct's channels at start for length frames without
        // copying, so processBlock writes straight into direct.
        juce::AudioBuffer<float> block(direct.getArrayOfWritePointers(), direct.getNumChannels(), start,
                                       length);
        processor.processBlock(block, midi);
    }

    for (int ch = 0; ch < c.channels; ++ch)
    {
        int firstDifference = -1;
        // memcmp rather than ==, so any bit difference counts, including the subnormals testSignal
        // wrote and the sign of a zero.
        for (int i = 0; i < direct.getNumSamples() && firstDifference < 0; ++i)
            if (std::memcmp(direct.getReadPointer(ch, i), hosted.getReadPointer(ch, i), sizeof(float)) != 0)
                firstDifference = i;
        // The message is built even when nothing differs, so std::max keeps the index at 0 rather
        // than -1.
        EXPECT_EQ(firstDifference, -1) << "channel " << ch << " differs first at frame " << firstDifference
                                       << ": direct " << direct.getSample(ch, std::max(0, firstDifference))
                                       << ", hosted " << hosted.getSample(ch, std::max(0, firstDifference));
    }

    // The settings must have reached the plug-in: with power on, the sound changes.
    bool changed = false;
    // With power off the output must equal the input bit for bit; with power on at least one
    // channel must differ. One EXPECT covers both.
    for (int ch = 0; ch < c.channels && !changed; ++ch)
        changed = std::memcmp(input.getReadPointer(ch), hosted.getReadPointer(ch),
                              sizeof(float) * static_cast<size_t>(input.getNumSamples())) != 0;
    EXPECT_EQ(changed, c.power);
}

// The LV2 cases are all stereo, since the refusal test shows the LV2 build refusing mono audio.
INSTANTIATE_TEST_SUITE_P(
    Settings, HostedRender,
    ::testing::Values(RenderCase{"stereo_beat_on_odd_blocks", 2, 0.83f, true, true, 300, false},
                      RenderCase{"stereo_default_detector", 2, 0.25f, false, true, 512, false},
                      RenderCase{"mono_full_amount_small_blocks", 1, 1.0f, false, true, 64, false},
                      RenderCase{"power_off_passes_through", 2, 1.0f, true, false, 1024, false},
                      RenderCase{"lv2_stereo_beat_on_odd_blocks", 2, 0.83f, true, true, 300, true},
                      RenderCase{"lv2_stereo_full_amount_small_blocks", 2, 1.0f, false, true, 64, true},
                      RenderCase{"lv2_power_off_passes_through", 2, 1.0f, true, false, 1024, true}),
    tarvell::test::CaseName{});

TEST(RenderCommand, RefusesWithAClearMessageAndExitCode)
{
    ScratchFolder scratch;
    // Short inputs are enough, since every case here is expected to be refused.
    writeWav(scratch.file("in.wav"), testSignal(2, 4410));
    writeWav(scratch.file("mono.wav"), testSignal(1, 4410));
    // Exists but is not a WAV, so it must give the same cannot-read refusal as a missing file.
    scratch.file("noise.wav").replaceWithText("this is not a WAV file");
    const auto in = scratch.file("in.wav").getFullPathName();
    const auto out = scratch.file("out.wav").getFullPathName();
    const juce::String bundle = TARVELL_VST3_BUNDLE;

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    // Exit code 1 is for bundles, files and plug-ins that cannot be found, read or used, and 2 for
    // command lines the tool rejects; the switch case puts --power last so that nothing follows
    // it.
    const Case cases[] = {
        {"missing bundle", {"--plugin", "/nonexistent/Tarvell.vst3", in, out}, 1, "no VST3 bundle at"},
        {"missing input",
         {"--plugin", bundle, scratch.file("absent.wav").getFullPathName(), out},
         1,
         "cannot read"},
        {"input that is not audio",
         {"--plugin", bundle, scratch.file("noise.wav").getFullPathName(), out},
         1,
         "cannot read"},
        {"unwritable output", {"--plugin", bundle, in, "/nonexistent/folder/out.wav"}, 1, "cannot write"},
        {"amount above one", {"--plugin", bundle, "--amount", "1.5", in, out}, 2, "--amount needs a number"},
        {"amount not a number",
         {"--plugin", bundle, "--amount", "loud", in, out},
         2,
         "--amount needs a number"},
        {"switch neither on nor off",
         {"--plugin", bundle, "--beat", "yes", in, out},
         2,
         "--beat needs on or off"},
        {"switch without value", {"--plugin", bundle, in, out, "--power"}, 2, "--power needs a value"},
        {"zero block", {"--plugin", bundle, "--block", "0", in, out}, 2, "--block needs a whole number"},
        {"fractional block",
         {"--plugin", bundle, "--block", "2.5", in, out},
         2,
         "--block needs a whole number"},
        {"unknown option", {"--plugin", bundle, "--gain", "3", in, out}, 2, "unknown option --gain"},
        {"one file only", {"--plugin", bundle, in}, 2, "expected an input and an output file"},
        {"missing LV2 bundle", {"--lv2-bundle", "/nonexistent/Tarvell.lv2", in, out}, 1, "no LV2 bundle at"},
        {"VST3 bundle given as LV2", {"--lv2-bundle", bundle, in, out}, 1, "no LV2 bundle at"},
        {"unknown LV2 plug-in",
         {"--lv2", "urn:tarvell-test:absent", in, out},
         1,
         "no LV2 plug-in urn:tarvell-test:absent"},
        {"URI not in the bundle",
         {"--lv2-bundle", TARVELL_LV2_BUNDLE, "--lv2", "urn:tarvell-test:absent", in, out},
         1,
         "has no plug-in urn:tarvell-test:absent"},
        // The framework's LV2 plug-ins have the one layout they were built with, stereo here.
        {"mono through the LV2",
         {"--lv2-bundle", TARVELL_LV2_BUNDLE, scratch.file("mono.wav").getFullPathName(), out},
         1,
         "refused mono audio"},
        {"LV2 URI without value", {in, out, "--lv2"}, 2, "--lv2 needs a value"},
        {"two plug-ins", {"--plugin", bundle, "--lv2", TARVELL_LV2_URI, in, out}, 2, "choose one of"},
        {"pass-through and a plug-in",
         {"--pass-through", "--lv2", TARVELL_LV2_URI, in, out},
         2,
         "choose one of"},
        {"pass-through with settings", {"--pass-through", "--amount", "0.5", in, out}, 2, "hosts no plug-in"},
    };

    scratch.file("home").createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // All cases share one home and one out.wav, so a case that wrongly wrote out.wav would
        // also fail the existence check of every later case.
        const auto run = runRender(c.arguments, scratch.file("home"));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        // The output must begin with the prefix, so nothing is printed ahead of the refusal.
        EXPECT_TRUE(run.output.startsWith("tarvell-render: ")) << run.output;
        EXPECT_FALSE(scratch.file("out.wav").exists());
    }
}
// The host with nothing in it leaves the audio as it was and says what its block loop cost.
TEST(RenderCommand, PassThroughKeepsTheAudioAndTimesTheHost)
{
    ScratchFolder scratch;
    const auto input = testSignal(2, 44100);
    writeWav(scratch.file("in.wav"), input);
    // --pass-through hosts no plug-in, and --time asks for the timing lines checked below.
    const auto run = runRender({"--pass-through", "--time", scratch.file("in.wav").getFullPathName(),
                                scratch.file("out.wav").getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // 44100 is the frame count of the input written above.
    EXPECT_TRUE(run.output.contains("Processing: 44100 frames in")) << run.output;
    EXPECT_TRUE(run.output.contains("ns per frame: ")) << run.output;

    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    const auto output = readWav(scratch.file("out.wav"), rate, bits, isFloat);
    ASSERT_EQ(output.getNumChannels(), 2);
    ASSERT_EQ(output.getNumSamples(), input.getNumSamples());
    // The output must match the input bit for bit, subnormals included.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(output.getReadPointer(ch), input.getReadPointer(ch),
                              sizeof(float) * static_cast<size_t>(input.getNumSamples())),
                  0);
}

// A bundle whose plug-in is also installed in ~/.lv2 is refused: an LV2 host would take the
// installed one, and the render would quietly not be of the bundle asked for.
TEST(RenderCommand, RefusesAnLv2BundleThatAnInstalledCopyWouldShadow)
{
    ScratchFolder scratch;
    writeWav(scratch.file("in.wav"), testSignal(2, 4410));
    const juce::File built(TARVELL_LV2_BUNDLE);
    const auto home = scratch.file("home");
    ASSERT_TRUE(home.getChildFile(".lv2").createDirectory());
    // The same built bundle is copied twice, into the scratch home's ~/.lv2 and into a folder
    // elsewhere, so both places hold the same plug-in URI.
    ASSERT_TRUE(built.copyDirectoryTo(home.getChildFile(".lv2/Tarvell.lv2")));
    ASSERT_TRUE(built.copyDirectoryTo(scratch.file("elsewhere/Tarvell.lv2")));

    const auto in = scratch.file("in.wav").getFullPathName();
    const auto out = scratch.file("out.wav").getFullPathName();
    const auto shadowed =
        runRender({"--lv2-bundle", scratch.file("elsewhere/Tarvell.lv2").getFullPathName(), in, out}, home);
    // Asking for the copy elsewhere must be refused with code 1 and leave no output file.
    EXPECT_EQ(shadowed.exitCode, 1) << shadowed.output;
    EXPECT_TRUE(shadowed.output.contains("is also installed in")) << shadowed.output;
    EXPECT_FALSE(scratch.file("out.wav").exists());

    // The installed copy itself, by bundle or by URI, is fine.
    const auto byBundle =
        runRender({"--lv2-bundle", home.getChildFile(".lv2/Tarvell.lv2").getFullPathName(), in, out}, home);
    EXPECT_EQ(byBundle.exitCode, 0) << byBundle.output;
    // By URI alone, the host finds the copy installed in the scratch home, and the render
    // succeeds.
    const auto byUri = runRender({"--lv2", TARVELL_LV2_URI, in, out}, home);
    EXPECT_EQ(byUri.exitCode, 0) << byUri.output;
}
} // namespace
