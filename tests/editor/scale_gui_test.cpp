// The editor's display scale while it is on screen: the desktop's followed as it changes, the
// host's taking over, and the dialogs shown at the editor's scale. Needs an X display (the test
// command runs it under Xvfb); the desktop's scale comes through the platform layer's seam.

#include "editor_fixture.h"
#include "services/about_and_update.h"
#include "support/x11_support.h"

using namespace tarvell::test;

namespace
{
struct ScaledWindow : ::testing::Test
{
    TarvellAudioProcessor processor;
    std::unique_ptr<TarvellAudioProcessorEditor> editor;
    float desktop = 1.0f;

    void SetUp() override
    {
        tarvell::setUpdateServerForTesting(juce::String());
        tarvell::platform::setDisplayLanguageOverride([] { return juce::String("en-US"); });
        tarvell::platform::setDesktopScaleOverride([this] { return desktop; });
    }

    void TearDown() override
    {
        editor.reset();
        pumpMessages();
        tarvell::platform::setDesktopScaleOverride({});
        tarvell::platform::setDisplayLanguageOverride({});
        tarvell::setUpdateServerForTesting(std::nullopt);
    }

    void open()
    {
        editor = std::make_unique<TarvellAudioProcessorEditor>(processor);
        show();
    }

    // An editor told how its window deals with the desktop's scale (the LV2 window's library tells it).
    void openWith(TarvellAudioProcessorEditor::DesktopScaleRule rule)
    {
        editor = std::make_unique<TarvellAudioProcessorEditor>(processor, rule);
        show();
    }

    void show()
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
        pumpMessages();
        ASSERT_TRUE(editor->isShowing());
    }

    // The desktop announces a new scale (on Linux its settings daemon's property change; the
    // hosted-editor test plays a real one).
    void desktopAnnounces(float scale)
    {
        desktop = scale;
        tarvell::platform::announceDesktopScaleChange();
    }

    float shownScale() const { return std::sqrt(std::abs(editor->getTransform().getDeterminant())); }
};

TEST_F(ScaledWindow, FollowsTheDesktopWhileShowingUntilTheHostSendsAScale)
{
    open();
    EXPECT_FALSE(editor->isTransformed());

    desktopAnnounces(2.0f);
    EXPECT_FLOAT_EQ(shownScale(), 2.0f);

    desktopAnnounces(1.25f);
    EXPECT_FLOAT_EQ(shownScale(), 1.25f);

    editor->setScaleFactor(1.5f);
    EXPECT_FLOAT_EQ(shownScale(), 1.5f);
    desktopAnnounces(3.0f);
    EXPECT_FLOAT_EQ(shownScale(), 1.5f);
    EXPECT_EQ(editor->getWidth(), 360);
    EXPECT_EQ(editor->getHeight(), 580);
}

// Whatever the processor's format: an editor that reads the desktop at opening keeps that scale when
// the desktop changes (its window is sized once), one left to the framework never applies it.
TEST_F(ScaledWindow, AnEditorToldHowItsWindowScalesDoesSoWhateverTheFormat)
{
    desktop = 2.0f;
    openWith(TarvellAudioProcessorEditor::DesktopScaleRule::readAtOpening);
    EXPECT_FLOAT_EQ(shownScale(), 2.0f);
    desktopAnnounces(1.25f);
    EXPECT_FLOAT_EQ(shownScale(), 2.0f);

    openWith(TarvellAudioProcessorEditor::DesktopScaleRule::leftToFramework);
    EXPECT_FALSE(editor->isTransformed());
    desktopAnnounces(3.0f);
    EXPECT_FALSE(editor->isTransformed());

    openWith(TarvellAudioProcessorEditor::DesktopScaleRule::followChanges);
    EXPECT_FLOAT_EQ(shownScale(), 3.0f);
    desktopAnnounces(1.5f);
    EXPECT_FLOAT_EQ(shownScale(), 1.5f);
}

// A plug-in's top-level windows are at 100 % in the framework; the About window is at the editor's
// scale: its window on the server is its logical size times the scale.
TEST_F(ScaledWindow, DialogsTakeTheEditorsScale)
{
    for (const float scale : {1.0f, 2.0f})
    {
        desktop = scale;
        open();
        EditorTestAccess::logo(*editor).triggerClick();
        pumpMessages();
        auto* about = EditorTestAccess::aboutWindow(*editor);
        ASSERT_NE(about, nullptr);
        ASSERT_NE(about->getPeer(), nullptr);
        const auto onServer =
            windowTree(reinterpret_cast<unsigned long>(about->getPeer()->getNativeHandle()));
        ASSERT_FALSE(onServer.empty());
        EXPECT_EQ(onServer[0].width, (int)std::lround((float)about->getWidth() * scale)) << scale;
        EXPECT_EQ(onServer[0].height, (int)std::lround((float)about->getHeight() * scale)) << scale;
        editor.reset();
        pumpMessages();
    }
}
} // namespace
