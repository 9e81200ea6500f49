// The switches' look-and-feels draw nothing at all; the notice button's draws its red disc
// with the white exclamation mark, whatever its state or image.
#include "editor/look_and_feel.h"
#include "look_and_feel_images.h"
#include "support/case_name.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Renders the component and its children onto a fully transparent ARGB image of the component's
// size, so any pixel the look-and-feel leaves alone stays at zero alpha.
juce::Image paint(juce::Component& component)
{
    auto image = lnf_test::blankImage(component.getWidth(), component.getHeight());
    juce::Graphics g(image);
    component.paintEntireComponent(g, false);
    return image;
}

// True only when every pixel, alpha included, equals a freshly cleared image of the same size;
// countDifferentPixels compares full ARGB values.
bool isFullyTransparent(const juce::Image& image)
{
    return lnf_test::countDifferentPixels(image, lnf_test::blankImage(image.getWidth(), image.getHeight())) ==
           0;
}

struct SwitchCase
{
    const char* name;
    // A factory rather than an instance, so each test makes its own look-and-feel, held by a
    // shared pointer that outlives the button's use of it within the test.
    std::shared_ptr<juce::LookAndFeel> (*make)();
    // The sizes are the switches' rectangles on the panel: power 51 x 76, beat 51 x 73.
    int width, height;
};

const SwitchCase switches[] = {
    {"power",
     [] { return std::shared_ptr<juce::LookAndFeel>(std::make_shared<CustomLookAndFeel_BypassBtn>()); }, 51,
     76},
    {"beat", [] { return std::shared_ptr<juce::LookAndFeel>(std::make_shared<CustomLookAndFeel_BeatBtn>()); },
     51, 73},
};

class SwitchLook : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(SwitchLook, DrawsNothingInAnyState)
{
    const auto lookAndFeel = GetParam().make();
    juce::ToggleButton button;
    button.setSize(GetParam().width, GetParam().height);
    button.setLookAndFeel(lookAndFeel.get());

    // Twelve combinations: toggle off and on, enabled and disabled, and the normal, over and down
    // states, each painted afresh.
    for (const bool on : {false, true})
        for (const bool enabled : {true, false})
            for (const auto state :
                 {juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown})
            {
                button.setToggleState(on, juce::dontSendNotification);
                button.setEnabled(enabled);
                button.setState(state);
                EXPECT_TRUE(isFullyTransparent(paint(button)))
                    << "on " << on << ", enabled " << enabled << ", state " << (int)state;
            }

    // The same button in the framework's own look shows a tick box: the picture above is not
    // empty merely because nothing was painted at all.
    button.setLookAndFeel(nullptr);
    // The loop left the button disabled; enabling it again makes the framework draw its ordinary
    // tick box.
    button.setEnabled(true);
    EXPECT_FALSE(isFullyTransparent(paint(button)));
}

TEST_P(SwitchLook, TickBoxIgnoresEveryFlag)
{
    const auto lookAndFeel = GetParam().make();
    juce::ToggleButton button;
    // The four low bits of flags feed the four boolean arguments (ticked, enabled, highlighted,
    // down), so 0 to 15 visits every combination; 5, for example, is ticked and highlighted while
    // disabled.
    for (int flags = 0; flags < 16; ++flags)
    {
        auto image = lnf_test::blankImage(40, 40);
        juce::Graphics g(image);
        lookAndFeel->drawTickBox(g, button, 2.0f, 2.0f, 30.0f, 30.0f, flags & 1, flags & 2, flags & 4,
                                 flags & 8);
        EXPECT_TRUE(isFullyTransparent(image)) << "flags " << flags;
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, SwitchLook, ::testing::ValuesIn(switches), tarvell::test::CaseName{});

// The notice button as the editor sets it up: the lit power picture in every state, opacity 1,
// transparent overlays, hit-test threshold 0.
struct NoticeButton
{
    NoticeButton()
    {
        // The same bytes the pictures test lists as power_lit, fetched through the image cache.
        const auto picture = juce::ImageCache::getFromMemory(BinaryData::temp4, BinaryData::temp4Size);
        // Normal, over and down each get the picture at full opacity with no tint, and the
        // hit-test alpha threshold is 0.
        button.setImages(false, false, false, picture, 1.0f, juce::Colours::transparentBlack, picture, 1.0f,
                         juce::Colours::transparentBlack, picture, 1.0f, juce::Colours::transparentBlack,
                         0.0f);
        button.setBounds(330, 6, 24, 24);
        button.setLookAndFeel(&lookAndFeel);
    }
    // Detaches the look before destruction so the button is never left pointing at a look-and-feel
    // that is being destroyed.
    ~NoticeButton() { button.setLookAndFeel(nullptr); }

    CustomLookAndFeel_NoticationBtn lookAndFeel;
    juce::ImageButton button;
};

TEST(NoticeLook, RedDiscWithWhiteExclamationMark)
{
    NoticeButton notice;
    const auto image = paint(notice.button);
    // Read access to the painted image so single pixels can be compared as exact ARGB values.
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);

    // Each sample gives a spot and the exact colour required there: opaque white on the mark,
    // opaque red on the disc, and zero in the corners the disc does not reach.
    const struct
    {
        int x, y;
        juce::uint32 argb;
        const char* where;
    } samples[] = {
        {11, 8, 0xffffffff, "bar of the mark"},   {12, 13, 0xffffffff, "foot of the bar"},
        {11, 19, 0xffffffff, "dot of the mark"},  {12, 15, 0xffff0000, "gap between bar and dot"},
        {4, 12, 0xffff0000, "disc left of mark"}, {19, 12, 0xffff0000, "disc right of mark"},
        {12, 2, 0xffff0000, "disc above mark"},   {12, 22, 0xffff0000, "disc below mark"},
        {0, 0, 0x00000000, "outside the disc"},   {23, 23, 0x00000000, "outside the disc"},
    };
    for (const auto& s : samples)
        EXPECT_EQ(pixels.getPixelColour(s.x, s.y).getARGB(), s.argb)
            << s.where << " at " << s.x << "," << s.y;
}

TEST(NoticeLook, SameInEveryStateAndWhateverTheImage)
{
    NoticeButton notice;
    const auto idle = paint(notice.button);

    // Over and down must paint, pixel for pixel, what the normal state painted.
    for (const auto state : {juce::Button::buttonOver, juce::Button::buttonDown})
    {
        notice.button.setState(state);
        EXPECT_EQ(lnf_test::countDifferentPixels(paint(notice.button), idle), 0) << "state " << (int)state;
    }

    // A solid blue replacement with low opacity and a green overlay: had the look drawn the
    // button's images, these pixels would change.
    juce::Image blue(juce::Image::ARGB, 24, 24, false);
    blue.clear(blue.getBounds(), juce::Colours::blue);
    notice.button.setImages(false, false, false, blue, 0.3f, juce::Colours::green, blue, 0.3f,
                            juce::Colours::green, blue, 0.3f, juce::Colours::green);
    notice.button.setState(juce::Button::buttonNormal);
    EXPECT_EQ(lnf_test::countDifferentPixels(paint(notice.button), idle), 0);
}

// The common base adds nothing: it draws exactly what the framework's V4 look draws.
TEST(CommonBase, DrawsLikeTheFrameworksLook)
{
    CustomLookAndFeel custom;
    juce::LookAndFeel_V4 framework;
    juce::ToggleButton button("Beat");
    button.setSize(80, 24);
    button.setToggleState(true, juce::dontSendNotification);

    button.setLookAndFeel(&custom);
    const auto withCustom = paint(button);
    button.setLookAndFeel(&framework);
    const auto withFramework = paint(button);
    button.setLookAndFeel(nullptr);

    // Guards the equality below, since two empty pictures would also match.
    EXPECT_FALSE(isFullyTransparent(withCustom));
    EXPECT_EQ(lnf_test::countDifferentPixels(withCustom, withFramework), 0);
}

} // namespace
