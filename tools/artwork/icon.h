// The application icon: a few flat shapes in a 256-unit square, drawn as PNG at any size by
// juce::Graphics and written as SVG from the same list, so the raster and scalable icons agree.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace art::icon
{

inline constexpr int designSize = 256;

// The icon at `size` x `size` pixels, ARGB, transparent around the rounded tile.
juce::Image render(int size);

// The same icon as an SVG document.
juce::String svg();

} // namespace art::icon
