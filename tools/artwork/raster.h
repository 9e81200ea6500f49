// Pixel-level helpers the vector drawing of juce::Graphics lacks: soft shadows and glows
// (a blurred coverage mask) and the brushed-metal surface texture.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace art
{

// Fills `shape`, blurred by a Gaussian of `radius` pixels and moved by `offset`, with `colour`.
// Used for drop shadows, inner shadows (with a clip) and LED glows.
void drawSoftShape(juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float radius,
                   juce::Point<float> offset = {});

// Horizontally brushed anodised aluminium, `width` x `height`, the same pixels for the same seed.
juce::Image makeBrushedSurface(int width, int height, juce::uint32 seed);

// A filled disc of spun (lathe-turned) metal, centred in a square image of side 2 * radius + 2,
// lit from the upper left; antialiased edge, transparent outside.
juce::Image makeSpunMetalDisc(float radius, juce::uint32 seed);

} // namespace art
