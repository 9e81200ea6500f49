#pragma once

// The plug-in's LV2 window as an LV2 host embeds it (tests/host/lv2_ui.h): its library found in the
// bundle's description and loaded, opened in a host window of its own, with no plug-in instance
// anywhere. The host knows the parameters' control ports from the description too, as hosts do,
// and sends their values itself; reading the description does not load the plug-in's binary.
// Under Xvfb.

#include "host/editor_host.h"
#include "host/lv2_host.h"
#include "host/lv2_ui.h"
#include "support/x11_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarvell::test
{
// The parameters' control ports and their defaults, by symbol from the bundle's description.
struct ControlPorts
{
    std::uint32_t power = 0, beat = 0, amount = 0;
    float powerDefault = 0.0f, beatDefault = 0.0f, amountDefault = 0.0f;

    explicit ControlPorts(const lv2host::World& world)
    {
        const auto index = [&](const char* symbol)
        {
            const int i = world.portIndex(TARVELL_LV2_URI, symbol);
            EXPECT_GE(i, 0) << "no port " << symbol << " in the description";
            return static_cast<std::uint32_t>(i);
        };
        power = index("dbEnable");
        beat = index("dbBeat");
        amount = index("dbMain");
        powerDefault = world.portDefault(TARVELL_LV2_URI, "dbEnable");
        beatDefault = world.portDefault(TARVELL_LV2_URI, "dbBeat");
        amountDefault = world.portDefault(TARVELL_LV2_URI, "dbMain");
    }
};

// Whether a file whose path ends with `name` is mapped into this process.
inline bool isMapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
            return true;
    return false;
}

class Lv2WindowTest : public ::testing::Test
{
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override
    {
        prepareXlibForTests();
        // Tests open and close host windows one after another; the X server must not reset between.
        vst3host::HostWindow::keepServerFromResetting();
    }

    void TearDown() override { close(); }

    // Opens the window in a host window of its own, and calls its idle function until it has taken
    // the size it reported. `beforeFirstIdle` runs right after instantiate, as a host's own calls do.
    template <class Then = void (*)()>
    void open(
        const lv2host::UiOptions& options = {}, Then&& beforeFirstIdle = [] {})
    {
        host = std::make_unique<vst3host::HostWindow>(760, 1200);
        ASSERT_TRUE(host->ok()) << "no X display";
        window = std::make_unique<lv2host::Window>(uiBinary(), TARVELL_LV2_URI, map, host->id(), options);
        ASSERT_TRUE(window->ok()) << window->error();
        beforeFirstIdle();
        ASSERT_TRUE(idleUntil(
            [&] { return window->reportedWidth() > 0 && pluginWindow().width == window->reportedWidth(); }))
            << "the window never took the size it reported (" << window->reportedWidth() << " x "
            << window->reportedHeight() << ")";
    }

    // A host's values for the three parameters, sent as port events.
    void sendValues(float power, float beat, float amount)
    {
        window->portEvent(ports.power, power);
        window->portEvent(ports.beat, beat);
        window->portEvent(ports.amount, amount);
    }

    void close()
    {
        window.reset();
        host.reset();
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
        return readWindowPixels(shown.id, shown.width, shown.height);
    }

    // The window's pixels once they have stopped changing for four ticks of the editor's 50 ms
    // timer.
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
    ServerWindow pluginWindow() const
    {
        const auto tree = windowTree(host->id());
        return tree.size() > 1 ? tree[1] : ServerWindow{};
    }

    // The window's binary as a host finds it, from the bundle's description.
    std::string uiBinary() const
    {
        const auto path = world.x11UiBinary(TARVELL_LV2_URI, TARVELL_LV2_URI ":UI");
        EXPECT_FALSE(path.empty()) << "the description names no X11 window";
        return path;
    }

    lv2host::UridMap map;
    lv2host::World world{TARVELL_LV2_BUNDLE};
    ControlPorts ports{world};
    std::unique_ptr<vst3host::HostWindow> host;
    std::unique_ptr<lv2host::Window> window;
};
} // namespace tarvell::test
