// The host's UI thread does what LV2 hosts do during playback while the audio thread runs the
// plug-in: it opens and closes the plug-in's window (its own library, which reaches the plug-in
// through the ports alone), clicks its switches, hands the window's port writes to the audio thread
// and the ports' values to the window, and saves the state (which the format allows alongside
// run()). Restoring state and deactivating are not allowed alongside run(): the host stops its
// audio thread for them, as here. For ThreadSanitizer, under Xvfb.

#include "host/editor_host.h"
#include "host/lv2_host.h"
#include "host/lv2_ui.h"
#include "support/x11_support.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tarvell::lv2host;

// The audio thread: blocks of mixed lengths with AMOUNT's port automated and patch:Sets inside them,
// as a host's engine delivers automation, and the switches' ports at what the window last wrote,
// until told to stop.
class AudioThread
{
public:
    AudioThread(Instance& p, UridMap& map, const std::array<int, 3>& ports)
        : plugin(p), events(map), amountProperty(map.map(TARVELL_LV2_URI ":dbMain"))
    {
        for (std::size_t i = 0; i < 3; ++i)
        {
            controls[i] = plugin.defaultValue(ports[i]);
            plugin.connect(ports[i], &controls[i]);
        }
        in.assign(2, std::vector<float>(4096));
        out.assign(2, std::vector<float>(4096));
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            for (std::size_t i = 0; i < in[ch].size(); ++i)
                in[ch][i] = static_cast<float>(0.5 * std::sin(0.03 * static_cast<double>(i)));
            plugin.connect(plugin.audioInputs()[ch], in[ch].data());
            plugin.connect(plugin.audioOutputs()[ch], out[ch].data());
        }
        plugin.connect(plugin.port("in"), events.data());
    }

    void start()
    {
        stop = false;
        thread = std::thread(
            [this]
            {
                const std::uint32_t lengths[] = {512, 64, 7, 1024, 300, 4096};
                for (unsigned n = 0; !stop; ++n)
                {
                    const auto frames = lengths[n % 6];
                    controls[2] = 0.1f * static_cast<float>(n % 10);
                    amount = controls[2];
                    for (std::size_t i = 0; i < 2; ++i)
                        if (const float fromWindow = written[i]; !std::isnan(fromWindow))
                            controls[i] = fromWindow;
                    events.addPatchSet(frames / 2, amountProperty, 0.05f * static_cast<float>(n % 20));
                    plugin.run(frames);
                    events.clear();
                    ++runs;
                }
            });
    }

    void join()
    {
        stop = true;
        thread.join();
    }

    std::atomic<unsigned> runs{0};
    // What the window last wrote to the power and Beat Detect ports; not a number until it writes.
    std::array<std::atomic<float>, 2> written{std::numeric_limits<float>::quiet_NaN(),
                                              std::numeric_limits<float>::quiet_NaN()};
    // AMOUNT's port as the last block had it, for the window.
    std::atomic<float> amount{0.0f};

private:
    Instance& plugin;
    EventSequence events;
    LV2_URID amountProperty;
    std::array<float, 3> controls{};
    std::vector<std::vector<float>> in, out;
    std::atomic<bool> stop{false};
    std::thread thread;
};

TEST(Lv2Threads, WindowEditsAndSavesWhileTheAudioThreadRuns)
{
    tarvell::test::prepareXlibForTests();
    UridMap map;
    World world(TARVELL_LV2_BUNDLE);
    std::string error;
    auto plugin = Instance::create(world, TARVELL_LV2_URI, 48000.0, {}, map, &error);
    ASSERT_NE(plugin, nullptr) << error;
    const std::array<int, 3> ports{plugin->port("dbEnable"), plugin->port("dbBeat"), plugin->port("dbMain")};
    AudioThread audio(*plugin, map, ports);
    tarvell::vst3host::HostWindow host(800, 800);
    ASSERT_TRUE(host.ok()) << "no X display";

    std::string lastSaved;
    std::size_t writes = 0;
    for (int round = 0; round < 4; ++round)
    {
        plugin->activate();
        audio.start();
        {
            Window window(world.x11UiBinary(TARVELL_LV2_URI, TARVELL_LV2_URI ":UI"), TARVELL_LV2_URI, map,
                          host.id());
            ASSERT_TRUE(window.ok()) << window.error();
            for (std::size_t i = 0; i < 3; ++i)
                window.portEvent(static_cast<std::uint32_t>(ports[i]), plugin->defaultValue(ports[i]));
            const auto runsBefore = audio.runs.load();
            std::size_t handedOn = 0;
            for (int tick = 0; tick < 40 || audio.runs.load() < runsBefore + 20; ++tick)
            {
                window.idle();
                host.sync();
                // The window's writes go to the audio thread; AMOUNT's port goes to the window.
                for (; handedOn < window.events().size(); ++handedOn)
                {
                    const auto& e = window.events()[handedOn];
                    for (std::size_t i = 0; i < 2; ++i)
                        if (e.kind == UiEvent::write && e.port == static_cast<std::uint32_t>(ports[i]))
                            audio.written[i] = e.value;
                }
                window.portEvent(static_cast<std::uint32_t>(ports[2]), audio.amount.load());
                if (tick % 10 == 5)
                {
                    const auto tree = tarvell::test::windowTree(host.id());
                    if (tree.size() > 1 && tree[1].width > 1)
                    {
                        // The power switch's middle, then Beat Detect's, on the 360 x 580 panel.
                        const double scale = tree[1].width / 360.0;
                        const int y = tick % 20 == 5 ? 99 : 473;
                        tarvell::test::clickOnScreen(tree[1].x + static_cast<int>(76 * scale),
                                                     tree[1].y + static_cast<int>(y * scale));
                    }
                }
                if (tick % 7 == 0)
                    lastSaved = plugin->saveState(map, nullptr, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (const auto& e : window.events())
                writes += static_cast<std::size_t>(e.kind == UiEvent::write);
        }
        audio.join();
        plugin->deactivate();

        // The host restores state with its audio thread stopped.
        ASSERT_TRUE(plugin->restoreState(map, lastSaved, nullptr, nullptr));
    }
    EXPECT_FALSE(lastSaved.empty());
    EXPECT_GT(writes, 0u) << "no click reached the host as a port write";
}
} // namespace
