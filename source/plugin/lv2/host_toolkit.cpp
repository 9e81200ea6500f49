// The framework's X window system and Xlib's declarations, for the size hints.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "host_toolkit.h"

#include <dlfcn.h>

namespace tarvell::lv2
{
int hostToolkitScale()
{
#if JUCE_LINUX || JUCE_BSD
    // Looked up in the host's process: GDK is never a dependency of ours.
    using GetRootWindow = void* (*)();
    using GetScaleFactor = int (*)(void*);
    const auto getRootWindow =
        reinterpret_cast<GetRootWindow>(dlsym(RTLD_DEFAULT, "gdk_get_default_root_window"));
    const auto getScaleFactor =
        reinterpret_cast<GetScaleFactor>(dlsym(RTLD_DEFAULT, "gdk_window_get_scale_factor"));
    if (getRootWindow != nullptr && getScaleFactor != nullptr)
        if (auto* root = getRootWindow())
            return juce::jlimit(1, 8, getScaleFactor(root));
#endif
    return 1;
}

void describeFixedSizeInHostUnits(juce::ComponentPeer& peer, int width, int height, int scale)
{
#if JUCE_LINUX || JUCE_BSD
    if (scale == 1)
        return;
    auto* symbols = juce::X11Symbols::getInstance();
    if (auto* hints = symbols->xAllocSizeHints())
    {
        // suil takes the base size for the window's natural size, and the X window's own size when
        // there is none; the smallest and largest bound the allocation it gives the window.
        hints->flags = PMinSize | PMaxSize | PBaseSize;
        hints->min_width = hints->max_width = hints->base_width = width / scale;
        hints->min_height = hints->max_height = hints->base_height = height / scale;
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        symbols->xSetWMNormalHints(display, reinterpret_cast<::Window>(peer.getNativeHandle()), hints);
        symbols->xFree(hints);
        // The host sizes its window as soon as instantiate returns, before anything of ours is
        // sent on its own: the hints must be on the server by then.
        symbols->xFlush(display);
    }
#else
    juce::ignoreUnused(peer, width, height, scale);
#endif
}
} // namespace tarvell::lv2
