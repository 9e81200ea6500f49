// The editor's panel, drawn as vector artwork at any scale: every picture the plug-in embeds is
// cut from renders of this one panel at scale 1, and the editor cuts what it shows at other
// scales from renders at that scale, so the pieces always meet pixel for pixel.
#pragma once

#include "geometry.h"
#include "lettering.h"

namespace art
{

struct PanelState
{
    int knobFrame = layout::defaultKnobFrame;
    bool powerLit = false;
    bool beatLit = false;
};

// The physical pixels that a logical rectangle covers at `scale`: the smallest pixel rectangle
// that contains it (a hair of rounding error is forgiven, so exact edges stay exact).
juce::Rectangle<int> physicalArea(juce::Rectangle<int> logical, float scale);

// `scale`, or the nearest float above it whose inverse multiplies back to exactly 1: drawn through
// the inverse transform, a picture made at such a scale lands pixel for pixel on its target.
float invertibleScale(float scale);

class Panel
{
public:
    // Everything that does not depend on the state (the plate's texture, the knob's cap) is made
    // here, at the physical resolution of `scale`.
    explicit Panel(Lettering lettering, float scale = 1.0f);

    float scale() const { return drawingScale; }

    // Memory held by the state-independent pictures made at construction.
    size_t textureBytes() const;

    // The panel in the given state at the panel's scale, fully opaque, in the requested pixel
    // format: the whole of it, or only the physical pixels of `area`, the same pixels either way.
    juce::Image render(const PanelState& state, juce::Image::PixelFormat format) const;
    juce::Image render(const PanelState& state, juce::Image::PixelFormat format,
                       juce::Rectangle<int> area) const;

private:
    void draw(juce::Graphics&, const PanelState&) const;
    void drawFrame(juce::Graphics&) const;
    void drawLogo(juce::Graphics&) const;
    void drawPushButton(juce::Graphics&, juce::Rectangle<int> area, const juce::Path& caption, bool lit,
                        juce::Colour ledColour, bool powerSymbol) const;
    void drawKnobSection(juce::Graphics&, int frame) const;
    void drawKnob(juce::Graphics&, float angle) const;
    void drawBadge(juce::Graphics&) const;
    void drawFooter(juce::Graphics&) const;

    Lettering letters;
    float drawingScale;
    juce::Image surface;
    juce::Image knobCap;
    juce::Point<int> knobCapAt;
};

} // namespace art
