#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tarvell
{
// What the saved state holds: the three parameters.
struct StateParameters
{
    juce::AudioParameterBool& power;
    juce::AudioParameterBool& beatDetect;
    juce::AudioParameterFloat& amount;
};

// The saved-state block: "VC2!" magic, text length, one-line XML, zero terminator.
void writeStateBlock(const StateParameters& parameters, juce::MemoryBlock& destination);
void readStateBlock(const StateParameters& parameters, const void* data, int sizeInBytes);

// The element a block holds, or null when the block is not usable as a whole (too short,
// wrong magic, bad length, unparsable text or a text the parser must not be given).
// The tag is not checked here.
std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes);
} // namespace tarvell
