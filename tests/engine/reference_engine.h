/*
 * Builds the reference in three layers. ReferenceCDSP runs one stereo frame through three band
 * filters, an envelope detector, a gain computer and mid/side gain stages. referenceFrames drives
 * it frame by frame, and ReferenceProcessor wraps that in the host-facing float and double block
 * calls. prepareToPlay must run first: until it does, the conversion buffer is empty and the float
 * path returns without touching the audio.
 */
#pragma once

// The reference the shipped engine is compared with bit for bit: the per-frame engine and the
// straightforward block path (one DoProcess call per frame, the processor's frame loop, the
// float path through a double buffer), whose output the faster shipped schedule must give
// exactly. Only for tests; nothing ships from here.
//
// Formulas and their evaluation order are copied, never shared, so a change to the shipped
// arithmetic shows up as a difference. The named constants are shared: a deliberate change
// to one (a better rounded value, say) changes the shipped engine and this reference alike.

#include "processor/dsp_engine.h"
#include "processor/filter_design.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace tarvell::reference
{
// Turns a time in milliseconds into a one-pole coefficient. The product is the time in samples:
// for example, 10 ms at 48000 Hz is 480 samples. The coefficient is exp of kLn001 divided by that
// count.
inline double referenceSmoothingCoefficient(double timeMs, double sampleRate)
{
    return std::exp(kLn001 / ((timeMs * sampleRate) * 0.001));
}

struct ReferenceSmoothing
{
    double envelopeFast, envelopeSlow, gainFast, gainSlow;

    static ReferenceSmoothing forSampleRate(double sampleRate)
    {
        return {referenceSmoothingCoefficient(kEnvelopeFastMs, sampleRate),
                referenceSmoothingCoefficient(kEnvelopeSlowMs, sampleRate),
                referenceSmoothingCoefficient(kGainFastMs, sampleRate),
                referenceSmoothingCoefficient(kGainSlowMs, sampleRate)};
    }
};

inline double referenceDecibels(double magnitude)
{
    return kDecibelsPerNeper * std::log(magnitude);
}

// Maps the sample level h and the envelope level f, both in dB, to a gain change in dB that is
// never positive. Below the knee nothing changes; above it the output rises only 1/1000 dB per dB;
// inside it a quadratic in u joins the two. For example, h 20 dB above f and past the knee gives
// kneeOut = f + 0.02 and a gain of -19.98 dB.
inline double referenceGainComputerDb(double h, double f)
{
    double kneeOut;
    if (h <= f - kKneeHalfWidthDb)
        kneeOut = h;
    else if (h > kKneeHalfWidthDb + f)
        kneeOut = (h - f) / 1000.0 + f;
    else
    {
        const double u = (h - f) + kKneeHalfWidthDb;
        kneeOut = ((-0.999 * u) * u) / kKneeWidthTimesTwoDb + h;
    }
    return (0.0 < kneeOut - h) ? 0.0 : kneeOut - h;
}

// The per-frame engine: same fields in the same order as the shipped record.
struct ReferenceCDSP
{
    double envelopeLeft;
    double smoothedGainDb;
    double envelopeRight;

    double a0[3];
    double a1[3];
    double a2[3];
    double b0[3];
    double b1[3];
    double b2[3];

    double x1[3][2];
    double x2[3][2];
    double y1[3][2];
    double y2[3][2];

    void clearState()
    {
        envelopeLeft = envelopeRight = smoothedGainDb = 0.0;
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 2; ++c)
                x1[b][c] = x2[b][c] = y1[b][c] = y2[b][c] = 0.0;
    }

    // Sums each band's last output and the detector state into one value: a NaN or an infinity in
    // any term makes the sum non-finite, so a single isfinite test covers them all.
    bool isStateFinite() const
    {
        const double bands = ((y1[0][0] + y1[0][1]) + (y1[1][0] + y1[1][1])) + (y1[2][0] + y1[2][1]);
        const double detector = (envelopeLeft + envelopeRight) + smoothedGainDb;
        return std::isfinite(bands + detector);
    }

    // Band-pass section with b1 = 0 and b2 = -b0, so the numerator vanishes at DC and at Nyquist.
    // w is the angular frequency divided by the sample rate, capped at kMaxOmega.
    void designBand(int band, double angular, double width, double sampleRate)
    {
        double w = angular / sampleRate;
        if (w > kMaxOmega)
            w = kMaxOmega;
        const double sinW = std::sin(w);
        const double cosW = std::cos(w);
        const double alpha = std::sinh((w * width) / sinW) * sinW;
        b0[band] = alpha;
        b1[band] = 0.0;
        b2[band] = -alpha;
        a0[band] = 1.0 + alpha;
        a1[band] = cosW * -2.0;
        a2[band] = 1.0 - alpha;
    }

    void designFilters(double sampleRate, bool beatDetect)
    {
        designBand(0, kDetectionAngular[beatDetect ? 1 : 0], kNarrowWidth, sampleRate);
        designBand(1, kBoostBand.angular, kBoostBand.width, sampleRate);
        designBand(2, kCutBand.angular, kCutBand.width, sampleRate);
    }

    void DoProcess(double inLeft, double inRight, double* outLeft, double* outRight,
                   const ReferenceSmoothing& k, double amount, bool mono)
    {
        const double xL = inLeft;
        const double xR = inRight;

        double s[3][2];
        for (int b = 0; b < 3; ++b)
        {
            s[b][0] = runSection(b, 0, xL);
            s[b][1] = runSection(b, 1, xR);
        }
        const double s1L = s[0][0], s1R = s[0][1];
        const double s2L = s[1][0], s2R = s[1][1];
        const double s3L = s[2][0], s3R = s[2][1];

        {
            // Each channel's envelope follows the absolute band-0 output as a one-pole filter,
            // choosing the fast or slow coefficient by comparing the old envelope with the new
            // value. The louder channel drives the detector.
            const double v = std::fabs(s1L);
            const double c = (envelopeLeft < v) ? k.envelopeFast : k.envelopeSlow;
            envelopeLeft = v + c * (envelopeLeft - v);
        }
        {
            const double v = std::fabs(s1R);
            const double c = (v < envelopeRight) ? k.envelopeFast : k.envelopeSlow;
            envelopeRight = v + c * (envelopeRight - v);
        }
        const double e = std::fmax(envelopeLeft, envelopeRight);

        double target;
        const double magnitude = std::fabs(s1L);
        // A sample far enough below the envelope asks for no gain change. Otherwise both levels go
        // to dB, with zero or flushed values mapped to kFloorDb so that log is never called on
        // zero.
        if (magnitude != 0.0 && magnitude < e * kWellBelowKneeRatio)
            target = 0.0;
        else
        {
            const double f = (e == 0.0) ? kFloorDb : referenceDecibels(e);
            const double h =
                (s1L == 0.0 || magnitude < kFlushThreshold) ? kFloorDb : referenceDecibels(magnitude);
            target = referenceGainComputerDb(h, f);
        }

        {
            const double c = (target < smoothedGainDb) ? k.gainFast : k.gainSlow;
            smoothedGainDb = target + c * (smoothedGainDb - target);
        }
        const double strength = -smoothedGainDb;

        // Strength is capped at 6 for the boost and cut gains and at 1.5 for the side gain. While
        // strength is at most 1.5 the two caps agree and gS reuses gB. For example, strength 3
        // with amount 1 gives m6 = 3 and m15 = 1.5, so gS needs its own exp.
        const double m6 = (6.0 < strength) ? 6.0 : strength;
        const double m15 = (1.5 < strength) ? 1.5 : strength;
        const double gB = std::exp((((m6 * amount) * 1.2) / 20.0) * kLn10);
        const double gS = (m15 == m6) ? gB : std::exp((((m15 * amount) * 1.2) / 20.0) * kLn10);
        const double gC = std::exp((((-m6) * amount) / 20.0) * kLn10);

        // Band 1 is split into mid and side. The output takes bands 1 and 2 out of the input and
        // adds them back: band 1 with gS on its side and gB on the whole, band 2 scaled by gC.
        // With all gains at 1 the left output reduces to xL, up to rounding.
        const double mid = (s2L + s2R) * 0.5;
        const double side = (s2L - s2R) * 0.5;
        *outLeft = ((xL - s2L) - s3L) + (((mid + side * gS) * gB) + s3L * gC);
        // In mono the right output is never written, so a rightOut that points at the left channel
        // is not overwritten.
        if (!mono)
            *outRight = (((mid - side * gS) * gB) + gC * s3R) + ((xR - s2R) - s3R);
    }

    // Direct-form biquad step normalised by a0. Outputs below kFlushThreshold are stored and
    // returned as zero, so the feedback path never carries tiny values.
    double runSection(int b, int c, double x)
    {
        double y =
            ((((b0[b] * x + b1[b] * x1[b][c]) + b2[b] * x2[b][c]) - a1[b] * y1[b][c]) - a2[b] * y2[b][c]) /
            a0[b];
        if (std::fabs(y) < kFlushThreshold)
            y = 0.0;
        x2[b][c] = x1[b][c];
        x1[b][c] = x;
        y2[b][c] = y1[b][c];
        y1[b][c] = y;
        return y;
    }
};

// The processor's frame loop: input flush, one engine call per frame with that frame's
// AMOUNT, and the clear after a non-finite frame. amountAt(j) gives frame j's AMOUNT.
template <typename AmountAt>
void referenceFrames(ReferenceCDSP& dsp, double sampleRate, double* left, const double* rightIn,
                     double* rightOut, int numFrames, bool mono, AmountAt&& amountAt)
{
    const auto coefficients = ReferenceSmoothing::forSampleRate(sampleRate);
    for (int j = 0; j < numFrames; ++j)
    {
        double xL = left[j];
        double xR = rightIn[j];
        if (std::fabs(xL) < kFlushThreshold)
            xL = 0.0;
        if (std::fabs(xR) < kFlushThreshold)
            xR = 0.0;

        const double amount = amountAt(j);
        dsp.DoProcess(xL, xR, left + j, rightOut + j, coefficients, amount, mono);
        // The frame's output is already written when this check runs. Clearing the filter and
        // detector state, while the coefficients stay, lets the next frame start from silence
        // instead of carrying the non-finite value forward.
        if (!dsp.isStateFinite())
            dsp.clearState();
    }
}

// What the host reaches: the processor's two process paths with the parameters given as
// values. Channel counts are the processor's total input and output channels.
struct ReferenceProcessor
{
    struct Parameters
    {
        bool enable = true;
        bool beat = false;
        float amount = 0.7f;
    };

    ReferenceCDSP dsp{};
    juce::AudioBuffer<double> conversionBuffer;
    double sampleRate = 0.0;
    int totalIn = 2;
    int totalOut = 2;

    void prepareToPlay(double rate, int maximumBlock, int inputs, int outputs)
    {
        dsp = ReferenceCDSP{};
        sampleRate = rate;
        totalIn = inputs;
        totalOut = outputs;
        conversionBuffer.setSize(std::max({2, inputs, outputs}), std::max(1, maximumBlock), false, true,
                                 false);
    }

    void processBlock(juce::AudioBuffer<float>& buffer, const Parameters& p)
    {
        // Power off leaves every sample as it is, subnormal or signalling NaN alike (no
        // conversion at all); the filters are still designed.
        if (!p.enable)
        {
            const int numFrames = buffer.getNumSamples();
            for (int i = totalIn; i < std::min(totalOut, buffer.getNumChannels()); ++i)
                buffer.clear(i, 0, numFrames);
            if (sampleRate > 0.0 && std::isfinite(sampleRate))
                dsp.designFilters(sampleRate, p.beat);
            return;
        }

        const juce::ScopedNoDenormals noDenormals;
        const int capacity = conversionBuffer.getNumSamples();
        const int numChannels = std::min(buffer.getNumChannels(), conversionBuffer.getNumChannels());
        const int numFrames = buffer.getNumSamples();
        if (capacity == 0)
            return;

        // Frames are converted in chunks of at most capacity: 5000 frames with capacity 512 run as
        // nine chunks of 512 and one of 392. The do-while runs once even for an empty buffer, so
        // the double path still clears the output-only channels and redesigns the filters.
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

            processBlock(chunk, p);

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

    void processBlock(juce::AudioBuffer<double>& buffer, const Parameters& p)
    {
        const juce::ScopedNoDenormals noDenormals;
        const int numFrames = buffer.getNumSamples();
        juce::AudioBuffer<double> view(buffer.getArrayOfWritePointers(), totalIn, numFrames);

        for (int i = totalIn; i < std::min(totalOut, buffer.getNumChannels()); ++i)
            buffer.clear(i, 0, numFrames);

        // Redesigning on every call makes a changed beat setting apply from this block. An invalid
        // rate returns early and leaves the input channels as they came.
        if (sampleRate > 0.0 && std::isfinite(sampleRate))
            dsp.designFilters(sampleRate, p.beat);
        else
            return;

        if (!p.enable)
            return;

        const int viewChannels = view.getNumChannels();
        if (viewChannels == 0 || numFrames == 0)
            return;

        double* left = view.getWritePointer(0);
        // With one input the left samples stand in for the right input; with fewer than two
        // outputs rightOut aliases left.
        const double* rightIn = (totalIn > 1 && viewChannels > 1) ? view.getReadPointer(1) : left;
        double* rightOut = (totalOut >= 2 && viewChannels > 1) ? view.getWritePointer(1) : left;
        const bool mono = totalIn < 2;
        const double amount = static_cast<double>(p.amount);
        referenceFrames(dsp, sampleRate, left, rightIn, rightOut, numFrames, mono,
                        [amount](int) { return amount; });
    }
};
} // namespace tarvell::reference
