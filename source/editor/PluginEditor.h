#pragma once

#include "../processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Placeholder window until the skinned editor lands.
class TarvellAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarvellAudioProcessorEditor(TarvellAudioProcessor& p) : AudioProcessorEditor(p), audioProcessor(p)
    {
        setSize(360, 580);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }

private:
    TarvellAudioProcessor& audioProcessor;
};
