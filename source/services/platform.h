#pragma once

// What the product expects of the operating system, behind one small seam: the user's
// display language, typefaces by their macOS names, the default browser, the desktop's
// display scale, and the environment they are read from. On macOS
// the framework answers directly; on Linux these are derived here. Tests drive the seam.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvell::platform
{
// The first preferred language as a tag such as "ja-JP" or "en-US"; read afresh on every
// call. On Linux it comes from LC_ALL, then LC_MESSAGES, then LANG ("ja_JP.UTF-8" -> "ja-JP").
juce::String displayLanguage();

// The tag a POSIX locale name stands for; empty for "C", "POSIX" or nothing.
juce::String languageTagFromLocale(const juce::String& localeName);

// The name of an installed typeface to use for a requested one. Names that are not
// installed (the macOS CJK faces on Linux), and the empty name, map to an installed face
// that has CJK glyphs.
juce::String installedTypefaceFor(const juce::String& requestedName);

// Makes sure the process-wide default look-and-feel resolves typeface names through
// installedTypefaceFor. A no-op where the system knows the names itself.
void installTypefaceResolver();

// Opens the address in the user's browser.
void openInBrowser(const juce::URL& url);

// The scale the desktop asks of windows shown on the monitor under `screenArea`: on Linux GTK's
// scale from the environment (GDK_SCALE, GDK_DPI_SCALE), which a GTK host's process has, else the
// desktop's settings or the monitor's DPI, in the framework's order (see desktop_scale.h); 1 without
// an X display and GDK_SCALE, and elsewhere, where the system scales windows itself.
float desktopScale(juce::Rectangle<int> screenArea);

// Calls `changed` on the message thread each time the desktop announces a change of its display
// scale: on Linux the XSETTINGS owner's property, which the framework's X connection watches
// anyway, so nothing is asked of the X server in between. Never called where the system scales
// windows itself.
class DesktopScaleWatch
{
public:
    explicit DesktopScaleWatch(std::function<void()> changed);
    ~DesktopScaleWatch();

    DesktopScaleWatch(const DesktopScaleWatch&) = delete;
    DesktopScaleWatch& operator=(const DesktopScaleWatch&) = delete;

private:
    friend void announceDesktopScaleChange();
    std::function<void()> onChange;
};

// Calls every watch, as the desktop's announcement does (on the message thread).
void announceDesktopScaleChange();

// Test seams. An empty function restores the real behaviour.
void setDisplayLanguageOverride(std::function<juce::String()> provider);
void setBrowserLauncherOverride(std::function<void(const juce::URL&)> launcher);
void setDesktopScaleOverride(std::function<float()> provider);
// The process's environment as the layer reads it (display language, GTK's scale): the variable's
// value, empty for an unset one.
void setEnvironmentOverride(std::function<juce::String(const char* name)> provider);
} // namespace tarvell::platform
