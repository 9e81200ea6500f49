// The panel's lettering, set from Debian's font files so that no glyph depends on what fontconfig
// picks. Only the generator sets type; the plug-in draws the outlines set here.
#pragma once

#include "artwork/lettering.h"

#include <optional>

namespace art
{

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

// Every text of the panel in its place. Empty, with `problem` naming the text, when one outgrows
// the rectangle the layout gives it: the layout is fixed by the editor, so that is an artwork bug.
std::optional<Lettering> typeset(const Typefaces& typefaces, juce::String& problem);

} // namespace art
