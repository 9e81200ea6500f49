// The built VST3 in a JUCE host's window under Xvfb, at the display scales a host or the desktop
// asks for: the plug-in's window as the X server has it (size and pixels read back), a real click
// at the physical position of the power switch, and the desktop's scale published the way a
// desktop's settings daemon publishes it.
//
// With TARVELL_SCREENSHOT=path the read-backs at 100 % and 200 % are written there side by side
// (docs/ keeps one).

#include "hosted_plugin.h"
#include "support/x11_support.h"
#include "support/physical_pixels.h"

#include "artwork/panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace juce
{
// The framework's own message pump (no modal loops in this build).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace tarvell::test;

// The power switch's rectangle in the layout.
const juce::Rectangle<int> kPower{51, 61, 51, 76};

// Runs the message loop (which also serves the plug-in's X events) until `done` or ten seconds.
template <typename Condition> bool waitFor(Condition done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The plug-in's own window: the innermost window of the host's that is more than a key proxy.
ServerWindow pluginWindow(juce::Component& hostWindow)
{
    ServerWindow found;
    if (auto* peer = hostWindow.getPeer())
        for (const auto& w : windowTree(reinterpret_cast<unsigned long>(peer->getNativeHandle())))
            if (w.width > 16 && w.height > 16)
                found = w;
    return found;
}

juce::Image readBack(const ServerWindow& w)
{
    const auto pixels = readWindowPixels(w.id, w.width, w.height);
    if (pixels.size() != (size_t)(w.width * w.height))
        return {};
    juce::Image image(juce::Image::RGB, w.width, w.height, false);
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x)
            image.setPixelAt(x, y, juce::Colour(0xff000000u | pixels[(size_t)(y * w.width + x)]));
    return image;
}

// Pixels that differ between what the server shows and what is expected, outside `skip`.
int differences(const juce::Image& shown, const juce::Image& expected, juce::Rectangle<int> skip)
{
    if (!shown.isValid() || shown.getBounds() != expected.getBounds())
        return -1;
    int count = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (!skip.contains(x, y) && (shown.getPixelAt(x, y).getARGB() & 0xffffffu) !=
                                            (expected.getPixelAt(x, y).getARGB() & 0xffffffu))
                ++count;
    return count;
}

art::Panel artworkAt(float scale)
{
    juce::MemoryBlock data;
    EXPECT_TRUE(juce::File(TARVELL_PANEL_LETTERING).loadFileAsData(data));
    const auto lettering = art::Lettering::fromData(data.getData(), data.getSize());
    EXPECT_TRUE(lettering.has_value());
    return art::Panel(lettering.value_or(art::Lettering{}), scale);
}

// The panel at 100 % as the compiled pictures make it: background, lit power switch, knob at 70 %.
juce::Image compiledPanel()
{
    const juce::File resources(TARVELL_RESOURCES);
    auto panel = juce::PNGImageFormat()
                     .loadFrom(resources.getChildFile("background.png"))
                     .convertedToFormat(juce::Image::RGB);
    juce::Graphics g(panel);
    g.drawImageAt(juce::PNGImageFormat().loadFrom(resources.getChildFile("power_lit.png")), kPower.getX(),
                  kPower.getY());
    const auto strip = juce::PNGImageFormat().loadFrom(resources.getChildFile("knob_strip.png"));
    g.drawImage(strip, 48, 140, 264, 264, 0, 44 * 264, 264, 264);
    return panel;
}

struct HostedEditor : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> window;

    void SetUp() override
    {
        juce::String error;
        plugin = tarvell::render::loadPlugin(juce::File(TARVELL_VST3_BUNDLE), 48000.0, 512, error);
        ASSERT_NE(plugin, nullptr) << error;
    }

    void open()
    {
        window.reset(plugin->createEditorIfNeeded());
        ASSERT_NE(window, nullptr);
        window->setOpaque(true);
        window->addToDesktop(0);
        window->setTopLeftPosition(0, 0);
        window->setVisible(true);
    }

    // Waits until the plug-in's window has the size, then for the pixels (the plug-in paints on
    // its own timer and message loop).
    ServerWindow waitForSize(int width, int height)
    {
        ServerWindow w;
        EXPECT_TRUE(waitFor(
            [&]
            {
                w = pluginWindow(*window);
                return w.width == width && w.height == height;
            }))
            << "the plug-in's window is " << w.width << " x " << w.height << ", not " << width << " x "
            << height;
        return w;
    }

    juce::Image waitForPanel(const ServerWindow& w, const juce::Image& expected, float scale)
    {
        juce::Image shown;
        const bool same = waitFor(
            [&]
            {
                shown = readBack(w);
                return differences(shown, expected, covering(kReadout, scale)) == 0;
            });
        EXPECT_TRUE(same) << differences(shown, expected, covering(kReadout, scale)) << " pixels differ at "
                          << scale;
        return shown;
    }

    void TearDown() override
    {
        window.reset();
        plugin.reset();
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
    }
};

// 100 % is the compiled pictures; a content scale of 2 doubles the window and draws the panel at
// 200 %, and a click where the power switch is on the screen switches the power off.
TEST_F(HostedEditor, ContentScaleOfTwoDoublesTheWindowAndClicksLandOnTheSwitches)
{
    open();
    auto w = waitForSize(360, 580);
    const auto at100 = waitForPanel(w, compiledPanel(), 1.0f);

    window->setScaleFactor(2.0f);
    w = waitForSize(720, 1160);
    EXPECT_EQ(window->getWidth(), 720);
    EXPECT_EQ(window->getHeight(), 1160);
    const auto artwork = artworkAt(2.0f);
    const auto at200 = waitForPanel(w, artwork.render({44, true, false}, juce::Image::ARGB), 2.0f);

    if (const auto path = juce::SystemStats::getEnvironmentVariable("TARVELL_SCREENSHOT", {});
        path.isNotEmpty())
    {
        constexpr int gap = 24;
        juce::Image both(juce::Image::RGB, 360 + gap + 720, 1160, true);
        juce::Graphics g(both);
        g.fillAll(juce::Colours::white);
        g.drawImageAt(at100, 0, 0);
        g.drawImageAt(at200, 360 + gap, 0);
        juce::File file(path);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(both, out);
    }

    auto* power = tarvell::render::findParameter(*plugin, tarvell::render::kEnableParameterId);
    ASSERT_NE(power, nullptr);
    ASSERT_GE(power->getValue(), 0.5f);
    const auto centre = covering(kPower, 2.0f).getCentre();
    clickOnScreen(w.x + centre.x, w.y + centre.y);
    EXPECT_TRUE(waitFor([&] { return power->getValue() < 0.5f; })) << "the click did not reach the switch";
    waitForPanel(w, artwork.render({44, false, false}, juce::Image::ARGB), 2.0f);
}

// Without a scale from the host, the plug-in takes the desktop's, follows it while open, and
// gives way to the host's as soon as it comes (150 %, not 150 % of 300 %).
TEST_F(HostedEditor, FollowsTheDesktopUntilTheHostSendsAScale)
{
    DesktopSettings desktop(2);
    open();
    waitForSize(720, 1160);

    desktop.publish(3);
    waitForSize(1080, 1740);

    window->setScaleFactor(1.5f);
    const auto w = waitForSize(540, 870);
    waitForPanel(w, artworkAt(1.5f).render({44, true, false}, juce::Image::ARGB), 1.5f);
}
} // namespace
