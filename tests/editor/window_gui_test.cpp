// The editor as the X server shows it in a real window, read back from the server.
// With TARVELL_SCREENSHOT=path the picture is also written there (docs/ keeps one).

#include "editor_fixture.h"

#include "services/about_and_update.h"
#include "support/x11_support.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace tarvell::test;

namespace
{
juce::Image readBack(unsigned long window, int width, int height)
{
    const auto pixels = readWindowPixels(window, width, height);
    if (pixels.size() != static_cast<size_t>(width * height))
        return {};
    juce::Image image(juce::Image::RGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, juce::Colour(0xff000000u | pixels[static_cast<size_t>(y * width + x)]));
    return image;
}
} // namespace

TEST(EditorWindow, TheServerShowsThePanel)
{
    tarvell::platform::setDisplayLanguageOverride([] { return juce::String("ja-JP"); });
    tarvell::setUpdateServerForTesting(juce::String());
    TarvellAudioProcessor processor;
    processor.dbBeatParam->setValueNotifyingHost(1.0f);
    auto editor = std::make_unique<TarvellAudioProcessorEditor>(processor);
    editor->addToDesktop(0);
    editor->setTopLeftPosition(0, 0);
    editor->setVisible(true);
    editor->timerCallback();

    juce::Image shot;
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        editor->timerCallback();
        pumpMessages();
        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        shot = readBack(reinterpret_cast<unsigned long>(peer->getNativeHandle()), 360, 580);
        if (shot.isValid() &&
            areaShows(shot, {0, 0, 360, 50}, picture(BinaryData::temp2, BinaryData::temp2Size)))
            break;
    }
    ASSERT_TRUE(shot.isValid());
    const auto background = picture(BinaryData::temp2, BinaryData::temp2Size);
    EXPECT_TRUE(areaShows(shot, {0, 0, 360, 50}, background));
    EXPECT_TRUE(areaShows(shot, {51, 61, 51, 76}, picture(BinaryData::temp4, BinaryData::temp4Size)));
    EXPECT_TRUE(areaShows(shot, {50, 437, 51, 73}, picture(BinaryData::temp3, BinaryData::temp3Size)));

    if (const char* path = std::getenv("TARVELL_SCREENSHOT"))
    {
        juce::File file(path);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }

    editor.reset();
    tarvell::setUpdateServerForTesting(std::nullopt);
    tarvell::platform::setDisplayLanguageOverride({});
}

namespace
{
// Records, as they are made, the requests of the editor and its controls to be drawn again: each
// control's repaint reaches the editor's cached image before the window system hears of it.
struct RepaintRecorder final : juce::CachedComponentImage
{
    explicit RepaintRecorder(juce::Rectangle<int> whole) : everything(whole) {}

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate(everything); }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        ++requests;
        asked = asked.getUnion(area);
        return true;
    }
    void releaseResources() override {}
    void forget()
    {
        requests = 0;
        asked = {};
    }

    const juce::Rectangle<int> everything;
    int requests = 0;
    juce::Rectangle<int> asked;
};

// A host's editor sits open for hours: at rest the timer ticks ask for no drawing at all, and a
// value that changes redraws its own control only.
TEST(EditorWindow, AtRestDrawsNothingAndAChangeOnlyItsControl)
{
    tarvell::setUpdateServerForTesting(juce::String());
    TarvellAudioProcessor processor;
    auto editor = std::make_unique<TarvellAudioProcessorEditor>(processor);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages();
    ASSERT_TRUE(editor->isShowing());
    const auto tick = [&]
    {
        editor->timerCallback();
        pumpMessages();
    };
    tick(); // the controls take the parameters' values

    auto* recorder = new RepaintRecorder(editor->getLocalBounds());
    editor->setCachedComponentImage(recorder); // the editor owns it from here, and repaints once
    recorder->forget();
    for (int i = 0; i < 40; ++i)
        tick();
    EXPECT_EQ(recorder->requests, 0) << "two seconds of ticks with nothing changed asked to draw "
                                     << recorder->asked.toString();

    processor.dbMainParam->setValueNotifyingHost(0.2f);
    tick();
    EXPECT_GT(recorder->requests, 0) << "the knob did not follow its parameter";
    EXPECT_TRUE(EditorTestAccess::amount(*editor).getBounds().contains(recorder->asked))
        << "a new AMOUNT asked to draw " << recorder->asked.toString() << ", beyond the knob at "
        << EditorTestAccess::amount(*editor).getBounds().toString();

    editor->setCachedComponentImage(nullptr);
    editor.reset();
    pumpMessages();
    tarvell::setUpdateServerForTesting(std::nullopt);
}
} // namespace
