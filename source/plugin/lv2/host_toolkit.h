#pragma once

// What the window needs to know of a GTK host's toolkit, which measures an embedded X window in its
// own logical pixels (its window scale times an X pixel), while the window is sized in X pixels.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvell::lv2
{
// GDK's window scale when the host has GDK in its process (jalv.gtk3, through suil), else 1 (Ardour,
// Qt and framework hosts do not scale windows).
int hostToolkitScale();

// Gives the window's fixed size in the host's units as its size hints, which suil reads; the
// framework writes them in X pixels, afresh whenever it sizes the window, so this follows every
// sizing. Nothing at a scale of 1.
void describeFixedSizeInHostUnits(juce::ComponentPeer& peer, int width, int height, int scale);
} // namespace tarvell::lv2
