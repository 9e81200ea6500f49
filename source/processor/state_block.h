#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class TarvellAudioProcessor;

namespace tarvell
{
// The saved-state block: "VC2!" magic, text length, one-line XML, zero terminator.
void writeStateBlock(TarvellAudioProcessor& processor, juce::MemoryBlock& destination);
void readStateBlock(TarvellAudioProcessor& processor, const void* data, int sizeInBytes);

// The element a block holds, or null when the block is not usable as a whole (too short,
// wrong magic, bad length, unparsable text or a text the parser must not be given).
// The tag is not checked here.
std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes);
} // namespace tarvell
