// The built VST3's process call as a host's audio thread makes it, through our dlopen host (so
// no framework code runs on the host's side): every block size from 1 to 8192, mono and stereo,
// host automation of every parameter on every block (points inside blocks among them), and
// blocks up to four times longer than the host announced in setupProcessing. From the very first
// call the audio thread must not allocate, take a lock or enter the kernel. Allocations and locks
// are counted by interposing the C library's functions, system calls by a seccomp filter on the
// audio thread alone; both only around the process call itself. The plug-in refuses 64-bit samples
// (checked with the identity), so 32-bit is the only precision a host can process it in.
//
// A block longer than announced must sound exactly like the same audio sent in blocks of the
// announced size.

#include "host/vst3_host.h"
#include "host/loaded_bundle.h"
#include "support/realtime_guard.h"
#include "support/realtime_self_check.h"
#include "support/watched_thread.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <random>

namespace
{
using namespace tarvell::vst3host;
using Steinberg::kResultOk;
using Steinberg::Vst::ParamID;
using tarvell::test::onWatchedThread;
using tarvell::test::RealtimeCounts;
using tarvell::test::RealtimeGuard;
using tarvell::test::SystemCallWatch;

class WrapperRealtime : public tarvell::test::LoadedBundle
{
protected:
    // An instance ready to process, as a host's engine sets it up.
    static std::unique_ptr<PluginInstance> startedInstance(double sampleRate, int announced, int channels)
    {
        std::string error;
        auto plugin = PluginInstance::create(*module, &error);
        EXPECT_NE(plugin, nullptr) << error;
        if (plugin != nullptr)
        {
            EXPECT_EQ(plugin->startProcessing(sampleRate, announced, channels), kResultOk);
        }
        return plugin;
    }
};

bool allFinite(const float* samples, int count)
{
    return std::all_of(samples, samples + count, [](float v) { return std::isfinite(v); });
}

//==============================================================================
// The watch itself: it must see what it is meant to count, on the audio thread and inside the
// plug-in, or the zeros below would prove nothing.
TEST_F(WrapperRealtime, GuardSeesAllocationsLocksAndSystemCallsOnTheWatchedThread)
{
    if (!RealtimeGuard::isCounting())
        GTEST_SKIP() << "allocations, locks and system calls are " << RealtimeGuard::whyNotCounting();
    auto plugin = startedInstance(48000.0, 512, 2);
    ASSERT_NE(plugin, nullptr);

    SystemCallWatch watch;
    RealtimeCounts own, pluginState;
    onWatchedThread(watch,
                    [&]
                    {
                        std::mutex mutex;
                        {
                            RealtimeGuard guard;
                            std::lock_guard<std::mutex> lock(mutex);
                            ::syscall(SYS_getpid);
                            own = guard.counts();
                        }
                        {
                            // Saving state allocates inside the plug-in.
                            auto stream = MemoryStream::create();
                            RealtimeGuard guard;
                            plugin->component()->getState(stream.get());
                            pluginState = guard.counts();
                        }
                    });
    EXPECT_GE(own.locks, 1u);
    EXPECT_EQ(own.systemCalls, 1u);
    EXPECT_EQ(watch.lastCounted(), SYS_getpid);
    EXPECT_GE(pluginState.allocations, 1u) << "allocations inside the module are not seen";
    tarvell::test::expectGuardCountsEachCallFromAModule();
}

//==============================================================================
TEST_F(WrapperRealtime, ProcessTouchesNoHeapLockOrKernelForAnyBlockSize)
{
    if (!RealtimeGuard::isCounting())
        GTEST_SKIP() << "allocations, locks and system calls are " << RealtimeGuard::whyNotCounting();

    constexpr int kLongest = 8192;
    struct Run
    {
        int channels;
        double sampleRate;
        int announced; // sizes above it come in longer than announced, up to four times
    };
    const Run runs[] = {{1, 48000.0, kLongest},
                        {2, 48000.0, kLongest},
                        {1, 44100.0, kLongest / 4},
                        {2, 44100.0, kLongest / 4}};

    std::size_t calls = 0;
    for (const auto& run : runs)
    {
        SCOPED_TRACE(testing::Message() << run.channels << " channel(s), " << run.announced << " announced");
        auto plugin = startedInstance(run.sampleRate, run.announced, run.channels);
        ASSERT_NE(plugin, nullptr);
        std::vector<ParamID> parameters;
        for (const auto& p : plugin->parameters())
            parameters.push_back(p.id);
        const ParamID bypass = parameters.back();

        // Every size once, shuffled, so that each follows sizes both shorter and longer.
        std::vector<int> sizes(kLongest);
        std::iota(sizes.begin(), sizes.end(), 1);
        std::mt19937 random(static_cast<unsigned>(run.channels * 131 + run.announced));
        std::shuffle(sizes.begin(), sizes.end(), random);

        ProcessBuffers buffers(run.channels, kLongest);
        RealtimeCounts total;
        int firstOffender = 0, nonFinite = 0;
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::uniform_real_distribution<double> value(0.0, 1.0);

        SystemCallWatch watch;
        onWatchedThread(
            watch,
            [&]
            {
                for (const int frames : sizes)
                {
                    for (int ch = 0; ch < run.channels; ++ch)
                        std::generate(buffers.input(ch), buffers.input(ch) + frames,
                                      [&] { return sample(random); });
                    auto& changes = buffers.parameterChanges();
                    changes.clear();
                    for (const auto id : parameters)
                        changes.add(id, id == bypass ? (random() % 8 == 0 ? 1.0 : 0.0) : value(random));
                    // Points inside the block too: a line on every parameter to its middle and on
                    // to its end, so that blocks are cut there and AMOUNT follows the line.
                    for (const auto id : parameters)
                        if (id != bypass)
                        {
                            changes.add(id, value(random), frames / 2);
                            changes.add(id, value(random), frames - 1);
                        }
                    auto& data = buffers.block(frames);

                    RealtimeCounts counts;
                    Steinberg::tresult result = Steinberg::kResultFalse;
                    {
                        RealtimeGuard guard;
                        result = plugin->processor()->process(data);
                        counts = guard.counts();
                    }
                    const bool clean =
                        result == kResultOk && counts.allocations + counts.locks + counts.systemCalls == 0;
                    if (!clean && firstOffender == 0)
                        firstOffender = frames;
                    total.allocations += counts.allocations;
                    total.locks += counts.locks;
                    total.systemCalls += counts.systemCalls;
                    for (int ch = 0; ch < run.channels; ++ch)
                        nonFinite += allFinite(buffers.output(ch), frames) ? 0 : 1;
                }
            });
        plugin->stopProcessing();

        calls += sizes.size();
        EXPECT_EQ(total.allocations, 0u)
            << "first block with a refusal or heap, lock or kernel use: " << firstOffender;
        EXPECT_EQ(total.locks, 0u) << "first such block: " << firstOffender;
        EXPECT_EQ(total.systemCalls, 0u)
            << "first such block: " << firstOffender << ", last call number " << watch.lastCounted();
        EXPECT_EQ(firstOffender, 0);
        EXPECT_EQ(nonFinite, 0);
    }
    EXPECT_GE(calls, 10000u);
}

//==============================================================================
// Transients every 6000 frames over low noise, different on each channel, so that the
// detector, and with it the equaliser, moves all the time.
void fillProgram(std::vector<std::vector<float>>& channels, int frames)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    channels.assign(channels.size(), std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::size_t ch = 0; ch < channels.size(); ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const int sinceHit = (i + static_cast<int>(ch) * 1500) % 6000;
            const float hit =
                std::exp(-static_cast<float>(sinceHit) / 400.0f) * std::sin(0.3f * static_cast<float>(i));
            channels[ch][static_cast<std::size_t>(i)] = 0.8f * hit + noise(random);
        }
}

// Runs the whole program through a fresh instance in blocks of the given sizes (repeated as
// needed). Each block that starts at a position listed in `settings` first sets the parameters.
struct Setting
{
    int position;
    double enable, beat, amount;
};

std::vector<std::vector<float>> render(const Module& module, int announced, const std::vector<int>& pattern,
                                       const std::vector<Setting>& settings,
                                       const std::vector<std::vector<float>>& program)
{
    const int channels = static_cast<int>(program.size());
    const int total = static_cast<int>(program[0].size());
    std::string error;
    auto plugin = PluginInstance::create(module, &error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin == nullptr)
        return {};
    EXPECT_EQ(plugin->startProcessing(44100.0, announced, channels), kResultOk);
    const auto ids = plugin->parameters();

    const int longest = *std::max_element(pattern.begin(), pattern.end());
    ProcessBuffers buffers(channels, longest);
    std::vector<std::vector<float>> out(program.size(), std::vector<float>(program[0].size()));
    std::size_t settingIndex = 0;
    for (int start = 0, n = 0; start < total; ++n)
    {
        const int frames = std::min(pattern[static_cast<std::size_t>(n) % pattern.size()], total - start);
        auto& changes = buffers.parameterChanges();
        changes.clear();
        if (settingIndex < settings.size() && settings[settingIndex].position == start)
        {
            const auto& s = settings[settingIndex++];
            changes.add(ids[0].id, s.enable);
            changes.add(ids[1].id, s.beat);
            changes.add(ids[2].id, s.amount);
        }
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n(program[static_cast<std::size_t>(ch)].begin() + start, frames, buffers.input(ch));
        EXPECT_EQ(plugin->processor()->process(buffers.block(frames)), kResultOk);
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n(buffers.output(ch), frames, out[static_cast<std::size_t>(ch)].begin() + start);
        start += frames;
    }
    EXPECT_EQ(settingIndex, settings.size()) << "a setting did not fall on a block start";
    plugin->stopProcessing();
    return out;
}

TEST_F(WrapperRealtime, LongBlocksSoundExactlyAsTheSameAudioInAnnouncedBlocks)
{
    struct Case
    {
        const char* what;
        int announced;
        std::vector<int> longBlocks;
        std::vector<Setting> settings;
    };
    const std::vector<Setting> onlyAtStart = {{0, 1.0, 1.0, 1.0}};
    const std::vector<Setting> everyLongBlock = {
        {0, 1.0, 0.0, 0.7},    {256, 1.0, 1.0, 0.2},    {512, 1.0, 1.0, 1.0},  {768, 0.0, 0.0, 0.5},
        {1024, 1.0, 0.0, 0.9}, {12800, 1.0, 1.0, 0.05}, {25600, 1.0, 0.0, 0.6}};
    const Case cases[] = {
        {"four times the announced 64, with automation", 64, {256}, everyLongBlock},
        {"odd lengths up to four times the announced 64",
         64,
         {65, 255, 256, 130, 1, 200, 64, 129},
         onlyAtStart},
        {"odd lengths up to four times the announced 512",
         512,
         {2048, 1000, 513, 7, 1536},
         {{0, 1.0, 0.0, 0.35}}},
        {"far longer than the announced 32", 32, {4096, 33, 1000}, onlyAtStart},
    };

    std::vector<std::vector<float>> program(2);
    fillProgram(program, 44100);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto pieces = render(*module, c.announced, c.longBlocks, c.settings, program);
        const auto reference = render(*module, c.announced, {c.announced}, c.settings, program);
        ASSERT_EQ(pieces.size(), reference.size());
        for (std::size_t ch = 0; ch < pieces.size(); ++ch)
        {
            const auto mismatch = std::mismatch(pieces[ch].begin(), pieces[ch].end(), reference[ch].begin());
            EXPECT_EQ(mismatch.first, pieces[ch].end())
                << "channel " << ch << " differs from frame " << (mismatch.first - pieces[ch].begin());
            EXPECT_TRUE(allFinite(pieces[ch].data(), static_cast<int>(pieces[ch].size())));
        }
    }
}
} // namespace
