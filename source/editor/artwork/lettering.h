// The panel's lettering as outlines, already set in place. The artwork generator sets it from
// font files; the plug-in reads the outlines it was built with, so it draws the same letters at
// any scale without depending on the fonts installed where it runs.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace art
{

struct Lettering
{
    juce::Path logo;          // the product's name
    juce::Path tagline;       // under the logo
    juce::Path powerCaption;  // over the power button
    juce::Path beatCaption;   // over the Beat Detect button
    juce::Path amountCaption; // over the knob
    juce::Path weak;          // the scale's lower end
    juce::Path strong;        // the scale's upper end
    juce::Path wordSize;      // on the badge's tab
    juce::Path doubleWord;    // on the badge
    juce::Path precisionWord; // on the badge
    juce::Path maker;         // at the bottom

    // A fixed layout: the paths in the order above, each as juce::Path writes itself.
    juce::MemoryBlock toData() const;
    // Empty when the data is not a complete lettering.
    static std::optional<Lettering> fromData(const void* data, size_t size);
};

} // namespace art
