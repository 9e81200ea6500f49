#pragma once

// An LV2 window (ui:X11UI) embedded the way an LV2 host embeds it: its binary loaded by path, the
// window opened in the host's X window with the parent, resize, touch and idle features, urid:map,
// and the host's options; no instance access, so no plug-in instance is needed in the process. The
// host answers the window's port writes itself: it records them, with the touch gestures around
// them, and keeps each port's last written value. Its port events are the test's to send. Used on
// the host's UI thread only.

#include "lv2_host.h"

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <map>
#include <optional>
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
    float value;                // a write's float; 0 for a touch
    std::uint32_t size = 0;     // a write's buffer size
    std::uint32_t protocol = 0; // a write's port protocol (0: float)
};

// What the host offers beyond the parent, idle, resize, touch and urid:map features.
struct UiOptions
{
    std::optional<float> scaleFactor; // ui:scaleFactor among the options, when given
};

class Window
{
public:
    // Opens the window of the plug-in `pluginUri` from the binary at `uiBinary` inside the X window
    // `parent`; `error()` says why when it failed.
    Window(const std::string& uiBinary, const std::string& pluginUri, UridMap& map, unsigned long parent,
           const UiOptions& options = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool ok() const { return handle != nullptr && idleInterface != nullptr; }
    const std::string& error() const { return problem; }

    // The host's idle call, made some 30 times a second while the window is open.
    void idle();
    // The host tells the window a control port's value (the float protocol).
    void portEvent(std::uint32_t port, float value);
    // Any port event, as a careless host might send it.
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
    // The host changes its scale (opts:interface's set); false when the window offers no options.
    bool setScaleFactor(float scale);
    // Closes the window (its cleanup) and keeps its binary loaded; the destructor unloads it.
    void close();

    int reportedWidth() const { return width; }
    int reportedHeight() const { return height; }
    const std::vector<UiEvent>& events() const { return log; }
    void clearEvents() { log.clear(); }
    // The last value the window wrote to a port in the float protocol.
    std::optional<float> written(std::uint32_t port) const;

private:
    void* library = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    UridMap& urids;
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
    float scale = 1.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;
    int width = 0, height = 0;
    std::vector<UiEvent> log;
    std::map<std::uint32_t, float> values;
    std::string problem;
};
} // namespace tarvell::lv2host
