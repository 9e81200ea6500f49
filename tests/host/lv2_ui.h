#pragma once

// The plug-in's own LV2 window, embedded the way an LV2 host embeds it: in the host's X window,
// with instance access to a running instance, the resize, touch and idle features, and a write
// function that records what the window tells the host. Used on the host's UI thread only.

#include "lv2_host.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvell::lv2host
{
// What the window told the host, in order.
struct UiEvent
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

class Window
{
public:
    // Opens the window of `plugin` inside the X window `parent`; `error()` says why when it failed.
    Window(Instance& plugin, UridMap& map, unsigned long parent);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool ok() const { return handle != nullptr; }
    const std::string& error() const { return problem; }

    // The host's idle call, made some 30 times a second while the window is open.
    void idle();

    int reportedWidth() const { return width; }
    int reportedHeight() const { return height; }
    const std::vector<UiEvent>& events() const { return log; }

private:
    void* library = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;
    int width = 0, height = 0;
    std::vector<UiEvent> log;
    std::string problem;
};
} // namespace tarvell::lv2host
