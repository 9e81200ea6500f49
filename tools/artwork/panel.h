// The editor's panel, drawn as vector artwork: every picture the plug-in embeds is cut from
// renders of this one panel, so the pieces meet pixel for pixel.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace art
{

// Editor coordinates of the panel's features; the editor places its controls on these.
namespace layout
{
inline const juce::Rectangle<int> panel{0, 0, 360, 580};
inline const juce::Rectangle<int> power{51, 61, 51, 76};
inline const juce::Rectangle<int> logo{113, 53, 204, 53};
inline const juce::Rectangle<int> knob{48, 140, 264, 264};
inline const juce::Rectangle<int> beat{50, 437, 51, 73};
inline const juce::Rectangle<int> notice{330, 6, 24, 24};
inline constexpr int knobFrames = 65;
// The frame the background shows: the parameter's default 0.7 truncates to frame 44.
inline constexpr int defaultKnobFrame = 44;
} // namespace layout

struct PanelState
{
    int knobFrame = layout::defaultKnobFrame;
    bool powerLit = false;
    bool beatLit = false;
};

// Typefaces loaded from Debian's font files, so no glyph depends on what fontconfig picks.
struct Typefaces
{
    juce::Typeface::Ptr japanese; // fonts-ipafont-gothic
    juce::Typeface::Ptr logo;     // fonts-urw-base35, geometric sans
    juce::Typeface::Ptr label;    // fonts-urw-base35, grotesque bold
    juce::Typeface::Ptr narrow;   // fonts-urw-base35, grotesque narrow bold
    juce::Typeface::Ptr small;    // fonts-urw-base35, grotesque regular

    // Empty, with `error` naming the missing file, when a font package is not installed.
    static std::optional<Typefaces> load(juce::String& error);
};

class Panel
{
public:
    explicit Panel(Typefaces typefaces);

    // The whole 360 x 580 panel in the given state, fully opaque, in the requested pixel format.
    juce::Image render(const PanelState& state, juce::Image::PixelFormat format) const;

private:
    void drawFrame(juce::Graphics&) const;
    void drawLogo(juce::Graphics&) const;
    void drawPushButton(juce::Graphics&, juce::Rectangle<int> area, const juce::String& caption,
                        const juce::Font& captionFont, bool lit, juce::Colour ledColour,
                        bool powerSymbol) const;
    void drawKnobSection(juce::Graphics&, int frame) const;
    void drawKnob(juce::Graphics&, float angle) const;
    void drawBadge(juce::Graphics&) const;
    void drawFooter(juce::Graphics&) const;

    Typefaces fonts;
    juce::Image surface;
    juce::Image knobCap;
};

} // namespace art
