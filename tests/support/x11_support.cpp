#include "x11_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvell::test
{
namespace
{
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
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return pixels;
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
} // namespace tarvell::test
