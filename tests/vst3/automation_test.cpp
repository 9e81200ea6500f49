// Host automation lands on the frame the host put it, through our dlopen host. Within a block a
// VST3 host describes each parameter by points joined by straight lines, the first line starting
// from the value in force when the block starts; a switch takes its point's value at the point's
// frame. A host that sends every frame as a block of its own, carrying that frame's value, means
// the same thing frame by frame: both renders must agree to the bit, also when the blocks are far
// longer than the host announced (the wrapper then cuts them, and the lines run across the cuts).

#include "host/vst3_host.h"
#include "host/loaded_bundle.h"
#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace tarvell::vst3host;
using Steinberg::kResultOk;

constexpr int kEnable = 0, kBeat = 1, kAmount = 2; // the controller's parameter order
constexpr double kRate = 44100.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Point
{
    int frame; // from the start of the render
    int parameter;
    double value;
};

using Values = std::array<double, 3>;
using Audio = std::vector<std::vector<float>>;

// The values in force before any automation, where a line from the first block's start begins:
// power on, Beat Detect off, AMOUNT 0.7 as the parameter holds it, 700 steps of its 0.001 grid
// multiplied out in float (0.70000005, one float above 0.7f).
constexpr Values kDefaults{1.0, 0.0, static_cast<double>(700 * 0.001f)};

// The blocks a render is cut into: `pattern` repeated until `total` frames are covered.
std::vector<int> blockStarts(int total, const std::vector<int>& pattern)
{
    std::vector<int> starts;
    for (int start = 0, n = 0; start < total;
         start += pattern[static_cast<std::size_t>(n++) % pattern.size()])
        starts.push_back(start);
    starts.push_back(total);
    return starts;
}

// What the host means for every frame, worked out from the points alone: the line between the
// block's points around a frame (or from the block's start value to its first point), the last
// point's value after it; a switch holds its last point.
std::vector<Values> meantValues(int total, const std::vector<int>& starts, const std::vector<Point>& points,
                                Values inForce)
{
    std::vector<Values> values(static_cast<std::size_t>(total));
    for (std::size_t b = 0; b + 1 < starts.size(); ++b)
    {
        const int first = starts[b], end = starts[b + 1];
        for (int p = 0; p < 3; ++p)
        {
            std::vector<Point> own;
            for (const auto& point : points)
                if (point.parameter == p && point.frame >= first && point.frame < end)
                    own.push_back(point);
            for (int i = first; i < end; ++i)
            {
                Point before{first, p, inForce[static_cast<std::size_t>(p)]};
                const Point* after = nullptr;
                for (const auto& point : own)
                {
                    if (point.frame <= i)
                        before = point;
                    else if (after == nullptr)
                        after = &point;
                }
                double v = before.value;
                if (p == kAmount && after != nullptr)
                    v = before.value + (after->value - before.value) * static_cast<double>(i - before.frame) /
                                           static_cast<double>(after->frame - before.frame);
                values[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)] = v;
            }
            if (!own.empty())
                inForce[static_cast<std::size_t>(p)] = own.back().value;
        }
    }
    return values;
}

Audio program(int frames)
{
    const auto loop = tarvell::test::drumLoop(frames, kRate, 11);
    Audio audio(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i)
    {
        audio[0][static_cast<std::size_t>(i)] = static_cast<float>(loop[static_cast<std::size_t>(i)]);
        audio[1][static_cast<std::size_t>(i)] =
            static_cast<float>(0.6 * loop[static_cast<std::size_t>((i + 700) % frames)]);
    }
    return audio;
}

class WrapperAutomation : public tarvell::test::LoadedBundle
{
protected:
    // Renders `input` through a fresh instance in the blocks `starts` gives; `pointsOf(first, end,
    // changes)` fills each block's parameter changes.
    template <class Points>
    Audio render(int announced, const std::vector<int>& starts, const Audio& input, Points&& pointsOf)
    {
        std::string error;
        auto plugin = PluginInstance::create(*module, &error);
        EXPECT_NE(plugin, nullptr) << error;
        if (plugin == nullptr)
            return {};
        EXPECT_EQ(plugin->startProcessing(kRate, announced, 2), kResultOk);
        const auto parameters = plugin->parameters();
        ids = {parameters[kEnable].id, parameters[kBeat].id, parameters[kAmount].id};

        int longest = 0;
        for (std::size_t b = 0; b + 1 < starts.size(); ++b)
            longest = std::max(longest, starts[b + 1] - starts[b]);
        ProcessBuffers buffers(2, longest);
        Audio out(2, std::vector<float>(input[0].size()));
        for (std::size_t b = 0; b + 1 < starts.size(); ++b)
        {
            const int first = starts[b], frames = starts[b + 1] - first;
            buffers.parameterChanges().clear();
            pointsOf(first, first + frames, buffers.parameterChanges());
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(input[static_cast<std::size_t>(ch)].begin() + first, frames, buffers.input(ch));
            EXPECT_EQ(plugin->processor()->process(buffers.block(frames)), kResultOk);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(buffers.output(ch), frames, out[static_cast<std::size_t>(ch)].begin() + first);
        }
        plugin->stopProcessing();
        return out;
    }

    // Every frame a block of its own carrying the three values `meant` gives for it.
    Audio renderFrameByFrame(int announced, const Audio& input, const std::vector<Values>& meant)
    {
        const int frames = static_cast<int>(meant.size());
        std::vector<int> everyFrame(static_cast<std::size_t>(frames) + 1);
        for (int i = 0; i <= frames; ++i)
            everyFrame[static_cast<std::size_t>(i)] = i;
        return render(announced, everyFrame, input,
                      [&](int first, int, ParameterChanges& changes)
                      {
                          for (int p = 0; p < 3; ++p)
                              ASSERT_TRUE(changes.add(
                                  ids[static_cast<std::size_t>(p)],
                                  meant[static_cast<std::size_t>(first)][static_cast<std::size_t>(p)]));
                      });
    }

    // The points inside [first, end), at their offsets in the block.
    auto pointsAsSent(const std::vector<Point>& points)
    {
        return [this, &points](int first, int end, ParameterChanges& changes)
        {
            for (const auto& p : points)
            {
                if (p.frame >= first && p.frame < end)
                {
                    ASSERT_TRUE(
                        changes.add(ids[static_cast<std::size_t>(p.parameter)], p.value, p.frame - first));
                }
            }
        };
    }

    std::array<Steinberg::Vst::ParamID, 3> ids{};
};

void expectSameAudio(const Audio& actual, const Audio& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t ch = 0; ch < actual.size(); ++ch)
    {
        const auto mismatch = std::mismatch(actual[ch].begin(), actual[ch].end(), expected[ch].begin());
        EXPECT_EQ(mismatch.first, actual[ch].end())
            << "channel " << ch << " differs from frame " << (mismatch.first - actual[ch].begin());
    }
}

TEST_F(WrapperAutomation, PointsInsideBlocksSoundAsOneFrameBlocksCarryingTheirValues)
{
    // Values the parameter grid holds exactly, so that the value in force at a block's start is
    // the last point's value as sent.
    const std::vector<Point> ramps = {
        // first block: every parameter set at frame 0, AMOUNT rising to full at 300
        {0, kEnable, 1.0},
        {0, kBeat, 0.0},
        {0, kAmount, 0.0},
        {300, kAmount, 1.0},
        // second: AMOUNT's first point inside the block (the line starts from full), Beat Detect on
        {612, kAmount, 0.25},
        {768, kBeat, 1.0},
        {1023, kAmount, 0.5},
        // third block holds; the fourth jumps between neighbouring frames and falls to zero
        {1536, kAmount, 0.5},
        {1553, kAmount, 0.125},
        {1554, kAmount, 1.0},
        {1936, kAmount, 0.0},
        // power off inside a block and on again in the next
        {1700, kEnable, 0.0},
        {2098, kEnable, 1.0},
        {2100, kBeat, 0.0},
        {2100, kAmount, 0.25},
        {2500, kAmount, 1.0},
        {3000, kAmount, 0.5},
        {4095, kAmount, 0.0}};
    const std::vector<Point> longRamps = {{0, kAmount, 0.0},    {30, kAmount, 0.5},     {100, kAmount, 0.25},
                                          {300, kAmount, 1.0},  {450, kBeat, 1.0},      {511, kAmount, 0.0},
                                          {700, kAmount, 1.0},  {1500, kAmount, 0.125}, {2000, kEnable, 0.0},
                                          {2040, kEnable, 1.0}, {3071, kAmount, 0.5},   {3100, kAmount, 1.0}};
    struct Case
    {
        const char* what;
        int announced;
        std::vector<int> pattern;
        const std::vector<Point>& points;
    } const cases[] = {
        {"announced blocks of 512", 512, {512}, ramps},
        {"odd blocks under the announced 512", 512, {100, 412, 7, 512, 1, 300}, ramps},
        {"blocks of 512, eight times the announced 64", 64, {512}, longRamps},
        {"blocks of 1000 and 24, far over the announced 64", 64, {1000, 24}, longRamps},
    };

    constexpr int kFrames = 4096;
    const auto input = program(kFrames);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto starts = blockStarts(kFrames, c.pattern);
        const auto withPoints = render(c.announced, starts, input, pointsAsSent(c.points));

        const auto frameByFrame =
            renderFrameByFrame(c.announced, input, meantValues(kFrames, starts, c.points, kDefaults));
        expectSameAudio(withPoints, frameByFrame);

        // The same points all applied at each block's start (what the wrapper used to do) sound
        // different: the comparison above can tell.
        const auto atBlockStarts =
            render(c.announced, starts, input,
                   [&](int first, int end, ParameterChanges& changes)
                   {
                       for (const auto& p : c.points)
                           if (p.frame >= first && p.frame < end)
                               changes.add(ids[static_cast<std::size_t>(p.parameter)], p.value);
                   });
        EXPECT_NE(atBlockStarts, frameByFrame);
    }
}

// Points a host should not send: out of order, beyond the block, not numbers. They are applied
// in the order given without going back (a point before the last one read lands on that one's
// frame), clamped into the block (past it: its last frame; before it: its first), and skipped
// (also a value no float can hold, which becomes an infinity). Each row gives the points as sent
// and, worked out by hand from those rules, the points as taken; the render with the points as
// sent must equal, to the bit, the frame-by-frame render of the lines through the points as
// taken.
TEST_F(WrapperAutomation, DisorderedAndUnusablePointsLandWhereTheRulesPutThem)
{
    struct Sent
    {
        int block; // of 512 frames
        int offset;
        int parameter;
        double value;
    };
    constexpr int kBlock = 512;
    constexpr int kLast = std::numeric_limits<int>::max(), kFirst = std::numeric_limits<int>::min();
    struct Case
    {
        const char* what;
        std::vector<Sent> sent;
        std::vector<Point> taken;
    } const cases[] = {
        {"out of order",
         {{0, 100, kAmount, 0.25},
          {0, 400, kAmount, 0.5},
          {0, 200, kAmount, 1.0},
          {0, 450, kAmount, 0.0},
          {1, 300, kEnable, 0.0},
          {1, 100, kEnable, 1.0},
          {2, 260, kBeat, 1.0},
          {2, 30, kAmount, 0.5},
          {2, 20, kAmount, 1.0}},
         {{100, kAmount, 0.25},
          {400, kAmount, 0.5},
          {400, kAmount, 1.0},
          {450, kAmount, 0.0},
          {812, kEnable, 0.0},
          {812, kEnable, 1.0},
          {1284, kBeat, 1.0},
          {1054, kAmount, 0.5},
          {1054, kAmount, 1.0}}},
        {"outside the block",
         {{0, 100000, kAmount, 0.25},
          {1, -5, kAmount, 1.0},
          {1, 300, kAmount, 0.5},
          {2, kLast, kEnable, 0.0},
          {3, kFirst, kEnable, 1.0},
          {3, 600, kBeat, 1.0}},
         {{511, kAmount, 0.25},
          {512, kAmount, 1.0},
          {812, kAmount, 0.5},
          {1535, kEnable, 0.0},
          {1536, kEnable, 1.0},
          {2047, kBeat, 1.0}}},
        {"not numbers",
         {{0, 100, kAmount, 0.25},
          {0, 200, kAmount, kNaN},
          {0, 300, kAmount, 0.5},
          {0, 150, kEnable, kNaN},
          {0, 250, kBeat, kInfinity},
          {1, 50, kAmount, 1e300},
          {1, 100, kAmount, -kInfinity},
          {1, 200, kEnable, -1e300},
          {1, 300, kBeat, 1e39},
          {2, 0, kAmount, kNaN},
          {2, 400, kAmount, 0.125},
          {2, 511, kAmount, kNaN}},
         {{100, kAmount, 0.25}, {300, kAmount, 0.5}, {1424, kAmount, 0.125}}},
    };

    constexpr int kFrames = 4 * kBlock;
    const auto input = program(kFrames);
    const auto starts = blockStarts(kFrames, {kBlock});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto asSent =
            render(kBlock, starts, input,
                   [&](int first, int, ParameterChanges& changes)
                   {
                       for (const auto& p : c.sent)
                       {
                           if (p.block == first / kBlock)
                           {
                               ASSERT_TRUE(changes.add(ids[static_cast<std::size_t>(p.parameter)], p.value,
                                                       p.offset));
                           }
                       }
                   });
        expectSameAudio(asSent,
                        renderFrameByFrame(kBlock, input, meantValues(kFrames, starts, c.taken, kDefaults)));
    }

    // The last usable value is the one in force afterwards.
    std::string error;
    auto plugin = PluginInstance::create(*module, &error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_EQ(plugin->startProcessing(kRate, 512, 2), kResultOk);
    ProcessBuffers buffers(2, 512);
    auto& changes = buffers.parameterChanges();
    changes.add(ids[kAmount], 0.25, 10);
    changes.add(ids[kAmount], std::nan(""), 20);
    ASSERT_EQ(plugin->processor()->process(buffers.block(512)), kResultOk);
    plugin->stopProcessing();
    const auto state = plugin->getState();
    const std::string text(state.begin(), state.end());
    EXPECT_NE(text.find("dbMain=\"0.25\""), std::string::npos) << text;
}
} // namespace
