#pragma once

// The engine over a run of frames: what the block loop does with CDSP, frame by frame.
// Framework-free like the engine itself.

#include "dsp_engine.h"

#include <cmath>

namespace tarvell
{
// Processes frames [0, numFrames) in place, exactly as one DoProcess call per frame would:
// each input flushed below 1e-8 first, AMOUNT taken from amountAt(j) for frame j, and the
// memories and detector cleared after any frame that leaves them non-finite, so one bad
// sample cannot latch the output. With mono the right output is never written.
template <typename AmountAt>
void processFrames(CDSP& dsp, const SmoothingCoefficients& k, double* left, const double* rightIn,
                   double* rightOut, int numFrames, bool mono, AmountAt&& amountAt) noexcept
{
    for (int j = 0; j < numFrames; ++j)
    {
        double xL = left[j];
        double xR = rightIn[j];
        if (std::fabs(xL) < kFlushThreshold)
            xL = 0.0;
        if (std::fabs(xR) < kFlushThreshold)
            xR = 0.0;

        dsp.DoProcess(xL, xR, left + j, rightOut + j, k, amountAt(j), mono);

        if (!dsp.isStateFinite())
            dsp.clearState();
    }
}
} // namespace tarvell
