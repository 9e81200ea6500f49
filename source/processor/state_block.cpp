#include "state_block.h"

#include "PluginProcessor.h"

namespace tarvell
{
// Placeholder until the state format lands.
void writeStateBlock(TarvellAudioProcessor&, juce::MemoryBlock& destination)
{
    destination.reset();
}

void readStateBlock(TarvellAudioProcessor&, const void*, int) {}
} // namespace tarvell
