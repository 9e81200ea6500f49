#pragma once

// The framework's parameter objects for the rows of the parameter table: a switch row is a
// juce::AudioParameterBool, a continuous row a juce::AudioParameterFloat.

#include <juce_audio_processors/juce_audio_processors.h>

#include "parameters.h"

#include <memory>

namespace tarvell
{
// The object for a row, with the framework's default attributes and texts.
std::unique_ptr<juce::RangedAudioParameter> createParameter(const ParameterDescription& description);

// The processor's objects, one per row in the table's order, as their classes.
using RegisteredParameters = juce::Array<juce::AudioProcessorParameter*>;
juce::AudioParameterBool& switchAt(const RegisteredParameters& parameters, int row);
juce::AudioParameterFloat& continuousAt(const RegisteredParameters& parameters, int row);
} // namespace tarvell
