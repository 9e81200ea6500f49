// Where the panel's features sit, in editor (logical) coordinates. The editor places its controls
// on the layout rectangles; the drawing and the lettering share the rest.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace art
{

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

namespace geometry
{
inline constexpr float pi = juce::MathConstants<float>::pi;

inline const juce::Point<float> knobCentre{180.0f, 268.0f};
inline constexpr float skirtRadius = 74.0f;
inline constexpr float capRadius = 56.0f;
inline constexpr float sweep = 0.75f * pi; // from the top to either end of the scale

// Angles as juce::Path uses them: clockwise from twelve o'clock.
inline juce::Point<float> polar(juce::Point<float> centre, float radius, float angle)
{
    return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}

inline float knobAngle(int frame)
{
    return -sweep + 2.0f * sweep * (float)frame / (float)(layout::knobFrames - 1);
}

// The caption printed across the top of a push button's rectangle.
inline juce::Rectangle<float> captionArea(juce::Rectangle<int> button)
{
    const auto box = button.toFloat();
    return {box.getX(), box.getY() + 1.0f, box.getWidth(), 14.0f};
}

// The end labels of the knob's scale, just outside its ends.
inline constexpr float endLabelRadius = 106.0f;

// The "64-bit double precision" badge, level with the Beat Detect button's cap: a solid tab with
// the word size, the rest of the lettering on the plate to its right.
inline const juce::Rectangle<float> badge{198.0f, 469.0f, 136.0f, 38.0f};
inline juce::Rectangle<float> badgeTab()
{
    return badge.withWidth(62.0f);
}
inline juce::Rectangle<float> badgeText()
{
    return badge.withLeft(badgeTab().getRight() + 8.0f).withTrimmedRight(4.0f);
}
} // namespace geometry

} // namespace art
