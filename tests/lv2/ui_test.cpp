// The LV2's own window in a host's X window, as an LV2 host embeds it: the user's edits reach the
// host as writes to the parameters' control ports, inside touch gestures, and the window follows a
// port the host changes, writing nothing back. No plug-in instance: the host sends the ports'
// values itself, right after opening the window. Under Xvfb.

#include "ui_window_fixture.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace tarvell::lv2host;
using tarvell::test::Lv2WindowTest;

class Lv2Window : public Lv2WindowTest
{
protected:
    void SetUp() override
    {
        Lv2WindowTest::SetUp();
        openAt(std::nullopt);
    }

    // The window opened with the ports at their defaults (AMOUNT at `amount` when given), as the
    // host sends them right after opening it.
    void openAt(std::optional<float> amount)
    {
        open({}, [&]
             { sendValues(ports.powerDefault, ports.beatDefault, amount.value_or(ports.amountDefault)); });
    }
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

    const auto power = ports.power;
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
    openAt(kAmount);
    if (HasFatalFailure())
        return;
    const auto openedThere = settledPixels();
    ASSERT_FALSE(openedThere.empty());
    close();
    openAt(std::nullopt);
    if (HasFatalFailure())
        return;
    const auto before = settledPixels();
    ASSERT_EQ(before.size(), openedThere.size());
    ASSERT_NE(before, openedThere) << "AMOUNT at 70 % and at 20 % look the same";

    window->portEvent(ports.amount, kAmount);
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
