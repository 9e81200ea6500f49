// The VST3 editor under a host's own run loop, as Linux hosts outside the framework drive it
// (through our dlopen host, its run loop turned by this thread, the host's UI thread), while an
// audio thread processes. Whatever the plug-in registers with the run loop is unregistered before
// the view lets go of its frame, in every order a host tears the view down and whatever one
// unregister call removes in the host's run loop; nothing is called after that, and nothing is
// left with the host when the module is unloaded (the run loop outlives the module here, as in
// hosts, and would call into unloaded code). No X request of the plug-in raises an error that
// reaches the host's handler, even when the host's window vanishes under the editor.

#include "host/editor_host.h"
#include "host/vst3_host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
using namespace tarvell::vst3host;
using Steinberg::IPlugView;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

constexpr int kCycles = 50;

// The host's own connection to the X server lasts the whole program, as a host's does.
class HostDisplay : public ::testing::Environment
{
public:
    void SetUp() override { HostWindow::keepServerFromResetting(); }
};
const auto* const hostDisplay = ::testing::AddGlobalTestEnvironment(new HostDisplay);

enum class Teardown
{
    removedThenFrameCleared,
    frameClearedThenRemoved,
    releasedWithoutRemoved
};

const char* describe(Teardown t)
{
    switch (t)
    {
        case Teardown::removedThenFrameCleared:
            return "removed(), then setFrame(nullptr)";
        case Teardown::frameClearedThenRemoved:
            return "setFrame(nullptr), then removed()";
        case Teardown::releasedWithoutRemoved:
            return "released without removed()";
    }
    return "";
}

// Turns the run loop until `done()` or five seconds have passed; true if done.
// The module, one instance processing on an audio thread of its own, and the host's window.
class Session
{
public:
    Session()
    {
        std::string error;
        module = Module::load(TARVELL_VST3_BUNDLE, &error);
        EXPECT_NE(module, nullptr) << error;
        if (module == nullptr)
            return;
        plugin = PluginInstance::create(*module, &error);
        EXPECT_NE(plugin, nullptr) << error;
        if (plugin == nullptr)
            return;
        EXPECT_EQ(plugin->startProcessing(48000.0, 256, 2), kResultOk);
        audio = std::thread(
            [this]
            {
                ProcessBuffers buffers(2, 256);
                for (int n = 0; !stop; ++n)
                {
                    buffers.parameterChanges().clear();
                    buffers.parameterChanges().add(plugin->parameters()[2].id, (n % 100) / 100.0, n % 256);
                    plugin->processor()->process(buffers.block(256));
                    ++blocks;
                    std::this_thread::yield();
                }
            });
    }

    bool ok() const { return plugin != nullptr; }

    // Stops the audio thread, releases the instance and unloads the module.
    void end()
    {
        stop = true;
        if (audio.joinable())
            audio.join();
        if (plugin != nullptr)
            plugin->stopProcessing();
        plugin.reset();
        module.reset();
    }

    ~Session() { end(); }

    ComPtr<IPlugView> createView() const
    {
        return ComPtr<IPlugView>::adopt(plugin->controller()->createView(Steinberg::Vst::ViewType::kEditor));
    }

    std::atomic<int> blocks{0};

private:
    std::unique_ptr<Module> module;
    std::unique_ptr<PluginInstance> plugin;
    std::thread audio;
    std::atomic<bool> stop{false};
};

// Opens the editor in `window` and turns the loop until the plug-in's window is inside it and
// the plug-in has been called through the run loop.
ComPtr<IPlugView> openEditor(Session& session, PlugFrame& frame, RunLoop& loop, HostWindow& window)
{
    auto view = session.createView();
    EXPECT_TRUE(view);
    if (!view)
        return {};
    EXPECT_EQ(attachEditor(*view, frame, loop, window), "");
    return view;
}

// Tears the view down in `order`; the view itself is released last.
void closeEditor(ComPtr<IPlugView>& view, Teardown order)
{
    switch (order)
    {
        case Teardown::removedThenFrameCleared:
            EXPECT_EQ(view->removed(), kResultTrue);
            view->setFrame(nullptr);
            break;
        case Teardown::frameClearedThenRemoved:
            view->setFrame(nullptr);
            EXPECT_EQ(view->removed(), kResultTrue);
            break;
        case Teardown::releasedWithoutRemoved:
            break;
    }
}

class EditorRunLoop : public ::testing::TestWithParam<std::tuple<RunLoop::Unregister, Teardown>>
{
};

TEST_P(EditorRunLoop, EveryRegistrationEndsWithTheViewAndNothingOutlivesTheModule)
{
    const auto [mode, order] = GetParam();
    SCOPED_TRACE(describe(order));
    HostWindow window(360, 580);
    ASSERT_TRUE(window.ok()) << "no X display";
    const auto errorsBefore = HostWindow::errorsSeen();

    auto loop = RunLoop::create(mode);
    {
        Session session;
        ASSERT_TRUE(session.ok());
        auto frame = PlugFrame::create(loop);
        for (int cycle = 0; cycle < kCycles; ++cycle)
        {
            SCOPED_TRACE(testing::Message() << "cycle " << cycle);
            auto view = openEditor(session, *frame, *loop, window);
            ASSERT_TRUE(view);
            EXPECT_GT(loop->live(), 0u) << "the plug-in registered nothing with the host's run loop";
            closeEditor(view, order);
            if (order == Teardown::releasedWithoutRemoved)
                view.reset();
            ASSERT_EQ(loop->live(), 0u)
                << "registrations left with the host after the view let go of its frame";
            ASSERT_EQ(loop->registrations(), loop->unregistrations());

            // Nothing of the plug-in is called any more, while the host still holds the view.
            const auto calls = loop->callbacks();
            loop->turn(0);
            window.sync();
            loop->turn(0);
            EXPECT_EQ(loop->callbacks(), calls);
            view.reset();
        }
        EXPECT_GT(session.blocks, 0) << "the audio thread did not run alongside";
        session.end();
    }
    // The module is gone; a registration still held would be released into unloaded code here.
    loop.reset();
    EXPECT_EQ(HostWindow::errorsSeen(), errorsBefore)
        << "X errors of the plug-in reached the host's handler; the last: error "
        << HostWindow::lastErrorCode() << " on request " << HostWindow::lastRequestCode();
}

INSTANTIATE_TEST_SUITE_P(
    EveryHostRunLoopAndTeardownOrder, EditorRunLoop,
    ::testing::Combine(::testing::Values(RunLoop::Unregister::oneRegistrationPerCall,
                                         RunLoop::Unregister::allRegistrationsOfTheHandler),
                       ::testing::Values(Teardown::removedThenFrameCleared, Teardown::frameClearedThenRemoved,
                                         Teardown::releasedWithoutRemoved)),
    [](const auto& suite)
    {
        std::string name = std::get<0>(suite.param) == RunLoop::Unregister::oneRegistrationPerCall
                               ? "UnregisterRemovesOne_"
                               : "UnregisterRemovesAll_";
        switch (std::get<1>(suite.param))
        {
            case Teardown::removedThenFrameCleared:
                return name + "RemovedThenFrameCleared";
            case Teardown::frameClearedThenRemoved:
                return name + "FrameClearedThenRemoved";
            case Teardown::releasedWithoutRemoved:
                return name + "ReleasedWithoutRemoved";
        }
        return name;
    });

// A content scale from the host resizes the view through the frame: 360 x 580 at 200 %.
TEST(EditorUnderHostRunLoop, ContentScaleResizesTheViewThroughTheFrame)
{
    HostWindow window(720, 1160);
    ASSERT_TRUE(window.ok()) << "no X display";
    auto loop = RunLoop::create(RunLoop::Unregister::oneRegistrationPerCall);
    {
        Session session;
        ASSERT_TRUE(session.ok());
        auto frame = PlugFrame::create(loop);
        auto view = openEditor(session, *frame, *loop, window);
        ASSERT_TRUE(view);
        auto scaling = view.query<Steinberg::IPlugViewContentScaleSupport>();
        ASSERT_TRUE(scaling);
        EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultTrue);
        const auto resizedTo = [&](int w, int h)
        {
            for (const auto& r : frame->resizeRequests())
                if (r.getWidth() == w && r.getHeight() == h)
                    return true;
            return false;
        };
        EXPECT_TRUE(turnUntil(*loop, window, [&] { return resizedTo(720, 1160); }))
            << frame->resizeRequests().size() << " resize requests, none for 720 x 1160";
        Steinberg::ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultTrue);
        EXPECT_EQ(size.getWidth(), 720);
        EXPECT_EQ(size.getHeight(), 1160);
        scaling.reset();
        closeEditor(view, Teardown::removedThenFrameCleared);
        view.reset();
        session.end();
    }
    loop.reset();
}

// The host's window vanishes under a shown editor, as when a window manager destroys its frame
// on close: hidden, shown, focus moved into the plug-in and back, then destroyed with the
// editor's window inside it. No X error of the plug-in's reaches the host's handler.
TEST(EditorUnderHostRunLoop, HostWindowVanishingRaisesNoXErrorInTheHost)
{
    HostWindow window(360, 580);
    ASSERT_TRUE(window.ok()) << "no X display";
    auto loop = RunLoop::create(RunLoop::Unregister::oneRegistrationPerCall);
    const auto errorsBefore = HostWindow::errorsSeen();
    {
        Session session;
        ASSERT_TRUE(session.ok());
        auto frame = PlugFrame::create(loop);
        for (int cycle = 0; cycle < 5; ++cycle)
        {
            auto view = openEditor(session, *frame, *loop, window);
            ASSERT_TRUE(view);
            const auto settle = [&]
            {
                const auto calls = loop->callbacks();
                turnUntil(*loop, window, [&] { return loop->callbacks() > calls + 2; });
            };
            window.hide();
            settle();
            window.show();
            window.focusChildThenSelf();
            settle();
            window.destroyAndRecreate();
            settle();
            closeEditor(view, Teardown::removedThenFrameCleared);
            view.reset();
        }
        session.end();
    }
    loop.reset();
    EXPECT_EQ(HostWindow::errorsSeen(), errorsBefore) << "the last: error " << HostWindow::lastErrorCode()
                                                      << " on request " << HostWindow::lastRequestCode();
}
// Two instances' editors open on the same run loop: closing one leaves the other registered and
// called, and closing both leaves nothing.
TEST(EditorUnderHostRunLoop, ClosingOneEditorLeavesAnotherOnTheSameRunLoopRunning)
{
    HostWindow firstWindow(360, 580), secondWindow(360, 580);
    ASSERT_TRUE(firstWindow.ok() && secondWindow.ok()) << "no X display";
    auto loop = RunLoop::create(RunLoop::Unregister::oneRegistrationPerCall);
    {
        Session first, second;
        ASSERT_TRUE(first.ok() && second.ok());
        auto frame = PlugFrame::create(loop);
        auto firstView = openEditor(first, *frame, *loop, firstWindow);
        auto secondView = openEditor(second, *frame, *loop, secondWindow);
        ASSERT_TRUE(firstView && secondView);

        closeEditor(firstView, Teardown::removedThenFrameCleared);
        firstView.reset();
        EXPECT_GT(loop->live(), 0u) << "closing one editor unregistered the other";
        const auto calls = loop->callbacks();
        EXPECT_TRUE(turnUntil(*loop, secondWindow, [&] { return loop->callbacks() > calls; }))
            << "the editor still open is no longer called";

        closeEditor(secondView, Teardown::frameClearedThenRemoved);
        secondView.reset();
        EXPECT_EQ(loop->live(), 0u);
        second.end();
        first.end();
    }
    loop.reset();
}
} // namespace
