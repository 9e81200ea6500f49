/*
 * Test helpers that talk to the X server. Each function opens its own Xlib connection to the
 * default display, does its work and closes it, so the calls share nothing. DesktopSettings is the
 * exception: it keeps its connection and a 1×1 window for as long as it lives. The reading helpers
 * copy a window's pixels or walk its subwindows. The input helpers fake pointer, button, wheel and
 * key events through XTest. prepareXlibForTests belongs before any other Xlib use, since
 * XInitThreads must be the first Xlib call.
 */
#include "x11_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <string>

namespace tarvell::test
{
namespace
{
// Returning 0 for every error keeps Xlib's default handler, which exits the process, from ever
// running.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void prepareXlibForTests()
{
    XInitThreads();
    XSetErrorHandler(ignoreXErrors);
}

std::vector<std::uint32_t> readWindowPixels(unsigned long window, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    // No server means no connection, and then the result is empty.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return pixels;
    // A null image leaves the vector empty, as the header promises.
    if (XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap))
    {
        pixels.reserve(static_cast<size_t>(width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

std::vector<ServerWindow> windowTree(unsigned long window)
{
    std::vector<ServerWindow> tree;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return tree;
    // This is a queue: the front is taken and children are appended, so the order is outermost
    // first, level by level. For window A with children B and C, and B with child D, the order is
    // A, B, C, D.
    std::vector<Window> pending{window};
    while (!pending.empty())
    {
        const Window w = pending.front();
        pending.erase(pending.begin());
        XWindowAttributes attributes;
        Window child = 0;
        ServerWindow info;
        // A window whose attributes or position cannot be read is skipped, and so are its
        // children, since they are never queried.
        if (XGetWindowAttributes(display, w, &attributes) == 0 ||
            XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &info.x, &info.y, &child) ==
                0)
            continue;
        info.id = w;
        info.width = attributes.width;
        info.height = attributes.height;
        tree.push_back(info);

        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, w, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            // XQueryTree's list must be released with XFree once it has been copied.
            pending.insert(pending.end(), children, children + count);
            XFree(children);
        }
    }
    XCloseDisplay(display);
    return tree;
}

namespace
{
// Plays input through the server's input extension, on a connection of its own.
template <class Input> void playInput(Input&& input)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    input(display);
    // XSync waits until the server has processed the faked events, so the caller's next check
    // comes after them.
    XSync(display, False);
    XCloseDisplay(display);
}

void pressAndRelease(Display* display, unsigned button)
{
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
}
} // namespace

void clickOnScreen(int x, int y)
{
    playInput(
        [&](Display* display)
        {
            // A screen of -1 means the pointer's current screen.
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            pressAndRelease(display, 1);
        });
}

void dragOnScreen(int x, int y, int dx, int dy)
{
    playInput(
        [&](Display* display)
        {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            constexpr int steps = 10;
            for (int step = 1; step <= steps; ++step)
                XTestFakeMotionEvent(display, -1, x + dx * step / steps, y + dy * step / steps, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
        });
}

void buttonOnScreen(int x, int y, bool down)
{
    playInput(
        [&](Display* display)
        {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            // Only one event is sent, so a press stays held until a later call with down false.
            XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        });
}

void moveOnScreen(int x, int y)
{
    playInput([&](Display* display) { XTestFakeMotionEvent(display, -1, x, y, CurrentTime); });
}

void typeKey(const char* keysym)
{
    playInput(
        [&](Display* display)
        {
            const auto code = XKeysymToKeycode(display, XStringToKeysym(keysym));
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
        });
}

void wheelOnScreen(int x, int y, bool up)
{
    playInput(
        [&](Display* display)
        {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            // By X convention buttons 4 and 5 are the wheel turned up and down.
            pressAndRelease(display, up ? 4u : 5u);
        });
}

DesktopSettings::DesktopSettings(int windowScalingFactor)
{
    auto* d = XOpenDisplay(nullptr);
    display = d;
    if (d == nullptr)
        return;
    // The unmapped 1×1 window only owns the selection and carries the settings property.
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // Owning _XSETTINGS_S0 marks this client as screen 0's settings manager. Clients read the
    // settings from the owner window's property.
    XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), window, CurrentTime);
    publish(windowScalingFactor);
}

DesktopSettings::~DesktopSettings()
{
    // Destroying the window and closing the connection gives up the selection, so the published
    // settings disappear with the object.
    if (auto* d = static_cast<Display*>(display))
    {
        XDestroyWindow(d, window);
        XCloseDisplay(d);
    }
}

void DesktopSettings::publish(int windowScalingFactor)
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr)
        return;
    // The XSETTINGS layout, least significant byte first: header, then one integer setting.
    const std::string name = "Gdk/WindowScalingFactor";
    std::vector<unsigned char> data;
    const auto card16 = [&data](unsigned v) {
        data.insert(data.end(), {(unsigned char)v, (unsigned char)(v >> 8)});
    };
    const auto card32 = [&](unsigned v)
    {
        card16(v & 0xffffu);
        card16(v >> 16);
    };
    // A first byte of 0 means least significant byte first, which is how card16 writes.
    data.insert(data.end(), {0, 0, 0, 0}); // byte order, padding
    // The serial rises with each publish, so each blob differs from the last; the same value is
    // written again at the end as the setting's last-change serial.
    card32(++serial);
    card32(1);
    data.insert(data.end(), {0, 0}); // integer, padding
    card16((unsigned)name.size());
    data.insert(data.end(), name.begin(), name.end());
    // The name is padded to a multiple of four. The 12-byte header, 2 type bytes, 2 length bytes
    // and the 23-byte name make 39 bytes, rounded up to 40.
    data.resize((data.size() + 3) & ~(size_t)3, 0);
    card32(serial);
    card32((unsigned)windowScalingFactor);

    const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    // Format 8 with PropModeReplace swaps in the whole blob at once. The XSync makes it take
    // effect before publish returns.
    XChangeProperty(d, window, settings, settings, 8, PropModeReplace, data.data(), (int)data.size());
    XSync(d, False);
}
} // namespace tarvell::test
