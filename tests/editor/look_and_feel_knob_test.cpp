// The AMOUNT knob's look-and-feel: one whole strip frame chosen by the position, and the value
// printed as a truncated percentage over it.
#include "editor/look_and_feel.h"
#include "look_and_feel_images.h"
#include "support/case_name.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{

constexpr int side = 264;
constexpr int stripHeight = 17160;

juce::Image strip()
{
    return juce::ImageCache::getFromMemory(BinaryData::temp1, BinaryData::temp1Size);
}

// What the knob must look like: the strip's rows from `sourceTop`, and `text` printed the way
// the readout prints it.
juce::Image expectedKnob(int sourceTop, int width, int height, const juce::String& text)
{
    auto image = lnf_test::blankImage(width, height);
    juce::Graphics g(image);
    g.drawImage(strip(), 0, 0, width, height, 0, sourceTop, width, height);
    g.setFont(20.0f);
    g.setColour(juce::Colour(0xfff5f5f5));
    g.drawText(text, 110, height - 30, 50, 10, juce::Justification::centredRight, true);
    return image;
}

struct KnobCase
{
    double value;
    int height;
    int sourceTop;
    const char* text;
};

void PrintTo(const KnobCase& c, std::ostream* os)
{
    *os << "value " << c.value << ", knob height " << c.height;
}

class KnobFrame : public ::testing::TestWithParam<KnobCase>
{
};

TEST_P(KnobFrame, DrawsTheFrameOfItsPositionAndTheTruncatedPercentage)
{
    const auto& c = GetParam();
    CustomLookAndFeel_MainSlider lookAndFeel;
    juce::Slider slider;
    slider.setRange(0.0, 2.0); // room for a position past the end; no snapping
    slider.setValue(c.value, juce::dontSendNotification);
    ASSERT_EQ(slider.getValue(), c.value);

    auto actual = lnf_test::blankImage(side, c.height);
    {
        juce::Graphics g(actual);
        // The look ignores x, y and the angles: the frame always goes to the top-left corner.
        lookAndFeel.drawRotarySlider(g, 7, 9, side, c.height, (float)c.value, 1.0f, 2.0f, slider);
    }

    EXPECT_EQ(lnf_test::countDifferentPixels(actual, expectedKnob(c.sourceTop, side, c.height, c.text)), 0)
        << "value " << c.value;
    // The text is really there and is the one named: another number would show.
    EXPECT_GT(lnf_test::countDifferentPixels(actual, expectedKnob(c.sourceTop, side, c.height, "")), 0);
    EXPECT_GT(lnf_test::countDifferentPixels(actual, expectedKnob(c.sourceTop, side, c.height, "13 %")), 0);
}

// value, knob height, first strip row shown, readout
INSTANTIATE_TEST_SUITE_P(
    Values, KnobFrame,
    ::testing::Values(KnobCase{0.0, side, 0 * side, "0 %"}, KnobCase{0.01, side, 0 * side, "1 %"},
                      KnobCase{0.02, side, 1 * side, "2 %"},
                      // 0.29 * 100 and 0.58 * 100 fall just below the whole number in doubles.
                      KnobCase{0.29, side, 18 * side, "28 %"}, KnobCase{0.5, side, 32 * side, "50 %"},
                      KnobCase{0.58, side, 37 * side, "57 %"}, KnobCase{0.7, side, 44 * side, "70 %"},
                      KnobCase{0.999, side, 63 * side, "99 %"}, KnobCase{1.0, side, 64 * side, "100 %"},
                      // Past the end: the strip's last rows.
                      KnobCase{1.2, side, stripHeight - side, "120 %"},
                      KnobCase{1.0, 300, stripHeight - 300, "100 %"}),
    tarvell::test::CaseName{});

// Through the framework: a knob set up as the editor sets it up asks for the whole 264 x 264
// frame at its top-left corner.
TEST(KnobInSlider, PaintsLikeTheEditorsKnob)
{
    CustomLookAndFeel_MainSlider lookAndFeel;
    juce::Slider slider;
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRange(0.0, 1.0, 0.001);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setBounds(48, 140, side, side);
    slider.setLookAndFeel(&lookAndFeel);
    slider.setValue(0.7, juce::dontSendNotification);

    auto actual = lnf_test::blankImage(side, side);
    {
        juce::Graphics g(actual);
        slider.paintEntireComponent(g, false);
    }
    slider.setLookAndFeel(nullptr);

    EXPECT_EQ(lnf_test::countDifferentPixels(actual, expectedKnob(44 * side, side, side, "70 %")), 0);
}

TEST(KnobInSlider, LeavesTheGraphicsFontAsItFoundIt)
{
    CustomLookAndFeel_MainSlider lookAndFeel;
    juce::Slider slider;
    auto image = lnf_test::blankImage(side, side);
    juce::Graphics g(image);
    const juce::Font before(11.0f, juce::Font::bold);
    g.setFont(before);
    lookAndFeel.drawRotarySlider(g, 0, 0, side, side, 0.5f, 0.0f, 0.0f, slider);
    EXPECT_EQ(g.getCurrentFont(), before);
}

} // namespace
