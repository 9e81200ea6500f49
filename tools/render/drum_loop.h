#pragma once

// Drum audio synthesised from scratch (kick, snare, hats, toms), so the demo and the
// benchmarks need no sample files. The same settings always give the same samples.

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvell::render
{
// Two bars of 4/4 at `bpm`, stereo, peak at `peak` (linear).
juce::AudioBuffer<float> synthesiseDrumLoop(double sampleRate, double bpm = 110.0, float peak = 0.7f);

// A dense stereo drum mix `seconds` long at 150 bpm (kicks, snares with ghost notes, a hat
// on every sixteenth, tom fills), peak at `peak`: busy program material for measuring cost.
juce::AudioBuffer<float> synthesiseDrumMix(double sampleRate, double seconds, float peak = 0.9f);
} // namespace tarvell::render
