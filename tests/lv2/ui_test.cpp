// The LV2's own window in a host's X window, as an LV2 host embeds it: the user's edits reach the
// host as writes to the parameters' control ports, inside touch gestures, and the window follows
// a port the host changes within a tick of its timer, writing nothing back. Under Xvfb.

#include "host/editor_host.h"
#include "host/lv2_host.h"
#include "support/x11_support.h"

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tarvell::lv2host;
using Clock = std::chrono::steady_clock;

// What the window told the host, in order.
struct HostEvent
{
    enum Kind
    {
        write,
        touchOn,
        touchOff
    } kind;
    std::uint32_t port;
    float value;
};

class Lv2Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tarvell::test::prepareXlibForTests();
        world = std::make_unique<World>(TARVELL_LV2_BUNDLE);
        std::string error;
        plugin = Instance::create(*world, TARVELL_LV2_URI, 48000.0, {}, map, &error);
        ASSERT_NE(plugin, nullptr) << error;
        for (std::size_t p = 0; p < 3; ++p)
        {
            ports[p] = plugin->port(kSymbols[p]);
            controls[p] = plugin->defaultValue(ports[p]);
            plugin->connect(ports[p], &controls[p]);
        }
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

        // The window's code lives in the plug-in's binary, which lilv has loaded already.
        char* binary =
            lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin->plugin())), nullptr);
        library = dlopen(binary, RTLD_NOW | RTLD_NOLOAD);
        lilv_free(binary);
        ASSERT_NE(library, nullptr);
        const auto descriptorOf =
            reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(descriptorOf, nullptr);
        ui = descriptorOf(0);
        ASSERT_NE(ui, nullptr);

        resize = {this, [](LV2UI_Feature_Handle self, int w, int h)
                  {
                      static_cast<Lv2Window*>(self)->reportedWidth = w;
                      static_cast<Lv2Window*>(self)->reportedHeight = h;
                      return 0;
                  }};
        touch = {this, [](LV2UI_Feature_Handle self, std::uint32_t port, bool grabbed)
                 {
                     static_cast<Lv2Window*>(self)->events.push_back(
                         {grabbed ? HostEvent::touchOn : HostEvent::touchOff, port, 0.0f});
                 }};
        featureData = {{LV2_URID__map, map.mapFeature()},
                       {LV2_UI__parent, reinterpret_cast<void*>(host->id())},
                       {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(plugin->get())},
                       {LV2_UI__resize, &resize},
                       {LV2_UI__touch, &touch},
                       {LV2_UI__idleInterface, nullptr}};
        for (auto& f : featureData)
            features.push_back(&f);
        features.push_back(nullptr);

        LV2UI_Widget widget = nullptr;
        handle = ui->instantiate(
            ui, TARVELL_LV2_URI, TARVELL_LV2_BUNDLE,
            [](LV2UI_Controller self, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
               const void* buffer)
            {
                if (protocol == 0 && size == sizeof(float))
                    static_cast<Lv2Window*>(self)->events.push_back(
                        {HostEvent::write, port, *static_cast<const float*>(buffer)});
            },
            this, &widget, features.data());
        ASSERT_NE(handle, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
        ASSERT_TRUE(idleUntil([&] { return reportedWidth > 0 && pluginWindow().width == reportedWidth; }))
            << "the window never took the size it reported (" << reportedWidth << " x " << reportedHeight
            << ")";
    }

    void TearDown() override
    {
        if (handle != nullptr)
            ui->cleanup(handle);
        host.reset();
        if (plugin != nullptr)
            plugin->deactivate();
        if (library != nullptr)
            dlclose(library);
    }

    // Calls the window's idle function, as hosts do some 30 times a second, until `done` or 10 s.
    template <class Done> bool idleUntil(Done&& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline)
        {
            idle->idle(handle);
            host->sync();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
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
    void* library = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;
    int reportedWidth = 0, reportedHeight = 0;
    std::vector<HostEvent> events;
};

TEST_F(Lv2Window, AClickOnThePowerSwitchReachesTheHostAsAPortWriteInsideATouch)
{
    const auto window = pluginWindow();
    ASSERT_GT(window.width, 0);
    // The power switch's middle on the 360 x 580 panel, at the window's scale.
    const double scale = window.width / 360.0;
    tarvell::test::clickOnScreen(window.x + static_cast<int>(76 * scale),
                                 window.y + static_cast<int>(99 * scale));

    const auto power = static_cast<std::uint32_t>(ports[0]);
    ASSERT_TRUE(idleUntil(
        [&]
        {
            for (const auto& e : events)
                if (e.kind == HostEvent::touchOff && e.port == power)
                    return true;
            return false;
        }))
        << "no gesture reached the host (" << events.size() << " events)";

    // touch on, the new value (off), touch off; nothing for the other ports.
    std::vector<HostEvent> own;
    for (const auto& e : events)
    {
        EXPECT_EQ(e.port, power) << "an event for port " << e.port;
        if (e.port == power)
            own.push_back(e);
    }
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0].kind, HostEvent::touchOn);
    EXPECT_EQ(own[1].kind, HostEvent::write);
    EXPECT_EQ(own[1].value, 0.0f);
    EXPECT_EQ(own[2].kind, HostEvent::touchOff);
}

TEST_F(Lv2Window, FollowsAPortTheHostChangesAndWritesNothingBack)
{
    const auto window = pluginWindow();
    ASSERT_GT(window.width, 0);
    const auto pixels = [&]
    { return tarvell::test::readWindowPixels(window.id, window.width, window.height); };
    ASSERT_TRUE(idleUntil([&] { return !pixels().empty(); }));
    // Settled: two reads a timer tick apart agree.
    std::vector<std::uint32_t> before;
    ASSERT_TRUE(idleUntil(
        [&]
        {
            auto now = pixels();
            const bool same = now == before;
            before = std::move(now);
            return same;
        }));

    controls[2] = 0.2f; // AMOUNT from 70 % to 20 %, as host automation sets it
    plugin->run(512);
    EXPECT_TRUE(idleUntil([&] { return pixels() != before; })) << "the window did not follow the port";
    // A second's worth of idle calls more: still nothing written back to the host.
    const auto until = Clock::now() + std::chrono::seconds(1);
    idleUntil([&] { return Clock::now() > until; });
    EXPECT_TRUE(events.empty()) << events.size() << " events went to the host, the first for port "
                                << events.front().port;
}
} // namespace
