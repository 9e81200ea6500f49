// The host keeps its keys: the VST3 editor in our dlopen host's X window, its run loop turned by
// this thread as a host's UI thread does, clicked, dragged and scrolled with real pointer events
// from the server's input extension. The X input focus stays where the host put it (on its own
// window) throughout, and a key the host hands the view comes back as not handled, so the host's
// shortcuts (transport, undo, save) keep working with the editor in front.

#include "host/editor_host.h"
#include "host/vst3_host.h"
#include "support/x11_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using namespace tarvell::vst3host;
using Steinberg::kResultTrue;

// The panel's layout (editor coordinates): the power switch, the Beat Detect switch and the knob.
struct Area
{
    int x, y, width, height;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};
constexpr Area kPower{51, 61, 51, 76};
constexpr Area kBeat{50, 437, 51, 73};
constexpr Area kKnob{48, 140, 264, 264};

Steinberg::Vst::ParamID parameterTitled(const PluginInstance& plugin, const std::string& title)
{
    for (const auto& parameter : plugin.parameters())
        if (parameter.title == title)
            return parameter.id;
    ADD_FAILURE() << "no parameter titled " << title;
    return 0;
}

TEST(HostFocus, ClicksDragsAndTheWheelLeaveTheKeyboardWithTheHost)
{
    HostWindow::keepServerFromResetting();
    HostWindow window(360, 580);
    ASSERT_TRUE(window.ok()) << "no X display";
    std::string error;
    auto module = Module::load(TARVELL_VST3_BUNDLE, &error);
    ASSERT_NE(module, nullptr) << error;
    auto plugin = PluginInstance::create(*module, &error);
    ASSERT_NE(plugin, nullptr) << error;

    // The user works in the host, then opens the editor.
    window.takeFocus();
    ASSERT_EQ(window.focus(), window.id());
    auto loop = RunLoop::create(RunLoop::Unregister::oneRegistrationPerCall);
    auto frame = PlugFrame::create(loop);
    auto view = ComPtr<Steinberg::IPlugView>::adopt(
        plugin->controller()->createView(Steinberg::Vst::ViewType::kEditor));
    ASSERT_TRUE(view);
    ASSERT_EQ(attachEditor(*view, *frame, *loop, window), "");
    EXPECT_EQ(window.focus(), window.id()) << "opening the editor took the input focus";
    // Pointer input goes to the editor once its window is on screen.
    ASSERT_TRUE(turnUntil(*loop, window, [&] { return window.childShown(); }))
        << "the editor's window never showed";

    // The host's window sits at the screen's origin, the editor at the origin of the host's window.
    struct Gesture
    {
        const char* name;
        const char* parameter;
        std::function<void()> play;
    };
    const Gesture gestures[] = {
        {"a click on the power switch", "Enable",
         [] { tarvell::test::clickOnScreen(kPower.centreX(), kPower.centreY()); }},
        {"a second click on the power switch", "Enable",
         [] { tarvell::test::clickOnScreen(kPower.centreX(), kPower.centreY()); }},
        {"a click on the Beat Detect switch", "Beat",
         [] { tarvell::test::clickOnScreen(kBeat.centreX(), kBeat.centreY()); }},
        {"a drag on the knob", "Amount",
         [] { tarvell::test::dragOnScreen(kKnob.centreX(), kKnob.centreY(), 0, -60); }},
        {"the wheel on the knob", "Amount",
         [] { tarvell::test::wheelOnScreen(kKnob.centreX(), kKnob.centreY(), false); }},
    };
    for (const auto& gesture : gestures)
    {
        const auto id = parameterTitled(*plugin, gesture.parameter);
        window.takeFocus();
        const double before = plugin->parameterValue(id);
        gesture.play();
        EXPECT_TRUE(turnUntil(*loop, window, [&] { return plugin->parameterValue(id) != before; }))
            << gesture.name << " did not reach " << gesture.parameter;
        EXPECT_EQ(window.focus(), window.id())
            << gesture.name << " moved the X input focus to window " << window.focus();
    }

    // A host that hands the view a key first takes it back when the view does not want it.
    EXPECT_NE(view->onKeyDown(' ', 0, 0), kResultTrue) << "the editor took the space bar";
    EXPECT_NE(view->onKeyUp(' ', 0, 0), kResultTrue);

    EXPECT_EQ(view->removed(), kResultTrue);
    view->setFrame(nullptr);
    view.reset();
    plugin.reset();
    module.reset();
}
} // namespace
