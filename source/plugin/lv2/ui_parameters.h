#pragma once

// The window's own parameters: the parameter table's rows as the framework's parameter objects, in
// its order, held by a processor that processes nothing, for the editor to show and edit. The
// window reaches the plug-in only through its ports: the host's port values come in here, and the
// user's edits go out from here (to the processor's listeners, which write them to the ports).

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace tarvell::lv2
{
class UiParameters final : public juce::AudioProcessor
{
public:
    UiParameters();

    // The host's value of a parameter's control port, taken without telling any listener: nothing
    // goes back to the host. False, and nothing changed, for another port or a value that is not a
    // number; a value outside the port's range is taken as its nearer end.
    bool takePortValue(std::uint32_t port, float plainValue);

    // What a parameter's control port carries for a normalised value of its row: the plain value.
    float portValueOf(int row, float normalisedValue) const;

    const juce::String getName() const override;
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UiParameters)
};
} // namespace tarvell::lv2
