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
    // What GTK reads from its environment, and a GTK host passes to a plug-in in its process no
    // other way: GDK_SCALE stands in for the desktop's window scale, GDK_DPI_SCALE scales text
    // on top of it (the panel's text and pictures scale together). Braced: the tables written
    // before them need not name them.
    std::optional<int> gdkScale{};
    std::optional<double> gdkDpiScale{};
};

// GTK's window scale first (GDK_SCALE), else the framework's order: the XSETTINGS window scaling
// factor; else Ubuntu's per-monitor setting; else GNOME's (where 0, "automatic", counts as 1); else
// the monitor's DPI over 96, rounded. That scale counts as 1 when it is 0.1 or less; then times
// GTK's text scale (GDK_DPI_SCALE) when there is one.
double choose(const Sources& sources);

// GDK_SCALE as GTK reads it: set at all, it fixes the window scale, at the whole number it starts
// with, and at 1 when that is below 1 (or there is none). At most 8 here: a larger panel is no use
// on any screen. Empty (unset): nothing.
std::optional<int> gdkScaleFromEnvironment(const juce::String& value);

// GDK_DPI_SCALE as GTK reads it (the number it starts with); nothing when unset, or when that is
// 0, as GTK ignores it then, or below 0.
std::optional<double> gdkDpiScaleFromEnvironment(const juce::String& value);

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
