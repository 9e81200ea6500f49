/*
 * Connects the processor's parameter objects to the saved-state block format. Writing copies every
 * row into Values and puts the block's bytes into the MemoryBlock. Reading parses the block once,
 * then sets each row that the reading changes and tells that parameter's listeners.
 */
#include "state_block.h"

#include "parameters.h"
#include "saved_state.h"

namespace tarvell
{
namespace
{
// The host-notifying change, without a gesture around it.
void setAndNotify(juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    // The second call sends the same normalised value to the parameter's listeners.
    parameter.setValue(normalisedValue);
    parameter.sendValueChangedMessageToListeners(normalisedValue);
}

} // namespace

//==============================================================================
void writeStateBlock(const StateParameters& parameters, juce::MemoryBlock& destination)
{
    // A switch row is stored as 0.0 or 1.0, and a continuous row as its stored value widened to
    // double.
    savedstate::Values values{};
    for (int row = 0; row < parameterCount; ++row)
        values.row[row] = parameterTable[row].kind == ParameterKind::onOff
                              ? (switchAt(parameters, row).get() ? 1.0 : 0.0)
                              : static_cast<double>(continuousAt(parameters, row).get());

    const auto block = savedstate::writeBlock(values);
    // replaceAll swaps the destination's whole contents for the new block, so nothing it held
    // before remains.
    destination.replaceAll(block.data(), block.size());
}

void readStateBlock(const StateParameters& parameters, const void* data, int sizeInBytes)
{
    // An empty or negative size leaves every parameter as it is. So does a block that readBlock
    // rejects as a whole.
    if (sizeInBytes <= 0)
        return;
    const auto reading = savedstate::readBlock(data, static_cast<std::size_t>(sizeInBytes));
    if (!reading)
        return;

    // Row by row, each on its own: a missing or unreadable attribute leaves only its parameter.
    for (int row = 0; row < parameterCount; ++row)
    {
        // The current value lets restoredNormalised skip a row that already holds the value it
        // reads.
        const float current = parameterTable[row].kind == ParameterKind::onOff
                                  ? (switchAt(parameters, row).get() ? 1.0f : 0.0f)
                                  : continuousAt(parameters, row).get();
        if (const auto normalised = savedstate::restoredNormalised(row, *reading, current))
            setAndNotify(*parameters[row], *normalised);
    }
}
} // namespace tarvell
