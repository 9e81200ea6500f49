#pragma once

// Two waveforms one above the other: the dry input and the plug-in's output, drawn to
// the same scale. Where the processed peaks reach past the dry ones, the excess is drawn
// in an accent colour, which is where the transient emphasis shows.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace tarvell::render
{
juce::Image drawWaveformComparison(const juce::AudioBuffer<float>& dry,
                                   const juce::AudioBuffer<float>& processed, double sampleRate,
                                   const juce::String& dryTitle, const juce::String& processedTitle,
                                   int width = 1600, int height = 720);
} // namespace tarvell::render
