/*
 * Provides the host's side of a plug-in editor on Linux: a run loop, a frame and an X parent
 * window. RunLoop keeps one referenced entry per descriptor or timer the plug-in registers, and
 * its turn() polls them and calls the ready ones. PlugFrame serves that run loop through
 * otherInterface and records each resize before answering with onSize. HostWindow owns an X
 * connection whose error handler counts only errors raised on other connections, using file-scope
 * atomics shared by every instance. attachEditor runs the host's embedding steps in order, then
 * turns the loop until the plug-in's window appears inside ours.
 */
#include "editor_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>

namespace tarvell::vst3host
{
using namespace Steinberg;

namespace
{
std::int64_t nowMs()
{
    // Steady clock, so due times never jump with wall-clock changes; only differences between
    // readings matter.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

//==============================================================================
ComPtr<RunLoop> RunLoop::create(Unregister mode)
{
    return ComPtr<RunLoop>::adopt(new RunLoop(mode));
}

RunLoop::RunLoop(Unregister m) : mode(m) {}

// Whatever the plug-in left registered is released here, as hosts do when their run loop goes:
// after the module is unloaded that calls into code that is no longer there.
RunLoop::~RunLoop()
{
    for (auto& r : handlers)
        r.handler->release();
    for (auto& t : timers)
        t.handler->release();
}

tresult PLUGIN_API RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    // One handler may register several descriptors; each becomes its own entry holding its own
    // reference.
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    handler->addRef();
    handlers.push_back({handler, fd});
    ++registered;
    return kResultTrue;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    bool found = false;
    for (auto it = handlers.begin(); it != handlers.end();)
    {
        // After the first match, oneRegistrationPerCall skips every later match. A handler on fds
        // 5 and 7 loses only its fd 5 entry in that mode, and both entries otherwise.
        if (it->handler != handler || (found && mode == Unregister::oneRegistrationPerCall))
        {
            ++it;
            continue;
        }
        found = true;
        ++unregistered;
        // Released while the iterator is still valid; erase then returns the next entry.
        it->handler->release();
        it = handlers.erase(it);
    }
    return found ? kResultTrue : kInvalidArgument;
}

tresult PLUGIN_API RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // Every stored interval is therefore at least 1 ms.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    const auto interval = static_cast<std::int64_t>(milliseconds);
    // The first call is due one interval after registration.
    timers.push_back({handler, interval, nowMs() + interval});
    ++registered;
    return kResultTrue;
}

tresult PLUGIN_API RunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    // Only the first timer with this handler is removed.
    const auto it =
        std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
    if (it == timers.end())
        return kInvalidArgument;
    ++unregistered;
    it->handler->release();
    timers.erase(it);
    return kResultTrue;
}

void RunLoop::turn(int timeoutMs)
{
    // Rebuilt every turn, so it reflects registrations made during earlier callbacks.
    std::vector<pollfd> fds;
    for (const auto& r : handlers)
        fds.push_back({r.fd, POLLIN, 0});
    const auto now = nowMs();
    for (const auto& t : timers)
        timeoutMs = static_cast<int>(std::clamp<std::int64_t>(t.dueMs - now, 0, timeoutMs));

    // revents start at 0, so a failed or timed-out poll calls no handler.
    poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);

    // A handler may register or unregister others while it runs: look each one up again.
    for (const auto& ready : fds)
    {
        // Hang-ups and errors are passed on as well, letting the handler see its descriptor close.
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        const auto it = std::find_if(handlers.begin(), handlers.end(),
                                     [&](const Registration& r) { return r.fd == ready.fd; });
        if (it == handlers.end())
            continue;
        auto* handler = it->handler;
        // The extra reference keeps the handler alive if onFDIsSet unregisters it and the loop's
        // reference goes.
        handler->addRef();
        ++called;
        handler->onFDIsSet(ready.fd);
        handler->release();
    }

    const auto after = nowMs();
    // Indexed rather than iterated, because a callback registering a timer may reallocate the
    // vector.
    for (std::size_t i = 0; i < timers.size(); ++i)
    {
        if (timers[i].dueMs > after)
            continue;
        // The next due time counts from now, not from the missed one. With a 50 ms interval due at
        // 100 and a turn at 130, the next is 180, with no burst of catch-up calls.
        timers[i].dueMs = after + timers[i].intervalMs;
        auto* handler = timers[i].handler;
        handler->addRef();
        ++called;
        handler->onTimer();
        handler->release();
    }
}

//==============================================================================
ComPtr<PlugFrame> PlugFrame::create(ComPtr<RunLoop> runLoop)
{
    return ComPtr<PlugFrame>::adopt(new PlugFrame(std::move(runLoop)));
}

PlugFrame::PlugFrame(ComPtr<RunLoop> loop) : runLoop(std::move(loop)) {}

tresult PlugFrame::otherInterface(const TUID interfaceId, void** obj)
{
    // Only IRunLoop is served, and only while a run loop is set.
    if (sameId(interfaceId, Linux::IRunLoop::iid) && runLoop)
        return runLoop->queryInterface(interfaceId, obj);
    return kNoInterface;
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    // Recorded before onSize, so the request is kept even if the view refuses it.
    requests.push_back(*newSize);
    return view->onSize(newSize);
}

//==============================================================================
namespace
{
std::atomic<std::size_t> hostErrors{0};
std::atomic<int> hostLastError{0}, hostLastRequest{0};
std::atomic<Display*> hostDisplay{nullptr};

// Counts the errors of every connection but the host's own: those are what the plug-in's X
// requests raised.
int countHostError(Display* display, XErrorEvent* event)
{
    // Errors on the host's own connection are not counted.
    if (display == hostDisplay)
        return 0;
    ++hostErrors;
    // Each counted error overwrites the last codes.
    hostLastError = event->error_code;
    hostLastRequest = event->request_code;
    return 0;
}

Display* asDisplay(void* d)
{
    return static_cast<Display*>(d);
}
} // namespace

HostWindow::HostWindow(int w, int h) : width(w), height(h)
{
    // Xlib requires this before any other Xlib call when connections are used from several
    // threads.
    XInitThreads();
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "XOpenDisplay(%s) failed: %s\n", name != nullptr ? name : "(unset)",
                     std::strerror(errno));
        return;
    }
    // Set before the handler is installed, so the host's own errors are excluded from the start.
    hostDisplay = asDisplay(display);
    XSetErrorHandler(countHostError);
    create();
}

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow(asDisplay(display), window);
    // Flushed while hostDisplay still names this connection, so errors from destroying the window
    // stay uncounted.
    XSync(asDisplay(display), False);
    hostDisplay = nullptr;
    XCloseDisplay(asDisplay(display));
}

void HostWindow::create()
{
    auto* d = asDisplay(display);
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, 0, 0);
    // KeyPressMask is what lets sync() count key presses.
    XSelectInput(d, window, StructureNotifyMask | SubstructureNotifyMask | FocusChangeMask | KeyPressMask);
    XMapWindow(d, window);
    // The window exists on the server before its id is handed to the plug-in.
    XSync(d, False);
}

void HostWindow::sync()
{
    auto* d = asDisplay(display);
    XSync(d, False);
    // After XSync every reply has arrived, so this drains all queued events. Only key presses on
    // our window are counted.
    while (XPending(d) > 0)
    {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == KeyPress && event.xkey.window == window)
            ++keys;
    }
}

std::size_t HostWindow::childCount() const
{
    auto* d = asDisplay(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A failed query reports no children.
    if (XQueryTree(d, window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree(children);
    return count;
}

bool HostWindow::childShown() const
{
    auto* d = asDisplay(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // children is null when there are none.
    if (XQueryTree(d, window, &root, &parent, &children, &count) == 0 || children == nullptr)
        return false;
    XWindowAttributes attributes{};
    // IsViewable needs every ancestor mapped too, so after hide() this is false even if the
    // plug-in's window is mapped.
    const bool shown = count > 0 && XGetWindowAttributes(d, children[0], &attributes) != 0 &&
                       attributes.map_state == IsViewable;
    XFree(children);
    return shown;
}

void HostWindow::hide()
{
    XUnmapWindow(asDisplay(display), window);
    sync();
}

void HostWindow::show()
{
    XMapWindow(asDisplay(display), window);
    sync();
}

void HostWindow::focusChild()
{
    auto* d = asDisplay(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        // RevertToParent sends the focus back to our window if the child goes away.
        if (count > 0)
            XSetInputFocus(d, children[0], RevertToParent, CurrentTime);
        XFree(children);
    }
    sync();
}

void HostWindow::focusChildThenSelf()
{
    focusChild();
    takeFocus();
}

void HostWindow::takeFocus()
{
    XSetInputFocus(asDisplay(display), window, RevertToParent, CurrentTime);
    sync();
}

unsigned long HostWindow::focus() const
{
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(asDisplay(display), &focused, &revert);
    return focused;
}

void HostWindow::destroyAndRecreate()
{
    // The X server destroys the plug-in's embedded window along with ours.
    XDestroyWindow(asDisplay(display), window);
    sync();
    create();
}

std::string attachEditor(IPlugView& view, PlugFrame& frame, RunLoop& loop, HostWindow& window)
{
    if (view.isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return "the view does not take an X11 window";
    if (view.setFrame(&frame) != kResultTrue)
        return "setFrame refused";
    if (view.attached(reinterpret_cast<void*>(window.id()), kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return "attached refused";
    // Counted before attaching, so at least one callback must happen after attached().
    const auto before = loop.callbacks();
    if (!turnUntil(loop, window, [&] { return window.childCount() > 0 && loop.callbacks() > before; }))
        return "the editor did not come up through the host's run loop";
    return {};
}

void HostWindow::keepServerFromResetting()
{
    // Opened on the first call only and never closed, so the server keeps one client for the
    // process's whole life.
    static Display* const keepAlive = XOpenDisplay(nullptr);
    (void)keepAlive;
}

std::size_t HostWindow::errorsSeen()
{
    return hostErrors;
}

int HostWindow::lastErrorCode()
{
    return hostLastError;
}

int HostWindow::lastRequestCode()
{
    return hostLastRequest;
}
} // namespace tarvell::vst3host
