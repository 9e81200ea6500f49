#pragma once

// The panel's geometry as the tests see it at a display scale, written out here rather than taken
// from the code under test.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace tarvell::test
{
// The readout window, where the framework prints the percentage over the artwork.
inline const juce::Rectangle<int> kReadout{142, 365, 76, 28};

// The smallest pixel rectangle covering a logical one at `scale` (a hair of rounding forgiven).
inline juce::Rectangle<int> covering(juce::Rectangle<int> r, float scale)
{
    const auto f = r.toFloat() * scale;
    const int left = (int)std::floor(f.getX() + 1e-3f), top = (int)std::floor(f.getY() + 1e-3f);
    return {left, top, (int)std::ceil(f.getRight() - 1e-3f) - left,
            (int)std::ceil(f.getBottom() - 1e-3f) - top};
}
} // namespace tarvell::test
