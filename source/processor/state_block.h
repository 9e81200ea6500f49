#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "parameter_objects.h"

#include <memory>

namespace tarvell
{
// What the saved state holds: every row of the parameter table, in its order, as an attribute
// named by the row's ID, from the objects the processor registered for the rows.
using StateParameters = RegisteredParameters;

// The saved-state block: "VC2!" magic, text length, one-line XML, zero terminator.
void writeStateBlock(const StateParameters& parameters, juce::MemoryBlock& destination);
void readStateBlock(const StateParameters& parameters, const void* data, int sizeInBytes);

// The element a block holds, or null when the block is not usable as a whole (too short,
// wrong magic, bad length, unparsable text or a text the parser must not be given).
// The tag is not checked here.
std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes);
} // namespace tarvell
