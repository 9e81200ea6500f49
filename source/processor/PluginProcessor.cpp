#include "PluginProcessor.h"

#include "filter_design.h"
#include "parameter_objects.h"
#include "state_block.h"

#include <algorithm>

namespace
{
// A switch reads on when its stored value is 0.5 or more.
bool switchIsOn(const juce::AudioParameterBool& p)
{
    return p.get();
}

// AMOUNT for each frame: the parameter's value, or the value the host's line gives that frame,
// stored exactly as the parameter would store it had the host sent it on its own. Along a line
// the values are worked out a window of frames at a time, apart from the engine's chain of
// dependent arithmetic, so that the conversions overlap.
class AmountSource
{
public:
    AmountSource(const juce::AudioParameterFloat& p, const juce::AutomationRamp* r, int first) noexcept
        : parameter(p), ramp(r), firstFrame(first)
    {
    }

    double at(int frame) noexcept
    {
        if (ramp == nullptr)
            return static_cast<double>(parameter.get());
        if (!windowFilled || static_cast<unsigned>(frame - windowStart) >= static_cast<unsigned>(kWindow))
            fillWindow(frame);
        return window[frame - windowStart];
    }

private:
    static constexpr int kWindow = 64;

    void fillWindow(int start) noexcept
    {
        windowFilled = true;
        windowStart = start;
        const double held = static_cast<double>(parameter.get());
        float lastNormalised = std::nanf("");
        double lastValue = held;
        for (int i = 0; i < kWindow; ++i)
        {
            const auto normalised = static_cast<float>(ramp->valueAt(firstFrame + start + i));
            if (!(normalised == lastNormalised))
            {
                lastNormalised = normalised;
                lastValue = std::isfinite(normalised)
                                ? static_cast<double>(parameter.convertFrom0to1(normalised))
                                : held;
            }
            window[i] = lastValue;
        }
    }

    const juce::AudioParameterFloat& parameter;
    const juce::AutomationRamp* ramp; // null: the parameter's value holds
    int firstFrame;
    bool windowFilled = false;
    int windowStart = 0;
    double window[kWindow];
};
} // namespace

TarvellAudioProcessor::TarvellAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      dsp(std::make_unique<tarvell::CDSP>())
{
    // One parameter per row of the table, in its order: the host's indices.
    for (const auto& description : tarvell::parameterTable)
        addParameter(tarvell::createParameter(description).release());

    const auto& registered = getParameters();
    dbEnableParam = &tarvell::switchAt(registered, tarvell::row::power);
    dbBeatParam = &tarvell::switchAt(registered, tarvell::row::beatDetect);
    dbMainParam = &tarvell::continuousAt(registered, tarvell::row::amount);
}

TarvellAudioProcessor::~TarvellAudioProcessor() = default;

const juce::String TarvellAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void TarvellAudioProcessor::prepareToPlay(double, int maximumExpectedSamplesPerBlock)
{
    dsp->reset();
    design.valid = false;

    const int channels = std::max({2, getTotalNumInputChannels(), getTotalNumOutputChannels()});
    const int frames = std::max(1, maximumExpectedSamplesPerBlock);
    conversionBuffer.setSize(channels, frames, false, true, false);
}

void TarvellAudioProcessor::releaseResources() {}

void TarvellAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Power off: the samples are not even converted, so every float comes back as it was,
    // subnormal or signalling NaN alike ("denormals are zero" or a round trip through double
    // would change those). The filters are still designed.
    if (!switchIsOn(*dbEnableParam))
    {
        processMain(buffer, false);
        return;
    }

    // The engine's arithmetic and the conversions around it run with denormals flushed.
    juce::ScopedNoDenormals noDenormals;

    const int capacity = conversionBuffer.getNumSamples();
    const int numChannels = std::min(buffer.getNumChannels(), conversionBuffer.getNumChannels());
    const int numFrames = buffer.getNumSamples();
    if (capacity == 0)
        return; // not prepared: pass the block through rather than allocate here

    // The usual block: power on and exactly the layout's channels, all of which the engine
    // writes. The engine then reads and writes the host's floats itself, each sample
    // converted as the copies below convert it, under the same denormal mode.
    const int totalIn = getTotalNumInputChannels();
    if (buffer.getNumChannels() == totalIn && totalIn == getTotalNumOutputChannels() &&
        !buffer.hasBeenCleared())
    {
        processMain(buffer, true);
        return;
    }

    // do/while so that a zero-length block still runs the double path (it redesigns).
    int start = 0;
    do
    {
        const int length = std::min(capacity, numFrames - start);
        juce::AudioBuffer<double> chunk(conversionBuffer.getArrayOfWritePointers(), numChannels, length);

        if (buffer.hasBeenCleared())
            chunk.clear();
        else
            for (int ch = 0; ch < numChannels && length > 0; ++ch)
            {
                const float* in = buffer.getReadPointer(ch, start);
                double* out = chunk.getWritePointer(ch);
                for (int i = 0; i < length; ++i)
                    out[i] = static_cast<double>(in[i]);
            }

        processMain(chunk, true, start);

        for (int ch = 0; ch < numChannels && length > 0; ++ch)
        {
            const double* in = chunk.getReadPointer(ch);
            float* out = buffer.getWritePointer(ch, start);
            for (int i = 0; i < length; ++i)
                out[i] = static_cast<float>(in[i]);
        }
        start += length;
    } while (start < numFrames);
}

// Hosts never call this one directly (the processor does not offer double precision): every
// host block arrives through the float path above.
void TarvellAudioProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const bool powerOn = switchIsOn(*dbEnableParam);
    if (!powerOn)
    {
        processMain(buffer, false); // nothing in the samples is touched
        return;
    }
    juce::ScopedNoDenormals noDenormals;
    processMain(buffer, true);
}

template <typename Sample>
void TarvellAudioProcessor::processMain(juce::AudioBuffer<Sample>& buffer, bool powerOn, int firstFrame)
{
    const int numFrames = buffer.getNumSamples();
    const int totalIn = getTotalNumInputChannels();
    const int totalOut = getTotalNumOutputChannels();

    auto view = getBusBuffer(buffer, true, 0);

    for (int i = totalIn; i < std::min(totalOut, buffer.getNumChannels()); ++i)
        buffer.clear(i, 0, numFrames);

    const double sampleRate = getSampleRate();
    const bool beatDetect = switchIsOn(*dbBeatParam);
    if (!(sampleRate > 0.0 && std::isfinite(sampleRate)))
        return; // no rate yet: nothing meaningful to design, leave the audio as it is

    // The design depends only on the rate and Beat Detect: while neither changes, the
    // coefficients from the last block are the ones a new design would write.
    if (!(design.valid && design.sampleRate == sampleRate && design.beatDetect == beatDetect))
    {
        tarvell::designFilters(*dsp, sampleRate, beatDetect);
        design = {true, sampleRate, beatDetect, tarvell::SmoothingCoefficients::forSampleRate(sampleRate)};
    }

    if (!powerOn)
        return;

    const int viewChannels = view.getNumChannels();
    if (viewChannels == 0 || numFrames == 0)
        return;

    Sample* left = view.getWritePointer(0);
    const Sample* rightIn = (totalIn > 1 && viewChannels > 1) ? view.getReadPointer(1) : left;
    Sample* rightOut = (totalOut >= 2 && viewChannels > 1) ? view.getWritePointer(1) : left;
    const bool mono = totalIn < 2;

    AmountSource amount{*dbMainParam, amountRampActive ? &amountRamp : nullptr, firstFrame};
    tarvell::processFramesIn(engineBuildInUse, *dsp, design.smoothing, left, rightIn, rightOut, numFrames,
                             mono, amount);
}

double TarvellAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool TarvellAudioProcessor::acceptsMidi() const
{
    return false;
}

bool TarvellAudioProcessor::producesMidi() const
{
    return false;
}

bool TarvellAudioProcessor::isMidiEffect() const
{
    return false;
}

bool TarvellAudioProcessor::hasEditor() const
{
    return true;
}

int TarvellAudioProcessor::getNumPrograms()
{
    return 1;
}

int TarvellAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TarvellAudioProcessor::setCurrentProgram(int) {}

const juce::String TarvellAudioProcessor::getProgramName(int)
{
    return {};
}

void TarvellAudioProcessor::changeProgramName(int, const juce::String&) {}

void TarvellAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    tarvell::writeStateBlock(getParameters(), destData);
}

void TarvellAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    tarvell::readStateBlock(getParameters(), data, sizeInBytes);
}

bool TarvellAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

bool TarvellAudioProcessor::followsFrameByFrame(int parameterIndex) const noexcept
{
    return parameterIndex == dbMainParam->getParameterIndex();
}

void TarvellAudioProcessor::setRamp(int parameterIndex, const juce::AutomationRamp& ramp) noexcept
{
    if (parameterIndex != dbMainParam->getParameterIndex())
        return;
    amountRamp = ramp;
    amountRampActive = true;
}

void TarvellAudioProcessor::clearRamps() noexcept
{
    amountRampActive = false;
}

bool TarvellAudioProcessor::useEngineBuild(tarvell::EngineBuild build) noexcept
{
    if (!tarvell::engineBuildRunsHere(build))
        return false;
    engineBuildInUse = build;
    return true;
}

// The framework's processor factory: one new processor per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarvellAudioProcessor();
}
