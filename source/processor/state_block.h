#pragma once

#include <juce_core/juce_core.h>

class TarvellAudioProcessor;

namespace tarvell
{
// The saved-state block: "VC2!" magic, text length, one-line XML, zero terminator.
void writeStateBlock(TarvellAudioProcessor& processor, juce::MemoryBlock& destination);
void readStateBlock(TarvellAudioProcessor& processor, const void* data, int sizeInBytes);
} // namespace tarvell
