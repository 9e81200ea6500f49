#pragma once

// The one way into the patched VST3 wrapper (juce_VST3_Wrapper-automation-frames.patch): a
// processor that reads a parameter frame by frame implements FrameAutomationHook, and the wrapper
// hands it the straight line the host meant over each piece of a block. It names no plug-in type,
// so the wrapper stays the framework's code.

namespace juce
{
// The line through (fromFrame, fromValue) and (toFrame, toValue) of normalised values; frames
// count from the first frame of the piece being processed (fromFrame may lie before it, toFrame
// after it).
struct AutomationRamp
{
    long long fromFrame = 0;
    double fromValue = 0.0;
    long long toFrame = 1;
    double toValue = 0.0;

    // The value at `frame` of the piece: what a host sending each frame as a block of its own sends.
    double valueAt(int frame) const noexcept
    {
        return fromValue + (toValue - fromValue) * static_cast<double>(frame - fromFrame) /
                               static_cast<double>(toFrame - fromFrame);
    }
};

// Called by the wrapper on the audio thread around each processBlock: setRamp before it for every
// parameter that has a line over the piece, clearRamps after it. A parameter without a line holds
// its value.
class FrameAutomationHook
{
public:
    virtual ~FrameAutomationHook() = default;

    virtual bool followsFrameByFrame(int parameterIndex) const noexcept = 0;
    virtual void setRamp(int parameterIndex, const AutomationRamp& ramp) noexcept = 0;
    virtual void clearRamps() noexcept = 0;
};
} // namespace juce
