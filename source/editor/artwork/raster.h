// Pixel-level helpers the vector drawing of juce::Graphics lacks: soft shadows and glows
// (a blurred coverage mask), the brushed-metal surface texture and the knob's spun-metal cap.
// Each works in physical pixels, so that a panel drawn at any scale gets them at full resolution.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace art
{

// Draws an image whose pixels are physical pixels, its top-left corner at `topLeft` (physical
// pixels from the panel's origin), one image pixel on one pixel of the target, when `g` draws the
// panel at `scale` (1: plain, any other: through a transform of that scale). With `fillAlpha` the
// image is a coverage mask painted with the current colour.
void drawPhysical(juce::Graphics& g, const juce::Image& image, juce::Point<int> topLeft, float scale,
                  bool fillAlpha = false);

// Fills `shape`, blurred by a Gaussian of `radius` pixels and moved by `offset` (both logical),
// with `colour`. Used for drop shadows, inner shadows (with a clip) and LED glows.
void drawSoftShape(juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float radius,
                   juce::Point<float> offset, float scale);

// Horizontally brushed anodised aluminium, `width` x `height` physical pixels, its streaks sized
// for `scale`; the same pixels for the same arguments.
juce::Image makeBrushedSurface(int width, int height, juce::uint32 seed, float scale);

// A filled disc of spun (lathe-turned) metal, lit from the upper left; antialiased edge, transparent
// outside. `centre` and `radius` are logical; the image is in physical pixels at `scale`, to be
// drawn with drawPhysical at `topLeft`.
struct Disc
{
    juce::Image image;
    juce::Point<int> topLeft;
};
Disc makeSpunMetalDisc(juce::Point<float> centre, float radius, juce::uint32 seed, float scale);

} // namespace art
