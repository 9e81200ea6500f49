#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "float_compare.h"

namespace tarvell
{
// Assigns a plain value and tells the host, unless it already holds that value within
// float rounding (the framework's assignment here compares exactly).
inline void assignNotifyingHost(juce::AudioParameterFloat& parameter, float plainValue)
{
    if (!approximatelyEqual(plainValue, parameter.get()))
        parameter.setValueNotifyingHost(parameter.convertTo0to1(plainValue));
}

// Assigns a switch state and tells the host, unless it already reads that state.
inline void assignNotifyingHost(juce::AudioParameterBool& parameter, bool on)
{
    if (parameter.get() != on)
        parameter.setValueNotifyingHost(on ? 1.0f : 0.0f);
}
} // namespace tarvell
