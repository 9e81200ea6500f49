#pragma once

// Host automation frame by frame. A VST3 host describes a parameter's course within a block as
// points (frame, normalised value) joined by straight lines, starting from the value in force
// when the block starts. The VST3 wrapper cuts the block at every point and at the end of its
// scratch buffers, sets switches at their points, and hands a processor that reads a parameter
// frame by frame the straight line that covers the piece it is about to process.

namespace tarvell
{
// The line through (fromFrame, fromValue) and (toFrame, toValue); frames count from the first
// frame of the piece being processed (fromFrame may lie before it, toFrame after it).
struct ParameterRamp
{
    long long fromFrame = 0;
    double fromValue = 0.0;
    long long toFrame = 1;
    double toValue = 0.0;

    // The normalised value at `frame` of the piece. The host meant this line: a host that sends
    // each frame as a block of its own sends exactly these values.
    double valueAt(int frame) const noexcept
    {
        return fromValue + (toValue - fromValue) * static_cast<double>(frame - fromFrame) /
                               static_cast<double>(toFrame - fromFrame);
    }
};

// Implemented by a processor that reads parameters frame by frame. The wrapper calls these on
// the audio thread, around each processBlock: setRamp before it for every parameter that has
// a line over the piece, clearRamps after it. A parameter without a line holds its value.
class FrameAutomationTarget
{
public:
    virtual ~FrameAutomationTarget() = default;

    virtual bool followsFrameByFrame(int parameterIndex) const noexcept = 0;
    virtual void setRamp(int parameterIndex, const ParameterRamp& ramp) noexcept = 0;
    virtual void clearRamps() noexcept = 0;
};
} // namespace tarvell
