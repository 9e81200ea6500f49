// The built LV2 as LV2 hosts drive it, through our lilv host: no framework code on this side.
//
// - run() allocates nothing, takes no lock and makes no system call, from the very first call,
//   for every length from 1 to 8192 in any order, for blocks far longer than announced, with
//   events inside blocks, control-port changes and unconnected ports.
// - A patch:Set stamped at frame N, or a control port the host changes for a run starting at N,
//   changes the sound from frame N on: the render is equal to the bit to the VST3 render (through
//   our dlopen VST3 host) whose parameter changes at N.
// - Blocks longer than announced, hosts that offer no options and no urid:map, unconnected inputs:
//   the same sound as the ordinary case (an unconnected input is silence).
// - State saved by a host with its ports restores the same sound, and so does the plug-in's state
//   restored alone, with the host's ports left where they were.

#include "host/lv2_host.h"
#include "host/vst3_host.h"
#include "support/realtime_guard.h"
#include "support/realtime_self_check.h"
#include "support/watched_thread.h"
#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace tarvell::lv2host;
using tarvell::test::onWatchedThread;
using tarvell::test::RealtimeCounts;
using tarvell::test::RealtimeGuard;
using tarvell::test::SystemCallWatch;

constexpr double kRate = 48000.0;
constexpr int kAnnounced = 512;
const std::array<const char*, 3> kSymbols{"dbEnable", "dbBeat", "dbMain"}; // the parameters' IDs
constexpr int kEnable = 0, kBeat = 1, kAmount = 2;

using Audio = std::vector<std::vector<float>>;

Audio program(int frames)
{
    const auto loop = tarvell::test::drumLoop(frames, kRate, 5);
    Audio audio(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i)
    {
        audio[0][static_cast<std::size_t>(i)] = static_cast<float>(loop[static_cast<std::size_t>(i)]);
        audio[1][static_cast<std::size_t>(i)] =
            static_cast<float>(0.7 * loop[static_cast<std::size_t>((i + 333) % frames)]);
    }
    return audio;
}

// A change of one parameter to a plain value, from frame `frame` of the render on.
struct Change
{
    int frame;
    int parameter;
    float value;
};

// How the LV2 host delivers changes.
enum class Path
{
    patchSet, // a patch:Set event stamped with the frame, inside the host's block
    port,     // the host cuts its cycle at the frame and sets the control port for the next run
};

//==============================================================================
// One instance with everything a host connects: audio buffers, every control port, both event
// ports. Each run connects the audio ports at the run's place in the render, as hosts that
// hand their own buffers do.
class Rig
{
public:
    Rig(const World& world, UridMap& map, const Features& features) : events(map, 16384), output(map, 16384)
    {
        std::string error;
        plugin = Instance::create(world, TARVELL_LV2_URI, kRate, features, map, &error);
        if (plugin == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }
        for (std::size_t p = 0; p < kSymbols.size(); ++p)
        {
            parameterPorts[p] = plugin->port(kSymbols[p]);
            EXPECT_GE(parameterPorts[p], 0) << "no control port " << kSymbols[p];
            if (parameterPorts[p] < 0)
                return;
            controls[p] = plugin->defaultValue(parameterPorts[p]);
            plugin->connect(parameterPorts[p], &controls[p]);
            properties[p] = map.map((std::string(TARVELL_LV2_URI) + ":" + kSymbols[p]).c_str());
        }
        patchProperty = map.map(LV2_PATCH__property);
        patchValue = map.map(LV2_PATCH__value);
        for (const auto& [symbol, value] : {std::pair{"enabled", &enabled}, {"freeWheeling", &freeWheeling}})
            if (const int index = plugin->port(symbol); index >= 0)
                plugin->connect(index, value);
        if (const int index = plugin->port("latency"); index >= 0)
            plugin->connect(index, &latency);
        eventsIn = plugin->port("in");
        eventsOut = plugin->port("out");
        plugin->connect(eventsIn, events.data());
        plugin->connect(eventsOut, output.data());
        plugin->activate();
        ready = true;
    }

    ~Rig()
    {
        if (ready)
            plugin->deactivate();
    }

    // Runs `frames` of `in` from `start` into `out`. Unconnected (null) audio ports where asked.
    void run(const Audio& in, Audio& out, int start, int frames, bool connectInputs = true,
             bool connectOutputs = true)
    {
        const auto& ins = plugin->audioInputs();
        const auto& outs = plugin->audioOutputs();
        for (std::size_t ch = 0; ch < ins.size(); ++ch)
            plugin->connect(ins[ch], connectInputs ? const_cast<float*>(in[ch].data()) + start : nullptr);
        for (std::size_t ch = 0; ch < outs.size(); ++ch)
            plugin->connect(outs[ch], connectOutputs ? out[ch].data() + start : nullptr);
        output.prepareForOutput();
        plugin->run(static_cast<std::uint32_t>(frames));
        events.clear();
    }

    std::unique_ptr<Instance> plugin;
    EventSequence events, output;
    std::array<int, 3> parameterPorts{-1, -1, -1};
    std::array<LV2_URID, 3> properties{};
    LV2_URID patchProperty = 0, patchValue = 0;
    std::array<float, 3> controls{};
    float enabled = 1.0f, freeWheeling = 0.0f, latency = -1.0f;
    int eventsIn = -1, eventsOut = -1;
    bool ready = false;
};

class Lv2Client : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        world = new World(TARVELL_LV2_BUNDLE);
        std::string error;
        vst3 = tarvell::vst3host::Module::load(TARVELL_VST3_BUNDLE, &error).release();
        ASSERT_NE(vst3, nullptr) << error;
    }

    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
        delete vst3;
        vst3 = nullptr;
    }

    // The LV2 render of `in` in blocks of `block` frames (the host's cycle), with `changes` sent
    // the way `path` says; with the audio inputs unconnected unless `connectInputs`.
    Audio renderLv2(const Audio& in, int block, const std::vector<Change>& changes, Path path,
                    const Features& features = {}, bool connectInputs = true)
    {
        Rig rig(*world, map, features);
        Audio out(2, std::vector<float>(in[0].size()));
        if (!rig.ready)
            return out;
        const int total = static_cast<int>(in[0].size());
        for (int start = 0; start < total;)
        {
            int end = std::min(total, start + block);
            if (path == Path::port)
            {
                for (const auto& c : changes)
                    if (c.frame == start)
                        rig.controls[static_cast<std::size_t>(c.parameter)] = c.value;
                for (const auto& c : changes)
                    if (c.frame > start && c.frame < end)
                        end = c.frame;
            }
            else
            {
                for (const auto& c : changes)
                {
                    if (c.frame >= start && c.frame < end)
                    {
                        EXPECT_TRUE(rig.events.addPatchSet(
                            c.frame - start, rig.properties[static_cast<std::size_t>(c.parameter)], c.value));
                    }
                }
            }
            rig.run(in, out, start, end - start, connectInputs);
            start = end;
        }
        return out;
    }

    // The VST3 render of the same: blocks of `block` frames, cut where a change falls, each change
    // a point at the first frame of its block (a step to the new value there).
    Audio renderVst3(const Audio& in, int block, const std::vector<Change>& changes)
    {
        using namespace tarvell::vst3host;
        std::string error;
        auto plugin = PluginInstance::create(*vst3, &error);
        Audio out(2, std::vector<float>(in[0].size()));
        EXPECT_NE(plugin, nullptr) << error;
        if (plugin == nullptr)
            return out;
        EXPECT_EQ(plugin->startProcessing(kRate, block, 2), Steinberg::kResultOk);
        const auto parameters = plugin->parameters();
        ProcessBuffers buffers(2, block);
        const int total = static_cast<int>(in[0].size());
        for (int start = 0; start < total;)
        {
            int end = std::min(total, start + block);
            for (const auto& c : changes)
                if (c.frame > start && c.frame < end)
                    end = c.frame;
            buffers.parameterChanges().clear();
            for (const auto& c : changes)
            {
                if (c.frame == start) // every parameter here spans 0 to 1: plain is normalised
                {
                    EXPECT_TRUE(buffers.parameterChanges().add(
                        parameters[static_cast<std::size_t>(c.parameter)].id, c.value, 0));
                }
            }
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(in[static_cast<std::size_t>(ch)].begin() + start, end - start, buffers.input(ch));
            EXPECT_EQ(plugin->processor()->process(buffers.block(end - start)), Steinberg::kResultOk);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(buffers.output(ch), end - start,
                            out[static_cast<std::size_t>(ch)].begin() + start);
            start = end;
        }
        plugin->stopProcessing();
        return out;
    }

    static inline World* world = nullptr;
    static inline tarvell::vst3host::Module* vst3 = nullptr;
    UridMap map;
};

void expectSameAudio(const Audio& actual, const Audio& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t ch = 0; ch < actual.size(); ++ch)
    {
        const auto mismatch = std::mismatch(actual[ch].begin(), actual[ch].end(), expected[ch].begin());
        EXPECT_EQ(mismatch.first, actual[ch].end())
            << what << ": channel " << ch << " differs from frame " << (mismatch.first - actual[ch].begin());
    }
}

//==============================================================================
TEST_F(Lv2Client, EventsAndPortChangesTakeEffectAtTheirFrame)
{
    const auto in = program(6000);
    struct Case
    {
        const char* name;
        std::vector<Change> changes;
    };
    const std::vector<Case> cases{
        {"AMOUNT inside a block", {{256, kAmount, 0.2f}, {1300, kAmount, 1.0f}, {1301, kAmount, 0.0f}}},
        {"AMOUNT on block edges", {{512, kAmount, 0.35f}, {1024, kAmount, 0.9f}}},
        {"Beat Detect on and off", {{700, kBeat, 1.0f}, {3333, kBeat, 0.0f}}},
        {"power off and on", {{100, kEnable, 0.0f}, {2049, kEnable, 1.0f}}},
        {"all at one frame", {{4097, kAmount, 0.5f}, {4097, kBeat, 1.0f}, {4097, kEnable, 1.0f}}},
    };
    for (const auto& c : cases)
    {
        const auto expected = renderVst3(in, kAnnounced, c.changes);
        // The change must be audible at all, or equality would prove nothing.
        ASSERT_NE(expected, renderVst3(in, kAnnounced, {})) << c.name;
        expectSameAudio(renderLv2(in, kAnnounced, c.changes, Path::patchSet), expected,
                        std::string(c.name) + ", by patch:Set");
        expectSameAudio(renderLv2(in, kAnnounced, c.changes, Path::port), expected,
                        std::string(c.name) + ", by control port");
    }
}

TEST_F(Lv2Client, LongBlocksMissingFeaturesAndUnconnectedInputsSoundAsTheOrdinaryCase)
{
    const auto in = program(40000);
    const std::vector<Change> changes{{9000, kAmount, 0.25f}, {30001, kBeat, 1.0f}};
    const auto expected = renderVst3(in, kAnnounced, changes);

    // 64 times the announced length, and lengths that grow from run to run.
    expectSameAudio(renderLv2(in, 64 * kAnnounced, changes, Path::patchSet), expected, "blocks of 32768");
    expectSameAudio(renderLv2(in, 4099, changes, Path::patchSet), expected, "blocks of 4099");

    Features unbounded;
    unbounded.boundedBlockLength = false;
    unbounded.maxBlockLength.reset();
    unbounded.nominalBlockLength = 256;
    expectSameAudio(renderLv2(in, 40000, changes, Path::patchSet, unbounded), expected,
                    "a nominal length only, the whole render in one block");
    expectSameAudio(renderLv2(in, 20000, changes, Path::port, Features::none()), expected,
                    "no feature at all (no urid:map, no options)");

    // An unconnected input is silence; an unconnected output is left alone.
    const Audio silent(2, std::vector<float>(in[0].size(), 0.0f));
    expectSameAudio(renderLv2(in, kAnnounced, changes, Path::patchSet, {}, /*connectInputs*/ false),
                    renderVst3(silent, kAnnounced, changes), "unconnected inputs");
    Rig rig(*world, map, {});
    ASSERT_TRUE(rig.ready);
    Audio untouched(2, std::vector<float>(kAnnounced, 123.0f));
    rig.run(in, untouched, 0, kAnnounced, true, /*connectOutputs*/ false);
    EXPECT_EQ(untouched, Audio(2, std::vector<float>(kAnnounced, 123.0f)))
        << "an unconnected output was written";
}

TEST_F(Lv2Client, StateRestoresTheSameSoundThroughPortsOrAlone)
{
    const auto in = program(16000);
    // The session's settings from the start; then the host's AMOUNT port moves at frame 8000.
    const std::vector<Change> session{{0, kAmount, 0.3f}, {0, kBeat, 1.0f}};
    auto steered = session;
    steered.push_back({8000, kAmount, 0.8f});
    const auto expected = renderVst3(in, kAnnounced, steered);
    // The port's move must be audible, or equality would not show it was taken.
    ASSERT_NE(expected, renderVst3(in, kAnnounced, session));

    // A session saved with the ports at AMOUNT 30 % and Beat Detect on.
    std::string saved;
    {
        Rig rig(*world, map, {});
        ASSERT_TRUE(rig.ready);
        rig.controls[kAmount] = 0.3f;
        rig.controls[kBeat] = 1.0f;
        Audio scratch(2, std::vector<float>(kAnnounced));
        rig.run(in, scratch, 0, kAnnounced);
        saved = rig.plugin->saveState(
            map,
            [](const std::string& symbol, void* user) -> std::optional<float>
            {
                auto& r = *static_cast<Rig*>(user);
                for (std::size_t p = 0; p < kSymbols.size(); ++p)
                    if (symbol == kSymbols[p])
                        return r.controls[p];
                return std::nullopt;
            },
            &rig);
        ASSERT_FALSE(saved.empty());
    }

    for (const bool withPorts : {true, false})
    {
        Rig rig(*world, map, {});
        ASSERT_TRUE(rig.ready);
        Audio out(2, std::vector<float>(in[0].size()));
        rig.run(in, out, 0, 0); // a host may run an empty cycle before loading the session
        ASSERT_TRUE(rig.plugin->restoreState(
            map, saved,
            withPorts ? +[](const std::string& symbol, float value, void* user)
            {
                auto& r = *static_cast<Rig*>(user);
                for (std::size_t p = 0; p < kSymbols.size(); ++p)
                    if (symbol == kSymbols[p])
                        r.controls[p] = value;
            }
                      : nullptr,
            &rig));
        // The session's sound, then the host's ports still steer it after the restore.
        for (int start = 0; start < 16000;)
        {
            const int end = std::min(start + kAnnounced, start < 8000 ? 8000 : 16000);
            if (start == 8000)
                rig.controls[kAmount] = 0.8f;
            rig.run(in, out, start, end - start);
            start = end;
        }
        expectSameAudio(out, expected,
                        withPorts ? "restored with its ports, AMOUNT's port moved at frame 8000"
                                  : "the plug-in's state alone, AMOUNT's port moved at frame 8000");
    }
}

TEST_F(Lv2Client, UnusableEventsAndPortValuesChangeNothing)
{
    // Long enough for Beat Detect to be heard: this loop's first attack sounds the same with the
    // detector at either frequency, later frames do not.
    constexpr int kFrames = 24 * kAnnounced;
    const auto in = program(kFrames);
    Rig rig(*world, map, {});
    ASSERT_TRUE(rig.ready);
    Audio out(2, std::vector<float>(in[0].size()));
    const LV2_URID floatType = map.map(LV2_ATOM__Float),
                   unknown = map.map("urn:tarvell:test:no-such-property");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Events stamped outside their block are usable: before it means its first frame, after it
    // its end (from the next block on). Their values differ from the defaults and from block to
    // block, so that ignoring them, or taking them anywhere else, sounds different.
    std::vector<Change> outsideTheBlock;
    for (int start = 0, n = 0; start < kFrames; start += kAnnounced, ++n)
    {
        const float beat = (n % 2 == 0) ? 1.0f : 0.0f, enable = (n == 2) ? 0.0f : 1.0f;
        EXPECT_TRUE(rig.events.addPatchSet(-5, rig.properties[kBeat], beat)); // before the block
        EXPECT_TRUE(rig.events.addPatchSet(10, unknown, 0.1f));
        EXPECT_TRUE(rig.events.addPatchSet(20, rig.properties[kAmount], nan));
        EXPECT_TRUE(
            rig.events.addPatchSet(30, rig.properties[kAmount], std::numeric_limits<float>::infinity()));
        EXPECT_TRUE(rig.events.addEvent(40, floatType, &nan, sizeof nan));
        EXPECT_TRUE(rig.events.addPatchSet(100000, rig.properties[kEnable], enable)); // after it
        rig.controls[kAmount] = (n % 2 == 0) ? nan : 0.7f;                            // NaN, then the default
        rig.run(in, out, start, kAnnounced);
        outsideTheBlock.push_back({start, kBeat, beat});
        outsideTheBlock.push_back({start + kAnnounced, kEnable, enable});
    }
    const auto expected = renderVst3(in, kAnnounced, outsideTheBlock);
    // Each kind must be audible on its own, or dropping it would pass.
    for (const int parameter : {kBeat, kEnable})
    {
        std::vector<Change> without;
        std::copy_if(outsideTheBlock.begin(), outsideTheBlock.end(), std::back_inserter(without),
                     [&](const Change& c) { return c.parameter != parameter; });
        ASSERT_NE(expected, renderVst3(in, kAnnounced, without))
            << "the events outside their blocks for " << kSymbols[static_cast<std::size_t>(parameter)]
            << " must be audible";
    }
    expectSameAudio(out, expected, "after unusable events and port values, and events outside their blocks");
}

//==============================================================================
// The watch must see what it is meant to count, on the audio thread, or the zeros below would
// prove nothing.
TEST_F(Lv2Client, GuardSeesAllocationsLocksAndSystemCallsOnTheWatchedThread)
{
    if (!RealtimeGuard::isCounting())
        GTEST_SKIP() << RealtimeGuard::whyNotCounting();
    SystemCallWatch watch;
    RealtimeCounts counts;
    onWatchedThread(watch,
                    [&]
                    {
                        RealtimeGuard guard;
                        std::vector<int> v(100);
                        std::mutex m;
                        m.lock();
                        m.unlock();
                        (void)getpid();
                        counts = guard.counts();
                    });
    EXPECT_GE(counts.allocations, 1u);
    EXPECT_GE(counts.locks, 1u);
    EXPECT_GE(counts.systemCalls, 1u);
    tarvell::test::expectGuardCountsEachCallFromAModule();
}

TEST_F(Lv2Client, RunTouchesNoHeapLockOrKernelForAnyBlock)
{
    if (!RealtimeGuard::isCounting())
        GTEST_SKIP() << RealtimeGuard::whyNotCounting();

    // Mixed lengths as hosts that cut cycles at loop points and automation send them, the
    // announced maximum, 8192, and 64 times the announced length.
    std::vector<int> lengths{64, 512, 7, 512, 1, 300, 2, 511, 8192, 1, 4096, 64 * kAnnounced, 3, 0};
    for (int n = 1; n <= 8192; n = n * 3 + 1)
        lengths.push_back(n);
    const int longest = *std::max_element(lengths.begin(), lengths.end());
    const auto in = program(longest);

    for (const auto& [name, features] :
         {std::pair{"every feature", Features{}}, {"no feature", Features::none()}})
    {
        Rig rig(*world, map, features);
        ASSERT_TRUE(rig.ready);
        Audio out(2, std::vector<float>(static_cast<std::size_t>(longest)));
        SystemCallWatch watch;
        RealtimeCounts total;
        int step = 0;
        onWatchedThread(watch,
                        [&]
                        {
                            for (int round = 0; round < 3; ++round)
                                for (const int frames : lengths)
                                {
                                    ++step;
                                    // Events inside the block and changed ports, every other run.
                                    if (step % 2 == 0 && frames > 1)
                                    {
                                        rig.events.addPatchSet(frames / 3, rig.properties[kAmount],
                                                               0.1f * static_cast<float>(step % 10));
                                        rig.events.addPatchSet(frames / 2, rig.properties[kBeat],
                                                               static_cast<float>(step % 4 < 2));
                                        rig.controls[kAmount] = 0.05f * static_cast<float>(step % 20);
                                        rig.controls[kEnable] = static_cast<float>(step % 7 != 0);
                                    }
                                    // Unconnected ports now and then.
                                    const bool inputs = step % 5 != 0, outputs = step % 11 != 0;
                                    if (step % 13 == 0)
                                        rig.plugin->connect(rig.eventsIn, nullptr);
                                    if (step % 17 == 0)
                                        rig.plugin->connect(rig.eventsOut, nullptr);
                                    RealtimeCounts counts;
                                    {
                                        RealtimeGuard guard;
                                        rig.run(in, out, 0, frames, inputs, outputs);
                                        counts = guard.counts();
                                    }
                                    rig.plugin->connect(rig.eventsIn, rig.events.data());
                                    rig.plugin->connect(rig.eventsOut, rig.output.data());
                                    total.allocations += counts.allocations;
                                    total.locks += counts.locks;
                                    total.systemCalls += counts.systemCalls;
                                    EXPECT_EQ(counts.allocations + counts.locks + counts.systemCalls, 0u)
                                        << name << ": run " << step << " of " << frames
                                        << " frames: " << counts.allocations << " allocations, "
                                        << counts.locks << " locks, " << counts.systemCalls
                                        << " system calls (last " << watch.lastCounted() << ")";
                                    for (int ch = 0; ch < 2 && outputs; ++ch)
                                        ASSERT_TRUE(
                                            std::all_of(out[static_cast<std::size_t>(ch)].begin(),
                                                        out[static_cast<std::size_t>(ch)].begin() + frames,
                                                        [](float v) { return std::isfinite(v); }));
                                }
                        });
        EXPECT_EQ(total.allocations, 0u) << name;
        EXPECT_EQ(total.locks, 0u) << name;
        EXPECT_EQ(total.systemCalls, 0u) << name;
    }
}

//==============================================================================
// States saved by the first releases' LV2 (state_fixtures/README.md): each restores to the values
// it was saved with, and sounds as the VST3 does at those values, bit for bit; saved again, the
// plug-in's own state is the same text the first releases wrote, which they therefore read.
struct SavedState
{
    const char* file;
    float enable, beat, amount; // as set when it was saved
    // The host's port values saved with it (in the state or in the host's session); none when the
    // host restores the plug-in's state alone.
    std::optional<std::array<float, 3>> ports;
};

// The value of the last patch:Set of the parameter on the rig's event output after a run.
std::optional<float> noticedValue(Rig& rig, int parameter)
{
    std::optional<float> found;
    const LV2_Atom_Sequence* sequence = rig.output.data();
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, rig.patchProperty, &property, rig.patchValue, &value, 0);
        if (property != nullptr && value != nullptr && value->size == sizeof(float) &&
            reinterpret_cast<const LV2_Atom_URID*>(property)->body ==
                rig.properties[static_cast<std::size_t>(parameter)])
            found = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    }
    return found;
}

std::string stateStringIn(const std::string& ttl)
{
    const std::string key = ":StateString> \"";
    const auto start = ttl.find(key);
    if (start == std::string::npos)
        return {};
    const auto begin = start + key.size();
    return ttl.substr(begin, ttl.find('"', begin) - begin);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Lv2Client, StatesSavedByTheFirstReleasesRestoreTheirSoundAndSaveAgainAsTheyWere)
{
    const SavedState states[] = {
        {"lilv_defaults_with_ports.ttl", 1, 0, 0.7f, std::array<float, 3>{1, 0, 0.7f}},
        {"lilv_amount_0.3_beat_on_with_ports.ttl", 1, 1, 0.3f, std::array<float, 3>{1, 1, 0.3f}},
        {"lilv_amount_0.0005_with_ports.ttl", 1, 0, 0.0005f, std::array<float, 3>{1, 0, 0.0005f}},
        {"lilv_power_off_amount_0.123_by_patch_set.ttl", 0, 0, 0.123f, std::nullopt},
        {"lilv_amount_1_beat_on_state_only.ttl", 1, 1, 1.0f, std::nullopt},
        {"ardour_amount_0.35_beat_on.ttl", 1, 1, 0.35f, std::array<float, 3>{1, 1, 0.35f}},
    };
    const auto in = program(12000);

    for (const auto& state : states)
    {
        SCOPED_TRACE(state.file);
        const std::string path = std::string(TARVELL_LV2_STATE_FIXTURES) + "/" + state.file;
        Rig rig(*world, map, {});
        ASSERT_TRUE(rig.ready);
        // The VST3 at the same values: a parameter at its default (the description's) is left
        // alone there too.
        std::vector<Change> values;
        for (const auto& [parameter, value] :
             {std::pair{kEnable, state.enable}, {kBeat, state.beat}, {kAmount, state.amount}})
            if (value != rig.plugin->defaultValue(rig.parameterPorts[static_cast<std::size_t>(parameter)]))
                values.push_back({0, parameter, value});
        const auto expected = renderVst3(in, kAnnounced, values);

        // lilv's state text names no prefixes of its own; a host's state file does.
        const auto text = readFile(path);
        ASSERT_TRUE(text.find("@prefix") != std::string::npos
                        ? rig.plugin->restoreStateFile(map, path, nullptr, nullptr)
                        : rig.plugin->restoreState(map, text, nullptr, nullptr));
        // Hosts set the saved port values as they restore the session.
        if (state.ports)
            for (std::size_t p = 0; p < kSymbols.size(); ++p)
                rig.controls[p] = (*state.ports)[p];
        Audio out(2, std::vector<float>(in[0].size()));
        for (int start = 0; start < static_cast<int>(in[0].size()); start += kAnnounced)
        {
            rig.run(in, out, start, std::min(kAnnounced, static_cast<int>(in[0].size()) - start));
            // The first run tells the window, on the event output, the AMOUNT the state restored
            // unless the host's port set it.
            if (start == 0 && !state.ports &&
                state.amount != rig.plugin->defaultValue(rig.parameterPorts[kAmount]))
            {
                EXPECT_NEAR(noticedValue(rig, kAmount).value_or(-1.0f), state.amount, 1.0e-6f);
            }
        }
        expectSameAudio(out, expected, "restored from the saved state");

        const auto savedAgain = rig.plugin->saveState(map, nullptr, nullptr);
        const auto original = stateStringIn(text);
        ASSERT_FALSE(original.empty());
        EXPECT_EQ(stateStringIn(savedAgain), original);
    }
}
} // namespace
