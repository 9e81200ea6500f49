#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "dsp_engine.h"
#include "engine_builds.h"
#include "plugin/patches/hooks/juce_FrameAutomationHook.h"

class TarvellAudioProcessor : public juce::AudioProcessor, public juce::FrameAutomationHook
{
public:
    TarvellAudioProcessor();
    ~TarvellAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    // Defined by the plug-in (source/plugin/editor_factory.cpp), which links the editor.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // AMOUNT follows host automation frame by frame; the switches change between pieces.
    bool followsFrameByFrame(int parameterIndex) const noexcept override;
    void setRamp(int parameterIndex, const juce::AutomationRamp& ramp) noexcept override;
    void clearRamps() noexcept override;

    // The build of the engine's block path this processor runs, preferredEngineBuild() unless
    // set. Setting one that is not included or cannot run here fails and changes nothing.
    bool useEngineBuild(tarvell::EngineBuild build) noexcept;
    tarvell::EngineBuild engineBuild() const noexcept { return engineBuildInUse; }

    juce::AudioParameterBool* dbEnableParam = nullptr;
    juce::AudioParameterBool* dbBeatParam = nullptr;
    juce::AudioParameterFloat* dbMainParam = nullptr;
    std::unique_ptr<tarvell::CDSP> dsp;

private:
    // The double path's work on either sample type: bus view, filter design, and with the
    // power on the engine over the block in place.
    // firstFrame: where the buffer starts within the block processBlock was given.
    template <typename Sample>
    void processMain(juce::AudioBuffer<Sample>& buffer, bool powerOn, int firstFrame = 0);

    // What the engine's filters were last designed for, with the smoothing coefficients of
    // that rate; cleared with the engine.
    struct Design
    {
        bool valid = false;
        double sampleRate = 0.0;
        bool beatDetect = false;
        tarvell::SmoothingCoefficients smoothing;
    };
    Design design;

    // Single-precision blocks are widened into this buffer, sized in prepareToPlay so the
    // audio thread never allocates; longer host blocks go through it in chunks.
    juce::AudioBuffer<double> conversionBuffer;

    // The host's line for AMOUNT over the block being processed, while there is one.
    juce::AutomationRamp amountRamp;
    bool amountRampActive = false;

    tarvell::EngineBuild engineBuildInUse = tarvell::preferredEngineBuild();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarvellAudioProcessor)
};
