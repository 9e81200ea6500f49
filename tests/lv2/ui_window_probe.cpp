// Opens the plug-in's LV2 window as the window tests' host does (found in the bundle's description),
// in this process's environment (a GTK host's GDK_SCALE, for one), and writes what the window
// reported and showed:
//
//   lv2_ui_window_probe OUTPUT [SCALE_FACTOR]
//
// SCALE_FACTOR: the host's ui:scaleFactor option. OUTPUT: a line "W H" with the size the window
// reported through ui:resize, a line "W H" with its X window's size, then that many pixels as
// 32-bit 0x00RRGGBB in the machine's order, once they have stopped changing. Exit code 0 when it
// got that far. Under Xvfb, with the window tests' X server.

#include "host/editor_host.h"
#include "host/lv2_host.h"
#include "host/lv2_ui.h"
#include "support/x11_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tarvell;
    using Clock = std::chrono::steady_clock;
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT [SCALE_FACTOR]\n", argv[0]);
        return 2;
    }
    lv2host::UiOptions options;
    if (argc > 2)
        options.scaleFactor = std::strtof(argv[2], nullptr);

    test::prepareXlibForTests();
    lv2host::UridMap map;
    vst3host::HostWindow host(760, 1200);
    if (!host.ok())
        return 3;
    const lv2host::World world(TARVELL_LV2_BUNDLE);
    lv2host::Window window(world.x11UiBinary(TARVELL_LV2_URI, TARVELL_LV2_URI ":UI"), TARVELL_LV2_URI, map,
                           host.id(), options);
    if (!window.ok())
    {
        std::fprintf(stderr, "%s\n", window.error().c_str());
        return 4;
    }

    // Idles as a host does until the window has the size it reported and its pixels have stayed the
    // same for four ticks of the editor's timer; ten seconds at most.
    test::ServerWindow shown;
    std::vector<std::uint32_t> last;
    auto unchangedSince = Clock::now();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        if (Clock::now() > deadline)
        {
            std::fprintf(stderr, "the window never settled (reported %d x %d)\n", window.reportedWidth(),
                         window.reportedHeight());
            return 5;
        }
        window.idle();
        host.sync();
        const auto tree = test::windowTree(host.id());
        shown = tree.size() > 1 ? tree[1] : test::ServerWindow{};
        auto now = shown.width > 0 ? test::readWindowPixels(shown.id, shown.width, shown.height)
                                   : std::vector<std::uint32_t>();
        if (window.reportedWidth() > 0 && !now.empty() && now == last &&
            Clock::now() - unchangedSince >= std::chrono::milliseconds(200))
            break;
        if (now != last)
        {
            last = std::move(now);
            unchangedSince = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << window.reportedWidth() << ' ' << window.reportedHeight() << '\n'
        << shown.width << ' ' << shown.height << '\n';
    out.write(reinterpret_cast<const char*>(last.data()),
              static_cast<std::streamsize>(last.size() * sizeof(std::uint32_t)));
    return out.good() ? 0 : 6;
}
