// The built VST3 hosted the way a JUCE-based DAW hosts it, driven harder than any DAW would:
// every sample rate from 8 kHz to 384 kHz, block sizes from 1 to 8192 (odd ones, and blocks
// longer than announced), mono and stereo, all parameters automated at random every block,
// state saved and restored while audio runs, and editors coming and going on the message
// thread while another thread processes. For finite input the output must stay finite, the
// process must survive, and the audio callback must not touch the heap.
//
// Heap use is counted on the processing thread around each hosted process call, so it covers
// the host's side, the framework's VST3 wrapper inside the plug-in and our processor: no block
// may allocate, whatever runs on the other threads.

#include "hosted_plugin.h"
#include "support/realtime_guard.h"
#include "support/x11_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own message pump (no modal loops in this build).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace tarvell::render;
using tarvell::test::RealtimeCounts;
using tarvell::test::RealtimeGuard;
using tarvell::test::SystemCallWatch;
using namespace std::chrono_literals;

constexpr double kSampleRates[] = {8000.0,  11025.0, 16000.0, 22050.0,  32000.0,  44100.0,
                                   48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0};

// Odd, even, tiny and huge; every one of them within the announced maximum below.
constexpr int kBlockSizes[] = {1,   2,   3,   5,   7,    16,   31,   64,   100,  127,  128,  255,  256, 257,
                               441, 511, 512, 999, 1000, 1023, 1024, 2047, 2048, 4095, 4096, 8191, 8192};
constexpr int kAnnouncedBlock = 8192;

// Announced small, then sent more, up to four times as much and far beyond: hosts do this when
// they change their buffer on the fly or render offline.
constexpr int kShortAnnouncement = 64;
constexpr int kOversizedBlocks[] = {65, 100, 128, 255, 256, 512, 4097, 8192};

// How much audio goes through while an editor stays open: a tenth of a second or so in a Release
// build, longer under the sanitizers.
constexpr std::size_t kBlocksWithEditorOpen = 500;

std::unique_ptr<juce::AudioPluginInstance> loadHosted(double sampleRate, int channels, int block)
{
    juce::String error;
    auto plugin = loadPlugin(juce::File(TARVELL_VST3_BUNDLE), sampleRate, block, error);
    EXPECT_NE(plugin, nullptr) << error.toStdString();
    if (plugin == nullptr)
        return nullptr;
    EXPECT_TRUE(setChannelLayout(*plugin, channels)) << channels << " channels refused";
    plugin->prepareToPlay(sampleRate, block);
    // The framework's hosting code (the host's side, not the plug-in) sizes its own channel
    // tables in its first block; the plug-in is held to no heap use from its very first call
    // by the dlopen-host tests.
    juce::AudioBuffer<float> silence(channels, 1);
    silence.clear();
    juce::MidiBuffer midi;
    plugin->processBlock(silence, midi);
    return plugin;
}

//==============================================================================
// Finite but hostile input: loud, tiny, denormal, DC, clicks, silence, noise.
class SignalSource
{
public:
    explicit SignalSource(juce::int64 seed) : random(seed) {}

    void fill(juce::AudioBuffer<float>& buffer, int numSamples)
    {
        const int kind = random.nextInt(8);
        const float scale = kind == 0 ? 1.0e4f : kind == 1 ? 1.0e-30f : 1.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            float* out = buffer.getWritePointer(ch);
            for (int i = 0; i < numSamples; ++i)
            {
                float v = 0.0f;
                switch (kind)
                {
                    case 2:
                        v = 0.0f;
                        break;
                    case 3:
                        v = 0.9f;
                        break; // DC
                    case 4:
                        v = (i % 97 == 0) ? 1.0f : 0.0f;
                        break; // clicks
                    case 5:
                        v = std::numeric_limits<float>::denorm_min() * float(i % 7);
                        break;
                    case 6:
                        v = (i / 16) % 2 == 0 ? 1.0f : -1.0f;
                        break; // square
                    default:
                        v = random.nextFloat() * 2.0f - 1.0f;
                        break; // noise
                }
                out[i] = v * scale;
            }
        }
    }

private:
    juce::Random random;
};

// Writes a random normalised value to every parameter the host sees (the host bypass too,
// though mostly off so that the plug-in's own processing is what runs).
void automateAll(juce::AudioProcessor& plugin, juce::Random& random)
{
    for (auto* p : plugin.getParameters())
    {
        const bool isBypass = p == plugin.getBypassParameter();
        const float value = isBypass ? (random.nextInt(8) == 0 ? 1.0f : 0.0f) : random.nextFloat();
        p->setValue(value);
    }
}

// Index and channel of the first sample that is not finite; -1 when all are.
int firstNonFinite(const juce::AudioBuffer<float>& buffer, int numSamples, int& channel)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer(ch);
        for (int i = 0; i < numSamples; ++i)
            if (!std::isfinite(data[i]))
            {
                channel = ch;
                return i;
            }
    }
    return -1;
}

// One block through the hosted plug-in; counts heap, lock and kernel use on this thread while
// it runs (system calls only on a watched thread).
struct BlockResult
{
    int badSample = -1;
    int badChannel = -1;
    RealtimeCounts counts;
};

BlockResult processOne(juce::AudioProcessor& plugin, juce::AudioBuffer<float>& buffer, int numSamples,
                       juce::MidiBuffer& midi)
{
    BlockResult result;
    juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
    {
        RealtimeGuard guard;
        plugin.processBlock(block, midi);
        result.counts = guard.counts();
    }
    midi.clear();
    result.badSample = firstNonFinite(buffer, numSamples, result.badChannel);
    return result;
}

//==============================================================================
// Audio on its own thread, as a DAW's engine: random input, random automation every block.
// Block sizes go through every size from 1 to 8192 in shuffled order, over and over, whatever the
// host announced.
class AudioThread
{
public:
    AudioThread(juce::AudioProcessor& p, int channels) : plugin(p), buffer(channels, kAnnouncedBlock)
    {
        sizes.resize(kAnnouncedBlock);
        std::iota(sizes.begin(), sizes.end(), 1);
        std::shuffle(sizes.begin(), sizes.end(), std::mt19937(42));
        worker = std::thread([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }

    std::size_t blocks() const { return blockCount.load(); }
    std::size_t nonFiniteBlocks() const { return badBlocks.load(); }
    std::size_t allocations() const { return allocationCount.load(); }

private:
    void run()
    {
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        SignalSource source(1234);
        juce::Random random(99);
        for (std::size_t n = 0; running; ++n)
        {
            const int block = sizes[n % sizes.size()];
            automateAll(plugin, random);
            source.fill(buffer, block);
            const auto r = processOne(plugin, buffer, block, midi);
            if (r.badSample >= 0)
                ++badBlocks;
            allocationCount += r.counts.allocations;
            ++blockCount;
        }
    }

    juce::AudioProcessor& plugin;
    juce::AudioBuffer<float> buffer;
    std::vector<int> sizes;
    std::atomic<bool> running{true};
    std::atomic<std::size_t> blockCount{0}, badBlocks{0}, allocationCount{0};
    std::thread worker;
};

// Runs the message loop until `done` holds, polling while no message is pending; false when the
// deadline came first. The deadline only bounds a failing run.
template <class Condition> bool pumpMessagesUntil(Condition&& done, std::chrono::milliseconds timeout = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs the messages already pending, and no more.
void pumpPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Runs the message loop until the audio thread has got through `blocks` more blocks.
bool waitForBlocks(const AudioThread& audio, std::size_t blocks)
{
    const auto target = audio.blocks() + blocks;
    return pumpMessagesUntil([&] { return audio.blocks() >= target; });
}

// The plug-in's state once it reads back as `expected`, or as it read when the deadline passed.
juce::MemoryBlock stateOnceItReads(juce::AudioProcessor& plugin, const juce::MemoryBlock& expected)
{
    juce::MemoryBlock state;
    pumpMessagesUntil(
        [&]
        {
            state.reset();
            plugin.getStateInformation(state);
            return state == expected;
        });
    return state;
}

// Whether the plug-in's own window is inside the host's editor window, at the panel's size: its
// view is attached and on screen.
bool pluginViewIsIn(juce::Component& hostWindow)
{
    auto* peer = hostWindow.getPeer();
    if (peer == nullptr)
        return false;
    const auto host = reinterpret_cast<unsigned long>(peer->getNativeHandle());
    for (const auto& w : tarvell::test::windowTree(host))
        if (w.id != host && w.width == 360 && w.height == 580)
            return true;
    return false;
}

// Whether this build counts heap use. Where it does not, the test says so in its output: the rest
// of the test runs, the heap checks inside it do not.
bool heapUseCounted()
{
    if (RealtimeGuard::isCounting())
        return true;
    std::printf("[   NOTE   ] heap use is not counted in a sanitizer build: the heap checks of this test do "
                "not run here, the rest of it does\n");
    return false;
}

// Lets the audio thread run 50 more blocks, stops it, and checks what it saw: blocks went
// through, all of them finite, and none touched the heap.
void finishAudioRun(AudioThread& audio, bool countingHeap)
{
    EXPECT_TRUE(waitForBlocks(audio, 50)) << "the audio thread stalled after " << audio.blocks() << " blocks";
    audio.stop();

    EXPECT_GT(audio.blocks(), 50u);
    EXPECT_EQ(audio.nonFiniteBlocks(), 0u);
    if (countingHeap)
    {
        EXPECT_EQ(audio.allocations(), 0u)
            << "heap use on the audio thread over " << audio.blocks() << " blocks";
    }
}

//==============================================================================
TEST(HostTorture, EveryRateBlockSizeAndLayoutWithRandomAutomation)
{
    const bool countingHeap = heapUseCounted();
    for (int channels : {1, 2})
    {
        auto plugin = loadHosted(48000.0, channels, kAnnouncedBlock);
        ASSERT_NE(plugin, nullptr);
        juce::AudioBuffer<float> buffer(channels, kAnnouncedBlock);
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        SignalSource source(channels);
        juce::Random random(channels * 7 + 1);

        for (double rate : kSampleRates)
        {
            SCOPED_TRACE(testing::Message() << channels << " ch at " << rate << " Hz");
            plugin->releaseResources();
            plugin->prepareToPlay(rate, kAnnouncedBlock);

            // Every size twice, in shuffled order, so each one follows differently sized blocks.
            std::vector<int> order;
            for (int size : kBlockSizes)
                order.insert(order.end(), {size, size});
            for (int i = static_cast<int>(order.size()) - 1; i > 0; --i)
                std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(random.nextInt(i + 1))]);

            for (int size : order)
            {
                automateAll(*plugin, random);
                source.fill(buffer, size);
                const auto r = processOne(*plugin, buffer, size, midi);
                ASSERT_LT(r.badSample, 0) << "non-finite output in a block of " << size << " at sample "
                                          << r.badSample << ", channel " << r.badChannel;
                if (countingHeap)
                {
                    EXPECT_EQ(r.counts.allocations, 0u) << "heap use in a block of " << size;
                }
            }
        }
    }
}

TEST(HostTorture, BlocksLongerThanAnnounced)
{
    const bool countingHeap = heapUseCounted();
    for (int channels : {1, 2})
        for (double rate : {8000.0, 44100.0, 384000.0})
        {
            SCOPED_TRACE(testing::Message() << channels << " ch at " << rate << " Hz");
            auto plugin = loadHosted(rate, channels, kShortAnnouncement);
            ASSERT_NE(plugin, nullptr);
            juce::AudioBuffer<float> buffer(channels, 8192);
            juce::MidiBuffer midi;
            SignalSource source(static_cast<juce::int64>(rate));
            juce::Random random(5);
            for (int round = 0; round < 3; ++round)
                for (int size : kOversizedBlocks)
                {
                    automateAll(*plugin, random);
                    source.fill(buffer, size);
                    const auto r = processOne(*plugin, buffer, size, midi);
                    ASSERT_LT(r.badSample, 0) << "non-finite output in an oversized block of " << size;
                    if (countingHeap)
                    {
                        EXPECT_EQ(r.counts.allocations, 0u) << "heap use in an oversized block of " << size;
                    }
                }
        }
}

TEST(HostTorture, StateSavedAndRestoredWhileAudioRuns)
{
    const bool countingHeap = heapUseCounted();
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(testing::Message() << channels << " channel(s)");
        auto plugin = loadHosted(44100.0, channels, 256);
        ASSERT_NE(plugin, nullptr);

        // A few states to go back to, and bytes that are no state at all.
        std::vector<juce::MemoryBlock> states;
        juce::Random random(3);
        for (int i = 0; i < 4; ++i)
        {
            automateAll(*plugin, random);
            juce::AudioBuffer<float> b(channels, 256);
            juce::MidiBuffer m;
            b.clear();
            plugin->processBlock(b, m);
            states.emplace_back();
            plugin->getStateInformation(states.back());
        }
        juce::MemoryBlock garbage(300);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = static_cast<char>(random.nextInt(256));

        AudioThread audio(*plugin, channels);
        for (int i = 0; i < 200; ++i)
        {
            juce::MemoryBlock saved;
            plugin->getStateInformation(saved);
            EXPECT_GT(saved.getSize(), 0u);
            const auto& next = i % 10 == 9 ? garbage : states[static_cast<size_t>(i) % states.size()];
            plugin->setStateInformation(next.getData(), static_cast<int>(next.getSize()));
            // Each restore meets at least one block on the audio thread.
            ASSERT_TRUE(waitForBlocks(audio, 1)) << "the audio thread stalled at restore " << i;
        }
        finishAudioRun(audio, countingHeap);

        // With the audio stopped, a restored state must come back byte for byte, here and in a
        // second instance: nothing of the storm above may have stuck.
        plugin->setStateInformation(states[1].getData(), static_cast<int>(states[1].getSize()));
        const auto again = stateOnceItReads(*plugin, states[1]);
        EXPECT_EQ(again, states[1]);
        auto restored = loadHosted(44100.0, channels, 256);
        ASSERT_NE(restored, nullptr);
        restored->setStateInformation(again.getData(), static_cast<int>(again.getSize()));
        EXPECT_EQ(stateOnceItReads(*restored, states[1]), states[1]);
    }
}

TEST(HostTorture, EditorsComeAndGoWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    const bool countingHeap = heapUseCounted();
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(testing::Message() << channels << " channel(s)");
        auto plugin = loadHosted(48000.0, channels, 128);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->hasEditor());

        AudioThread audio(*plugin, channels);
        for (int round = 0; round < 12; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr) << "round " << round;
            // On screen, so the plug-in attaches its own view and starts its timers.
            editor->setOpaque(true);
            editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible(true);
            ASSERT_TRUE(pumpMessagesUntil([&] { return pluginViewIsIn(*editor); }))
                << "round " << round << ": the plug-in's view never showed in the host's window";
            // The host's window takes the size of the plug-in's own fixed panel once its view is in.
            EXPECT_EQ(editor->getWidth(), 360) << "round " << round;
            EXPECT_EQ(editor->getHeight(), 580) << "round " << round;
            // Every third editor stays open while more audio goes through, its timers running.
            if (round % 3 == 0)
            {
                EXPECT_TRUE(waitForBlocks(audio, kBlocksWithEditorOpen)) << "round " << round;
            }
            editor.reset(); // closing the window destroys the editor, as a host does
            // Every other time the host gets through its pending messages before the next opening.
            if (round % 2 != 0)
                pumpPendingMessages();
        }
        finishAudioRun(audio, countingHeap);
    }
}
} // namespace

namespace
{
// The absolute rule, through the whole hosted chain: every block size from 1 to 8192, once each
// in shuffled order with all parameters automated, on an audio thread whose system calls are
// watched. The framework's hosting code (the host's side) takes locks of its own in every block,
// so locks are held to zero where no framework hosts, in the dlopen-host tests. The plug-in
// refuses 64-bit processing, so a host runs it in 32-bit whatever its own precision; the
// processor's own double path is held to the same rule by the processor tests.
TEST(HostTorture, AudioCallbackDoesNotTouchTheHeap)
{
    if (!RealtimeGuard::isCounting())
        GTEST_SKIP() << "heap use and system calls are " << RealtimeGuard::whyNotCounting();
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(testing::Message() << channels << " channel(s)");
        auto plugin = loadHosted(48000.0, channels, kAnnouncedBlock);
        ASSERT_NE(plugin, nullptr);
        EXPECT_FALSE(plugin->supportsDoublePrecisionProcessing());

        std::vector<int> sizes(kAnnouncedBlock);
        std::iota(sizes.begin(), sizes.end(), 1);
        std::shuffle(sizes.begin(), sizes.end(), std::mt19937(static_cast<unsigned>(channels)));
        juce::AudioBuffer<float> buffer(channels, kAnnouncedBlock);
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        SignalSource source(channels);
        juce::Random random(channels);
        RealtimeCounts total;
        int firstOffender = 0, nonFinite = 0;

        SystemCallWatch watch;
        std::string why;
        bool watching = false;
        std::thread audio(
            [&]
            {
                watching = watch.watchThisThread(&why);
                for (const int size : sizes)
                {
                    automateAll(*plugin, random);
                    source.fill(buffer, size);
                    const auto r = processOne(*plugin, buffer, size, midi);
                    nonFinite += r.badSample >= 0 ? 1 : 0;
                    if (firstOffender == 0 && r.counts.allocations + r.counts.systemCalls > 0)
                        firstOffender = size;
                    total.allocations += r.counts.allocations;
                    total.systemCalls += r.counts.systemCalls;
                }
            });
        audio.join();

        EXPECT_TRUE(watching) << "this machine does not let a test watch a thread's system calls: " << why;
        EXPECT_EQ(total.allocations, 0u) << "first block touching heap or kernel: " << firstOffender;
        EXPECT_EQ(total.systemCalls, 0u)
            << "first such block: " << firstOffender << ", system call " << watch.lastCounted();
        EXPECT_EQ(nonFinite, 0);
    }
}
} // namespace
