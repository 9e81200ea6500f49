#pragma once

// The four compiled panel pictures, each decoded through the framework's image cache with its
// exact byte count: decoded once, shared by every editor, dropped by the cache when unused.

#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

namespace tarvell::pictures
{
inline juce::Image knobStrip() // 65 frames of the AMOUNT knob, one above the other
{
    return juce::ImageCache::getFromMemory(BinaryData::temp1, BinaryData::temp1Size);
}
inline juce::Image background()
{
    return juce::ImageCache::getFromMemory(BinaryData::temp2, BinaryData::temp2Size);
}
inline juce::Image beatLit()
{
    return juce::ImageCache::getFromMemory(BinaryData::temp3, BinaryData::temp3Size);
}
inline juce::Image powerLit()
{
    return juce::ImageCache::getFromMemory(BinaryData::temp4, BinaryData::temp4Size);
}
} // namespace tarvell::pictures
