// Pixel comparisons for the look-and-feel tests.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace lnf_test
{

// Number of pixels whose colours differ (all of them when the sizes differ).
inline int countDifferentPixels(const juce::Image& a, juce::Rectangle<int> areaOfA, const juce::Image& b,
                                juce::Rectangle<int> areaOfB)
{
    // Areas of different sizes cannot be compared pixel by pixel, so every pixel of the larger
    // area counts as different; 10 x 10 against 10 x 12 gives 120.
    if (areaOfA.getWidth() != areaOfB.getWidth() || areaOfA.getHeight() != areaOfB.getHeight())
        return juce::jmax(areaOfA.getWidth() * areaOfA.getHeight(), areaOfB.getWidth() * areaOfB.getHeight());
    // Pixels are read through bitmap data and compared as full ARGB, so a change in alpha alone
    // counts as a difference.
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    int different = 0;
    for (int y = 0; y < areaOfA.getHeight(); ++y)
        for (int x = 0; x < areaOfA.getWidth(); ++x)
            if (da.getPixelColour(areaOfA.getX() + x, areaOfA.getY() + y).getARGB() !=
                db.getPixelColour(areaOfB.getX() + x, areaOfB.getY() + y).getARGB())
                ++different;
    return different;
}

inline int countDifferentPixels(const juce::Image& a, const juce::Image& b)
{
    // Compares two whole images; if their sizes differ, every pixel of the larger one counts.
    return countDifferentPixels(a, a.getBounds(), b, b.getBounds());
}

inline juce::Image blankImage(int width, int height)
{
    // Cleared to zero, so it starts fully transparent.
    return juce::Image(juce::Image::ARGB, width, height, true);
}

} // namespace lnf_test
