/*
 * Holds one framework parameter per table row, added in table order, so a row, its port's row and
 * the processor's parameter index are the same number. Values pass between a port's plain value
 * and a normalised value through each parameter's own range.
 */
#include "ui_parameters.h"

#include "lv2_ports.h"
#include "processor/parameter_objects.h"

#include <cmath>

namespace tarvell::lv2
{
UiParameters::UiParameters() : AudioProcessor(BusesProperties())
{
    for (const auto& description : parameterTable)
        addParameter(createParameter(description).release());
}

const juce::String UiParameters::getName() const
{
    return JucePlugin_Name;
}

bool UiParameters::takePortValue(std::uint32_t port, float plainValue)
{
    const int row = rowOfPort(port);
    if (row < 0 || std::isnan(plainValue))
        return false;
    auto* parameter = static_cast<juce::RangedAudioParameter*>(getParameters()[row]);
    // A switch reads on from 0.5 up (parameters.h); its range is 0 to 1.
    parameter->setValue(parameter->convertTo0to1(plainValue));
    return true;
}

float UiParameters::portValueOf(int row, float normalisedValue) const
{
    const auto* parameter = static_cast<const juce::RangedAudioParameter*>(getParameters()[row]);
    return parameter->convertFrom0to1(normalisedValue);
}
} // namespace tarvell::lv2
