#pragma once

// The desktop's display scale as Linux desktops publish it, read the way the framework reads it
// for its standalone programs, so that a plug-in shows at the scale a standalone program would.
// The parsing is kept apart from the reading so that it can be tested without a desktop.

#include <juce_core/juce_core.h>

#include <optional>

namespace tarvell::desktop_scale
{
// What the desktop says, each source present only when it answered.
struct Sources
{
    std::optional<int> windowScalingFactor; // XSETTINGS "Gdk/WindowScalingFactor"
    std::optional<double> ubuntuScale;      // dconf /com/ubuntu/user-interface/scale-factor
    std::optional<double> gnomeScale;       // gsettings org.gnome.desktop.interface scaling-factor
    double dpi = 0.0;                       // the monitor's, from its physical size
};

// The framework's order: the XSETTINGS window scaling factor; else Ubuntu's per-monitor setting;
// else GNOME's (where 0, "automatic", counts as 1); else the monitor's DPI over 96, rounded. A
// result of 0.1 or less counts as 1.
double choose(const Sources& sources);

// The window scaling factor from the raw _XSETTINGS_SETTINGS property; empty when the setting is
// absent or the data malformed.
std::optional<int> windowScalingFactorFromXSettings(const void* data, size_t size);

// Ubuntu's setting from `dconf read` output such as {'eDP-1': 16} (eighths of a scale). The
// framework picks the entry of the monitor by its output name; without that name here, the
// setting counts only when every monitor listed has the same scale.
std::optional<double> ubuntuScaleFromDconf(const juce::String& output);

// GNOME's setting from `gsettings get` output such as "uint32 2".
std::optional<double> gnomeScaleFromGsettings(const juce::String& output);
} // namespace tarvell::desktop_scale
