// The editor at display scales other than 100 %, rendered into images: the panel drawn at the
// physical resolution, pixel for pixel the artwork's own rendering at that scale; every picture
// where the 100 % layout puts it times the scale (measured on the compiled pictures); sharper
// than the compiled pictures enlarged; and the scale taken from the host before the desktop.

#include "editor_fixture.h"

#include "editor/artwork/panel.h"
#include "support/case_name.h"
#include "support/physical_pixels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

using namespace tarvell::test;

namespace
{

juce::Image snapshotAt(juce::Component& c, float scale)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, scale);
}

art::Panel artworkAt(float scale)
{
    const auto lettering = art::Lettering::fromData(BinaryData::panel_lettering_bin,
                                                    (size_t)BinaryData::panel_lettering_binSize);
    EXPECT_TRUE(lettering.has_value());
    return art::Panel(lettering.value_or(art::Lettering{}), scale);
}

int countDifferences(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> skip)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    int different = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (!skip.contains(x, y) &&
                da.getPixelColour(x, y).getARGB() != db.getPixelColour(x, y).withAlpha(1.0f).getARGB())
                ++different;
    return different;
}

// The bounding box of the pixels where two images differ inside `area` (outside `skip`), in the
// images' coordinates.
juce::Rectangle<int> differingBox(const juce::Image& a, juce::Rectangle<int> areaOfA, const juce::Image& b,
                                  juce::Rectangle<int> areaOfB, juce::Rectangle<int> skip = {})
{
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = 0; y < areaOfA.getHeight(); ++y)
        for (int x = 0; x < areaOfA.getWidth(); ++x)
        {
            const juce::Point<int> p{areaOfA.getX() + x, areaOfA.getY() + y};
            if (skip.contains(p))
                continue;
            const auto ca = da.getPixelColour(p.x, p.y).withAlpha(1.0f);
            const auto cb = db.getPixelColour(areaOfB.getX() + x, areaOfB.getY() + y).withAlpha(1.0f);
            if (ca != cb)
            {
                left = std::min(left, p.x), top = std::min(top, p.y);
                right = std::max(right, p.x + 1), bottom = std::max(bottom, p.y + 1);
            }
        }
    return left > right ? juce::Rectangle<int>()
                        : juce::Rectangle<int>(left, top, right - left, bottom - top);
}

void setControls(TarvellAudioProcessor& processor, TarvellAudioProcessorEditor& editor, float amount,
                 bool power, bool beat)
{
    processor.dbMainParam->setValueNotifyingHost(amount);
    processor.dbEnableParam->setValueNotifyingHost(power ? 1.0f : 0.0f);
    processor.dbBeatParam->setValueNotifyingHost(beat ? 1.0f : 0.0f);
    editor.timerCallback();
}

struct Look
{
    float scale;
    float amount;
    bool power, beat;
};

class ScaledEditor : public EditorFixture, public ::testing::WithParamInterface<Look>
{
};

// Everything the editor shows at the scale (but the framework's readout text) is exactly what the
// artwork draws at that scale for the same state: no picture enlarged, no seam between pieces.
TEST_P(ScaledEditor, ShowsTheArtworkDrawnAtTheScale)
{
    const auto look = GetParam();
    setControls(processor, *editor, look.amount, look.power, look.beat);
    const auto shown = snapshotAt(*editor, look.scale);
    // TARVELL_SNAPSHOT_DIR=dir keeps what the editor showed, to look at.
    if (const auto dir = juce::SystemStats::getEnvironmentVariable("TARVELL_SNAPSHOT_DIR", {});
        dir.isNotEmpty())
    {
        const auto file = juce::File(dir).getChildFile("editor-at-" + juce::String(look.scale) + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(shown, out);
    }

    const int frame = (int)(look.amount * 64.0f);
    const auto drawn = artworkAt(look.scale).render({frame, look.power, look.beat}, juce::Image::ARGB);

    EXPECT_EQ(shown.getWidth(), (int)std::ceil(360.0f * look.scale - 1e-3f));
    EXPECT_EQ(shown.getHeight(), (int)std::ceil(580.0f * look.scale - 1e-3f));
    const auto readout = covering(kReadout, look.scale);
    EXPECT_EQ(countDifferences(shown, drawn, readout), 0);
    // The percentage is printed over the readout window.
    EXPECT_GT(countDifferences(shown.getClippedImage(readout), drawn.getClippedImage(readout), {}), 20);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledEditor,
                         ::testing::Values(Look{2.0f, 0.35f, true, false}, Look{1.5f, 1.0f, false, true},
                                           Look{1.25f, 0.0f, true, true}, Look{3.0f, 0.7f, false, false},
                                           Look{1.75f, 0.58f, true, false}),
                         [](const ::testing::TestParamInfo<Look>& row) {
                             return "at_" + std::to_string(std::lround(row.param.scale * 100.0f)) +
                                    "_percent";
                         });

// Where each picture sits: the pixels a lit switch or the knob changes, at the scale, cover the
// box they cover in the compiled pictures times the scale (give or take the antialiased and
// blurred fringe, which is a pixel or so wide at any scale), inside the switch's or knob's
// rectangle times the scale.
class ScaledOutlines : public EditorFixture, public ::testing::WithParamInterface<float>
{
};

TEST_P(ScaledOutlines, SitWhereTheLayoutPutsThemTimesTheScale)
{
    const float scale = GetParam();
    const auto background = picture(BinaryData::temp2, BinaryData::temp2Size);
    const auto strip = picture(BinaryData::temp1, BinaryData::temp1Size);
    const juce::Rectangle<int> power{51, 61, 51, 76}, beat{50, 437, 51, 73}, knob{48, 140, 264, 264};

    setControls(processor, *editor, 0.0f, false, false);
    const auto unlit = snapshotAt(*editor, scale);
    setControls(processor, *editor, 0.0f, true, true);
    const auto lit = snapshotAt(*editor, scale);
    setControls(processor, *editor, 1.0f, false, false);
    const auto full = snapshotAt(*editor, scale);

    struct Case
    {
        const char* name;
        juce::Rectangle<int> at100, atScale, bounds;
    } cases[] = {
        {"power",
         differingBox(picture(BinaryData::temp4, BinaryData::temp4Size), {0, 0, 51, 76}, background, power)
             .translated(power.getX(), power.getY()),
         differingBox(lit, covering(power, scale), unlit, covering(power, scale)), power},
        {"beat",
         differingBox(picture(BinaryData::temp3, BinaryData::temp3Size), {0, 0, 51, 73}, background, beat)
             .translated(beat.getX(), beat.getY()),
         differingBox(lit, covering(beat, scale), unlit, covering(beat, scale)), beat},
        {"knob",
         differingBox(strip, {0, 0, 264, 264}, strip, {0, 64 * 264, 264, 264})
             .translated(knob.getX(), knob.getY()),
         differingBox(unlit, covering(knob, scale), full, covering(knob, scale), covering(kReadout, scale)),
         knob},
    };
    const float slack = scale + 1.0f;
    for (const auto& c : cases)
    {
        ASSERT_FALSE(c.at100.isEmpty()) << c.name;
        ASSERT_FALSE(c.atScale.isEmpty()) << c.name;
        EXPECT_TRUE(covering(c.bounds, scale).contains(c.atScale)) << c.name;
        EXPECT_NEAR((float)c.atScale.getX(), (float)c.at100.getX() * scale, slack) << c.name;
        EXPECT_NEAR((float)c.atScale.getY(), (float)c.at100.getY() * scale, slack) << c.name;
        EXPECT_NEAR((float)c.atScale.getRight(), (float)c.at100.getRight() * scale, slack) << c.name;
        EXPECT_NEAR((float)c.atScale.getBottom(), (float)c.at100.getBottom() * scale, slack) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledOutlines, ::testing::Values(1.5f, 2.0f, 3.0f), CaseName{});

//==============================================================================
// Sharpness without reference to the drawing code. Two measures over the lettered parts of the
// panel (logo, badge, knob scale), on neighbouring pixel pairs:
// - edge: the 99th percentile of their differences. An edge drawn at the physical resolution is
//   as steep as at 100 %; a picture enlarged smoothly spreads it over more pixels.
// - within: the mean difference of pairs that show the same 100 % pixel when the picture is
//   enlarged, over that of pairs that do not; the least over where the enlargement may have put
//   its pixel grid. An enlarged picture repeats pixels (0); a drawing at the scale has detail
//   everywhere (about 1).
struct Sharpness
{
    double edge = 0.0;
    double within = 0.0;
};

Sharpness measure(const juce::Image& image, float scale)
{
    const juce::Rectangle<int> regions[] = {{113, 53, 204, 53}, {198, 469, 136, 38}, {80, 170, 200, 190}};
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const auto difference = [&](int x0, int y0, int x1, int y1)
    {
        const auto a = data.getPixelColour(x0, y0), b = data.getPixelColour(x1, y1);
        return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                         std::abs(a.getBlue() - b.getBlue())});
    };

    std::vector<int> all;
    constexpr float phases[] = {0.0f, 0.25f, 0.5f, 0.75f};
    double same[4] = {}, other[4] = {};
    int sameCount[4] = {}, otherCount[4] = {};
    for (const auto& logical : regions)
    {
        const auto r = covering(logical, scale);
        for (int y = r.getY(); y < r.getBottom() - 1; ++y)
            for (int x = r.getX(); x < r.getRight() - 1; ++x)
                for (const bool across : {true, false})
                {
                    const int d = across ? difference(x, y, x + 1, y) : difference(x, y, x, y + 1);
                    all.push_back(d);
                    const int p = across ? x : y;
                    for (size_t i = 0; i < std::size(phases); ++i)
                    {
                        const auto source = [&](int q)
                        { return (int)std::floor(((float)q + phases[i]) / scale); };
                        const bool oneSource = source(p) == source(p + 1);
                        (oneSource ? same[i] : other[i]) += d;
                        ++(oneSource ? sameCount[i] : otherCount[i]);
                    }
                }
    }
    std::sort(all.begin(), all.end());
    Sharpness s;
    s.edge = all.empty() ? 0.0 : all[all.size() * 99 / 100];
    s.within = 1.0;
    for (size_t i = 0; i < std::size(phases); ++i)
        if (sameCount[i] > 0 && other[i] > 0.0)
            s.within = std::min(s.within, (same[i] / sameCount[i]) / (other[i] / otherCount[i]));
    return s;
}

juce::Image enlarged(const juce::Image& image, float scale, juce::Graphics::ResamplingQuality quality)
{
    juce::Image out(juce::Image::ARGB, (int)std::ceil((float)image.getWidth() * scale - 1e-3f),
                    (int)std::ceil((float)image.getHeight() * scale - 1e-3f), true);
    juce::Graphics g(out);
    g.setImageResamplingQuality(quality);
    g.drawImageTransformed(image, juce::AffineTransform::scale(scale));
    return out;
}

class ScaledSharpness : public EditorFixture, public ::testing::WithParamInterface<float>
{
};

TEST_P(ScaledSharpness, EdgesAsSteepAsAt100AndDetailInEveryPixel)
{
    const float scale = GetParam();
    setControls(processor, *editor, 0.7f, true, true);
    const auto at100 = render(*editor);
    const auto reference = measure(at100, 1.0f);

    const auto shown = measure(snapshotAt(*editor, scale), scale);
    // Here: edges 0.8 to 0.9 of 100 %'s, detail 0.96; the 100 % panel enlarged smoothly keeps
    // 0.36 to 0.51 of the edges, enlarged as the framework does it 0 of the detail.
    EXPECT_GE(shown.edge, 0.7 * reference.edge) << "edges are softer than at 100 %";
    EXPECT_GE(shown.within, 0.6) << "pixels repeat as in an enlarged picture";

    // The measures tell: the 100 % panel enlarged, as the framework showed it before, fails one.
    const auto blocky = measure(enlarged(at100, scale, juce::Graphics::lowResamplingQuality), scale);
    const auto smooth = measure(enlarged(at100, scale, juce::Graphics::highResamplingQuality), scale);
    EXPECT_LT(blocky.within, 0.6);
    EXPECT_LT(smooth.edge, 0.7 * reference.edge);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledSharpness, ::testing::Values(1.5f, 2.0f), CaseName{});

// The same drawing as at 100 %: averaged back down to 100 %, the panel at 200 % is the compiled
// panel up to the rounding of the averages, the plate's fine brushing (drawn afresh at each
// resolution) and the antialiased edges.
TEST_F(EditorFixture, AveragedDownTheDoubleScaleIsThePanelAt100)
{
    processor.dbMainParam->setValueNotifyingHost(0.7f);
    tick();
    const auto at100 = render(*editor);
    const auto at200 = snapshotAt(*editor, 2.0f);
    const juce::Image::BitmapData big(at200, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData small(at100, juce::Image::BitmapData::readOnly);
    double total = 0.0;
    int count = 0, far = 0;
    for (int y = 0; y < 580; ++y)
        for (int x = 0; x < 360; ++x)
        {
            if (kReadout.contains(x, y))
                continue;
            for (int channel = 0; channel < 3; ++channel)
            {
                const auto component = [channel](juce::Colour c) {
                    return channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
                };
                const double mean = (component(big.getPixelColour(2 * x, 2 * y)) +
                                     component(big.getPixelColour(2 * x + 1, 2 * y)) +
                                     component(big.getPixelColour(2 * x, 2 * y + 1)) +
                                     component(big.getPixelColour(2 * x + 1, 2 * y + 1))) /
                                    4.0;
                const double d = std::abs(mean - component(small.getPixelColour(x, y)));
                total += d;
                far += d > 24.0 ? 1 : 0;
                ++count;
            }
        }
    EXPECT_LT(total / count, 1.6); // 1.1 here
    EXPECT_LT(far, count / 2000);  // 12 of 620,016 here
}

//==============================================================================
// Where the scale comes from. The wrappers call setScaleFactor(1) when the host has sent nothing;
// the desktop's scale stands in until a host sends another one, and never multiplies with it.
struct ScaleSource
{
    const char* name;
    float desktop;
    juce::AudioProcessor::WrapperType format;
    std::vector<float> fromHost;
    float expected;
};

class EditorScale : public ::testing::TestWithParam<ScaleSource>
{
};

TEST_P(EditorScale, IsTheHostsOnceSentElseTheDesktops)
{
    const auto& c = GetParam();
    tarvell::platform::setDesktopScaleOverride([&c] { return c.desktop; });
    juce::AudioProcessor::setTypeOfNextNewPlugin(c.format);
    {
        TarvellAudioProcessor processor;
        TarvellAudioProcessorEditor editor(processor);
        for (float scale : c.fromHost)
            editor.setScaleFactor(scale);
        EXPECT_EQ(editor.getTransform(), juce::AffineTransform::scale(c.expected)) << c.name;
        EXPECT_EQ(editor.getWidth(), 360) << c.name;
        EXPECT_EQ(editor.getHeight(), 580) << c.name;
    }
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    tarvell::platform::setDesktopScaleOverride({});
}

using W = juce::AudioProcessor;
INSTANTIATE_TEST_SUITE_P(
    Sources, EditorScale,
    ::testing::Values(ScaleSource{"plain desktop", 1.0f, W::wrapperType_VST3, {}, 1.0f},
                      ScaleSource{"desktop at 200 %", 2.0f, W::wrapperType_VST3, {}, 2.0f},
                      ScaleSource{"host says nothing", 2.0f, W::wrapperType_VST3, {1.0f}, 2.0f},
                      ScaleSource{"host sends 150 %", 2.0f, W::wrapperType_VST3, {1.0f, 1.5f}, 1.5f},
                      ScaleSource{"host back to 100 %", 2.0f, W::wrapperType_LV2, {1.5f, 1.0f}, 1.0f},
                      ScaleSource{"host over a 125 % desktop", 1.25f, W::wrapperType_LV2, {2.0f}, 2.0f},
                      ScaleSource{"standalone", 2.0f, W::wrapperType_Standalone, {}, 1.0f}),
    tarvell::test::CaseName{});
} // namespace
