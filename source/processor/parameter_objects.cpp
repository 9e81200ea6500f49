#include "parameter_objects.h"

#include <cmath>

namespace tarvell
{
std::unique_ptr<juce::RangedAudioParameter> createParameter(const ParameterDescription& d)
{
    const juce::ParameterID id{d.id, 0};
    if (d.kind == ParameterKind::onOff)
        return std::make_unique<juce::AudioParameterBool>(id, d.name, d.defaultValue >= 0.5);

    const auto minimum = static_cast<float>(d.minimum);
    const auto maximum = static_cast<float>(d.maximum);
    // Built on the text grid first: that fixes the decimals of the framework's text. The value
    // grid replaces it afterwards, so values snap finer than they display.
    // A host hands in text to convert (VST3 getParamValueByString): the framework reads "nan" as
    // not a number, which would go back to the host as the value. It reads as 0, as any other
    // text that is no number does; infinities clamp to the range's ends.
    auto parameter = std::make_unique<juce::AudioParameterFloat>(
        id, d.name,
        juce::NormalisableRange<float>(minimum, maximum, static_cast<float>(d.textStep), 1.0f, false),
        static_cast<float>(d.defaultValue),
        juce::AudioParameterFloatAttributes().withValueFromStringFunction(
            [](const juce::String& text)
            {
                const float value = text.getFloatValue();
                return std::isnan(value) ? 0.0f : value;
            }));
    parameter->range =
        juce::NormalisableRange<float>(minimum, maximum, static_cast<float>(d.step), 1.0f, false);
    return parameter;
}

juce::AudioParameterBool& switchAt(const RegisteredParameters& parameters, int row)
{
    jassert(parameterTable[row].kind == ParameterKind::onOff);
    jassert(dynamic_cast<juce::AudioParameterBool*>(parameters[row]) != nullptr);
    return *static_cast<juce::AudioParameterBool*>(parameters[row]);
}

juce::AudioParameterFloat& continuousAt(const RegisteredParameters& parameters, int row)
{
    jassert(parameterTable[row].kind == ParameterKind::continuous);
    jassert(dynamic_cast<juce::AudioParameterFloat*>(parameters[row]) != nullptr);
    return *static_cast<juce::AudioParameterFloat*>(parameters[row]);
}
} // namespace tarvell
