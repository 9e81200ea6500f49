#pragma once

// The editor side of the dlopen host, as Linux VST3 hosts outside the framework provide it: a
// run loop that the plug-in registers its file descriptors and timers with and that the host's
// UI thread turns, a plug-in frame that answers resize requests, and a parent window of the
// host's own on its own X connection, with the host's X error handler.

#include "vst3_host.h"

#include <pluginterfaces/gui/iplugview.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvell::vst3host
{
//==============================================================================
// A run loop as the Linux hosts have it. Hosts differ in what one unregisterEventHandler call
// removes when a handler was registered on several descriptors: one of its registrations (the
// VST3 SDK's example host) or all of them.
class RunLoop final : public HostObject<Lifetime::counted, Steinberg::Linux::IRunLoop>
{
public:
    enum class Unregister
    {
        oneRegistrationPerCall,
        allRegistrationsOfTheHandler
    };

    static ComPtr<RunLoop> create(Unregister mode);

    // Waits up to `timeoutMs` for a registered descriptor to become readable, then calls the
    // handler of every readable one and of every timer that is due. Call from the UI thread.
    void turn(int timeoutMs);

    // Registrations the plug-in made and removed, descriptors and timers together.
    std::size_t registrations() const { return registered; }
    std::size_t unregistrations() const { return unregistered; }
    std::size_t live() const { return handlers.size() + timers.size(); }
    // Calls into the plug-in's handlers so far.
    std::size_t callbacks() const { return called; }

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

private:
    explicit RunLoop(Unregister mode);
    ~RunLoop() override;

    struct Registration
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::int64_t intervalMs;
        std::int64_t dueMs;
    };

    Unregister mode;
    std::vector<Registration> handlers; // each holds a reference
    std::vector<Timer> timers;          // each holds a reference
    std::size_t registered = 0, unregistered = 0, called = 0;
};

//==============================================================================
// The frame a host gives the view: it hands out the run loop and resizes on request (the
// request is recorded, then answered with onSize as hosts do).
class PlugFrame final : public HostObject<Lifetime::counted, Steinberg::IPlugFrame>
{
public:
    static ComPtr<PlugFrame> create(ComPtr<RunLoop> runLoop);

    // The sizes the view asked for, oldest first.
    const std::vector<Steinberg::ViewRect>& resizeRequests() const { return requests; }

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;

private:
    explicit PlugFrame(ComPtr<RunLoop> loop);
    // Hosts hand their run loop out through the frame.
    Steinberg::tresult otherInterface(const Steinberg::TUID interfaceId, void** obj) override;

    ComPtr<RunLoop> runLoop;
    std::vector<Steinberg::ViewRect> requests;
};

//==============================================================================
// The host's own X connection, with the host's X error handler counting every error that
// reaches it (from any connection of the process, as Xlib's handler is process-wide), and a
// top-level window to embed the editor in.
class HostWindow
{
public:
    // Opens the display named by DISPLAY; `ok()` is false when there is none.
    HostWindow(int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool ok() const { return display != nullptr && window != 0; }
    unsigned long id() const { return window; }

    // Handles the host's own pending X events and waits for the server to have done everything
    // asked so far.
    void sync();
    // The windows the plug-in put inside ours.
    std::size_t childCount() const;
    // Whether the plug-in's first window inside ours is on screen (mapped, as ours is).
    bool childShown() const;
    // Unmaps (hides) ours, as a host does when the user closes the editor's window.
    void hide();
    void show();
    // Gives the input focus to the plug-in's first child window, then to ours.
    void focusChildThenSelf();
    // Gives the input focus to ours, as a host's window has it while the user works in the host.
    void takeFocus();
    // Gives the input focus to the plug-in's first window inside ours, as some hosts do.
    void focusChild();
    // Key presses our window has received (handled in sync()).
    std::size_t keysReceived() const { return keys; }
    // The window that has the X input focus now.
    unsigned long focus() const;
    // Destroys ours while the plug-in's window is still inside it, and makes a fresh one.
    void destroyAndRecreate();

    // An X server resets whenever its last client leaves and refuses connections while it does;
    // a host keeps its connection for its whole life. Call once at the start of a program that
    // opens and closes host windows one after another.
    static void keepServerFromResetting();

    // X errors of the plug-in's connections that reached the host's handler since the process
    // started, and the last one's error and request codes.
    static std::size_t errorsSeen();
    static int lastErrorCode();
    static int lastRequestCode();

private:
    void create();

    void* display = nullptr;
    unsigned long window = 0;
    int width, height;
    std::size_t keys = 0;
};

//==============================================================================
// Turns the host's run loop on this thread until `done()`, for at most five seconds.
template <class Done> bool turnUntil(RunLoop& loop, HostWindow& window, Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        loop.turn(10);
        window.sync();
    }
    return true;
}

// Embeds the editor's view in `window` as a host does (the platform type asked, the frame set,
// then attached to the window's X id) and turns the loop until the plug-in's window is inside
// ours and the plug-in has been called through the run loop. Returns the step that failed, or
// nothing.
std::string attachEditor(Steinberg::IPlugView& view, PlugFrame& frame, RunLoop& loop, HostWindow& window);
} // namespace tarvell::vst3host
