#include "parameter_objects.h"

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
    auto parameter = std::make_unique<juce::AudioParameterFloat>(
        id, d.name,
        juce::NormalisableRange<float>(minimum, maximum, static_cast<float>(d.textStep), 1.0f, false),
        static_cast<float>(d.defaultValue));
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
