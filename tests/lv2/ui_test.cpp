// The LV2's own window in a host's X window, as an LV2 host embeds it: the user's edits reach the
// host as writes to the parameters' control ports, inside touch gestures, and the window follows
// a port the host changes within a tick of its timer, writing nothing back. Under Xvfb.

#include "host/editor_host.h"
#include "host/lv2_host.h"
#include "host/lv2_ui.h"
#include "support/x11_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tarvell::lv2host;
using Clock = std::chrono::steady_clock;

class Lv2Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tarvell::test::prepareXlibForTests();
        world = std::make_unique<World>(TARVELL_LV2_BUNDLE);
        open(std::nullopt);
    }

    // A fresh instance, its ports at their defaults (AMOUNT at `amount` when given), one block run,
    // and its window opened in a host window of its own.
    void open(std::optional<float> amount)
    {
        std::string error;
        plugin = Instance::create(*world, TARVELL_LV2_URI, 48000.0, {}, map, &error);
        ASSERT_NE(plugin, nullptr) << error;
        for (std::size_t p = 0; p < 3; ++p)
        {
            ports[p] = plugin->port(kSymbols[p]);
            controls[p] = plugin->defaultValue(ports[p]);
            plugin->connect(ports[p], &controls[p]);
        }
        if (amount)
            controls[2] = *amount;
        in.assign(2, std::vector<float>(512));
        out.assign(2, std::vector<float>(512));
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            plugin->connect(plugin->audioInputs()[ch], in[ch].data());
            plugin->connect(plugin->audioOutputs()[ch], out[ch].data());
        }
        plugin->activate();
        plugin->run(512);

        host = std::make_unique<tarvell::vst3host::HostWindow>(800, 800);
        ASSERT_TRUE(host->ok()) << "no X display";
        window = std::make_unique<Window>(*plugin, map, host->id());
        ASSERT_TRUE(window->ok()) << window->error();
        ASSERT_TRUE(idleUntil(
            [&] { return window->reportedWidth() > 0 && pluginWindow().width == window->reportedWidth(); }))
            << "the window never took the size it reported (" << window->reportedWidth() << " x "
            << window->reportedHeight() << ")";
    }

    void TearDown() override { close(); }

    void close()
    {
        window.reset();
        host.reset();
        if (plugin != nullptr)
            plugin->deactivate();
        plugin.reset();
    }

    // Calls the window's idle function, as hosts do some 30 times a second, until `done` or 10 s.
    template <class Done> bool idleUntil(Done&& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline)
        {
            window->idle();
            host->sync();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    }

    std::vector<std::uint32_t> pixels() const
    {
        const auto shown = pluginWindow();
        return tarvell::test::readWindowPixels(shown.id, shown.width, shown.height);
    }

    // The plug-in window's pixels once they have stopped changing for four ticks of the editor's
    // 50 ms timer (the first ticks after opening bring the parameters' values in).
    std::vector<std::uint32_t> settledPixels()
    {
        std::vector<std::uint32_t> last;
        auto unchangedSince = Clock::now();
        const bool settled = idleUntil(
            [&]
            {
                auto now = pixels();
                if (now.empty() || now != last)
                {
                    last = std::move(now);
                    unchangedSince = Clock::now();
                    return false;
                }
                return Clock::now() - unchangedSince >= std::chrono::milliseconds(200);
            });
        EXPECT_TRUE(settled) << "the window never settled";
        return last;
    }

    // The plug-in's window, as the server has it: the first one inside the host's.
    tarvell::test::ServerWindow pluginWindow() const
    {
        const auto tree = tarvell::test::windowTree(host->id());
        return tree.size() > 1 ? tree[1] : tarvell::test::ServerWindow{};
    }

    static constexpr const char* kSymbols[3] = {"dbEnable", "dbBeat", "dbMain"};
    UridMap map;
    std::unique_ptr<World> world;
    std::unique_ptr<Instance> plugin;
    std::array<int, 3> ports{};
    std::array<float, 3> controls{};
    std::vector<std::vector<float>> in, out;
    std::unique_ptr<tarvell::vst3host::HostWindow> host;
    std::unique_ptr<Window> window;
};

TEST_F(Lv2Window, AClickOnThePowerSwitchReachesTheHostAsAPortWriteInsideATouchAndLeavesItTheKeyboard)
{
    const auto shown = pluginWindow();
    ASSERT_GT(shown.width, 0);
    // The user works in the host, whose window holds the keyboard; the click must leave it there
    // (the host's shortcuts keep working with the plug-in's window in front).
    host->takeFocus();
    // The power switch's middle on the 360 x 580 panel, at the window's scale.
    const double scale = shown.width / 360.0;
    tarvell::test::clickOnScreen(shown.x + static_cast<int>(76 * scale),
                                 shown.y + static_cast<int>(99 * scale));

    const auto power = static_cast<std::uint32_t>(ports[0]);
    ASSERT_TRUE(idleUntil(
        [&]
        {
            for (const auto& e : window->events())
                if (e.kind == UiEvent::touchOff && e.port == power)
                    return true;
            return false;
        }))
        << "no gesture reached the host (" << window->events().size() << " events)";
    EXPECT_EQ(host->focus(), host->id()) << "the click moved the X input focus to window " << host->focus();

    // touch on, the new value (off), touch off; nothing for the other ports.
    std::vector<UiEvent> own;
    for (const auto& e : window->events())
    {
        EXPECT_EQ(e.port, power) << "an event for port " << e.port;
        if (e.port == power)
            own.push_back(e);
    }
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0].kind, UiEvent::touchOn);
    EXPECT_EQ(own[1].kind, UiEvent::write);
    EXPECT_EQ(own[1].value, 0.0f);
    EXPECT_EQ(own[2].kind, UiEvent::touchOff);
}

// A host that gives the plug-in's window the keyboard gets back every key the window has no use
// for (it has nothing to type into): the host's shortcuts still work.
TEST_F(Lv2Window, KeysItHasNoUseForGoOnToTheHostsWindow)
{
    host->focusChild();
    const auto before = host->keysReceived();
    tarvell::test::typeKey("space");
    EXPECT_TRUE(idleUntil([&] { return host->keysReceived() > before; }))
        << "the space bar typed into the plug-in's window never reached the host's window";
}

// After the port moves, the window must come to show exactly what a window opened with the port
// at the new value shows (which differs from what it showed before).
TEST_F(Lv2Window, FollowsAPortTheHostChangesAndWritesNothingBack)
{
    constexpr float kAmount = 0.2f; // AMOUNT from 70 % to 20 %, as host automation sets it
    close();
    open(kAmount);
    if (HasFatalFailure())
        return;
    const auto openedThere = settledPixels();
    ASSERT_FALSE(openedThere.empty());
    close();
    open(std::nullopt);
    if (HasFatalFailure())
        return;
    const auto before = settledPixels();
    ASSERT_EQ(before.size(), openedThere.size());
    ASSERT_NE(before, openedThere) << "AMOUNT at 70 % and at 20 % look the same";

    controls[2] = kAmount;
    plugin->run(512);
    std::vector<std::uint32_t> now;
    EXPECT_TRUE(idleUntil(
        [&]
        {
            now = pixels();
            return now == openedThere;
        }))
        << [&]
    {
        std::size_t differing = 0;
        for (std::size_t i = 0; i < std::min(now.size(), openedThere.size()); ++i)
            differing += static_cast<std::size_t>(now[i] != openedThere[i]);
        return std::to_string(differing) + " pixels still differ from a window opened with AMOUNT at 20 %" +
               (now == before ? " (the window never changed)" : "");
    }();
    // A second's worth of idle calls more: still nothing written back to the host.
    const auto until = Clock::now() + std::chrono::seconds(1);
    idleUntil([&] { return Clock::now() > until; });
    EXPECT_TRUE(window->events().empty())
        << window->events().size() << " events went to the host, the first for port "
        << window->events().front().port;
}
} // namespace
