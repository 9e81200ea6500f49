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
