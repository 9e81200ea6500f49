#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

// The processor's editor is made here, where the plug-in joins the two: the processor's own code
// knows nothing of the editor.
juce::AudioProcessorEditor* TarvellAudioProcessor::createEditor()
{
    return new TarvellAudioProcessorEditor(*this);
}
