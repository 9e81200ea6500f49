#pragma once

// A short stereo drum loop synthesised from scratch (kick, snare, hats), so the demo
// needs no sample files. The same settings always give the same samples.

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvell::render
{
// Two bars of 4/4 at `bpm`, stereo, peak at `peak` (linear).
juce::AudioBuffer<float> synthesiseDrumLoop(double sampleRate, double bpm = 110.0, float peak = 0.7f);
} // namespace tarvell::render
