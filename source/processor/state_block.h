#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "parameter_objects.h"

namespace tarvell
{
// What the saved state holds: every row of the parameter table, in its order, as an attribute
// named by the row's ID, from the objects the processor registered for the rows.
using StateParameters = RegisteredParameters;

// The saved-state block (saved_state.h) from and into the processor's parameter objects.
void writeStateBlock(const StateParameters& parameters, juce::MemoryBlock& destination);
void readStateBlock(const StateParameters& parameters, const void* data, int sizeInBytes);
} // namespace tarvell
