/*
 * Builds stereo drum audio sample by sample from sine sweeps and filtered noise, so no sample
 * files are needed. Each voice function (kick, snare, hat, tom) adds one hit into the buffer from
 * a start frame and stops at the buffer's end, so overlapping hits sum and tails past the end are
 * cut. The two public functions lay hits out on a sixteenth-note grid from text patterns, then
 * scale the result to a chosen peak. All randomness comes from fixed-seed Noise generators, so the
 * output depends only on the arguments and on the order in which voices draw from the shared
 * generator.
 */
#include "drum_loop.h"

#include <cmath>
#include <cstdint>

namespace tarvell::render
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Fixed-seed noise with the same sequence on every machine (unlike <random>'s distributions).
class Noise
{
public:
    // A zero seed is replaced by 1 because an xorshift state of zero stays zero forever.
    explicit Noise(std::uint32_t seed) : state(seed != 0 ? seed : 1u) {}

    // One xorshift32 step; the new state divided by 2^31, less 1, lies strictly between -1 and 1,
    // since the state is never 0.
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<double>(state) / 2147483648.0 - 1.0);
    }

private:
    std::uint32_t state;
};

// First-order high-pass: keeps the snare rattle and hat hiss out of the low end.
class HighPass
{
public:
    // Coefficient a = exp(-2π·fc/fs): about 0.889 for 900 Hz at 48 kHz and about 0.456 for 6000
    // Hz.
    HighPass(double cutoffHz, double sampleRate) : a(std::exp(-kTwoPi * cutoffHz / sampleRate)) {}

    float process(float x)
    {
        // y[n] = a·(y[n-1] + x[n] - x[n-1]); the state starts at zero, so every new filter begins
        // from silence.
        const double y = a * (previousOut + x - previousIn);
        previousIn = x;
        previousOut = y;
        return static_cast<float>(y);
    }

private:
    double a;
    double previousIn = 0.0;
    double previousOut = 0.0;
};

// Kick: a sine whose pitch falls from 158 Hz toward 48 Hz with a 35 ms time constant, its body
// decaying over 160 ms, plus a 2 ms noise click; 0.45 s long (21600 frames at 48 kHz) and
// identical on both channels.
void addKick(juce::AudioBuffer<float>& out, int start, double sr, float gain, Noise& noise)
{
    const int length = static_cast<int>(0.45 * sr);
    double phase = 0.0;
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sr;
        const double frequency = 48.0 + 110.0 * std::exp(-t / 0.035);
        // Phase is accumulated rather than computed as frequency × t, so the sweeping pitch stays
        // continuous.
        phase += kTwoPi * frequency / sr;
        const double body = std::sin(phase) * std::exp(-t / 0.16);
        const double click = 0.35 * noise.next() * std::exp(-t / 0.002);
        const auto s = static_cast<float>(gain * (body + click));
        out.addSample(0, start + i, s);
        out.addSample(1, start + i, s);
    }
}

void addSnare(juce::AudioBuffer<float>& out, int start, double sr, float gain, Noise& noise)
{
    const int length = static_cast<int>(0.45 * sr);
    // One filter per side keeps each channel's filter history apart.
    HighPass left(900.0, sr), right(900.0, sr);
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sr;
        const double body = 0.55 * std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.06) +
                            0.3 * std::sin(kTwoPi * 330.0 * t) * std::exp(-t / 0.045);
        // Mostly shared rattle with a little of each side's own: a slightly wide snare.
        const float common = noise.next();
        const double envelope = 0.9 * std::exp(-t / 0.11);
        // Each side draws its own value after the shared one, so a snare takes three noise values
        // per frame from the generator.
        const double l = envelope * left.process(0.75f * common + 0.25f * noise.next());
        const double r = envelope * right.process(0.75f * common + 0.25f * noise.next());
        out.addSample(0, start + i, static_cast<float>(gain * (body + l)));
        out.addSample(1, start + i, static_cast<float>(gain * (body + r)));
    }
}

// Length is eight decay constants capped at one second: a closed hat (0.025 s) lasts 0.2 s, 9600
// frames at 48 kHz, while an open hat (0.15 s) would last 1.2 s and is cut to 48000 frames.
void addHat(juce::AudioBuffer<float>& out, int start, double sr, float gain, double decay, Noise& noise)
{
    const int length = static_cast<int>(std::min(1.0, decay * 8.0) * sr);
    // Two first-order 6 kHz high-passes in series give a steeper cut than one.
    HighPass first(6000.0, sr), second(6000.0, sr);
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sr;
        const double s = gain * std::exp(-t / decay) * second.process(first.process(noise.next()));
        // A little right of centre.
        out.addSample(0, start + i, static_cast<float>(0.8 * s));
        out.addSample(1, start + i, static_cast<float>(1.0 * s));
    }
}

// A tuned drum with a falling pitch, placed in the stereo field by `pan` (-1 left, 1 right).
void addTom(juce::AudioBuffer<float>& out, int start, double sr, float gain, double pitch, double pan)
{
    const int length = static_cast<int>(0.6 * sr);
    double phase = 0.0;
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sr;
        // Pitch starts at 1.5 × `pitch` and settles to it with a 20 ms time constant; phase
        // accumulates as in the kick.
        phase += kTwoPi * pitch * (1.0 + 0.5 * std::exp(-t / 0.02)) / sr;
        const double s = gain * std::sin(phase) * std::exp(-t / 0.18);
        // Linear pan: -0.6 gives 0.8 left and 0.2 right, 0 gives 0.5 to each side.
        out.addSample(0, start + i, static_cast<float>(s * (1.0 - pan) * 0.5));
        out.addSample(1, start + i, static_cast<float>(s * (1.0 + pan) * 0.5));
    }
}

// Scales the whole buffer so its largest absolute sample equals `peak`; a silent buffer is left as
// it is, which avoids dividing by zero.
void normalise(juce::AudioBuffer<float>& audio, float peak)
{
    const float magnitude = audio.getMagnitude(0, audio.getNumSamples());
    if (magnitude > 0.0f)
        audio.applyGain(peak / magnitude);
}
} // namespace

juce::AudioBuffer<float> synthesiseDrumLoop(double sampleRate, double bpm, float peak)
{
    constexpr int stepsPerBar = 16;
    constexpr int bars = 2;
    // A step is a sixteenth note: at 110 bpm, 60/110/4 ≈ 0.1364 s, which lround makes 6545 frames
    // at 48 kHz, so the loop is 6545 × 32 = 209440 frames.
    const double stepSeconds = 60.0 / bpm / 4.0;
    const int stepFrames = static_cast<int>(std::lround(stepSeconds * sampleRate));

    juce::AudioBuffer<float> loop(2, stepFrames * stepsPerBar * bars);
    loop.clear();
    // Every voice draws from this one generator in the order the grid is walked, so reordering the
    // checks below changes the noise of every later hit.
    Noise noise(0x5EED1234u);

    // One character per sixteenth: K kick, S snare, s ghost snare, h closed hat, o open hat.
    const char* const kicks[bars] = {"K.......K.K.....", "K......KK......."};
    const char* const snares[bars] = {"....S.......S...", "....S.......S..s"};
    const char* const hats[bars] = {"h.h.h.h.h.h.h.o.", "h.h.h.h.h.h.hhh."};

    for (int bar = 0; bar < bars; ++bar)
        for (int step = 0; step < stepsPerBar; ++step)
        {
            // Hits near the loop's end are cut off at the buffer's end, not wrapped to its start.
            const int at = (bar * stepsPerBar + step) * stepFrames;
            if (kicks[bar][step] == 'K')
                addKick(loop, at, sampleRate, 0.6f, noise);
            if (snares[bar][step] == 'S')
                addSnare(loop, at, sampleRate, 1.0f, noise);
            if (snares[bar][step] == 's')
                addSnare(loop, at, sampleRate, 0.35f, noise);
            if (hats[bar][step] == 'h')
                addHat(loop, at, sampleRate, 0.45f, 0.025, noise);
            if (hats[bar][step] == 'o')
                addHat(loop, at, sampleRate, 0.45f, 0.15, noise);
        }

    normalise(loop, peak);
    return loop;
}

juce::AudioBuffer<float> synthesiseDrumMix(double sampleRate, double seconds, float peak)
{
    constexpr double bpm = 150.0;
    constexpr int stepsPerBar = 16;
    const double stepSeconds = 60.0 / bpm / 4.0;
    const int stepFrames = static_cast<int>(std::lround(stepSeconds * sampleRate));
    // At 150 bpm a step is 0.1 s, 4800 frames at 48 kHz, and 60 s gives 600 steps; ceil keeps a
    // final partial step, whose hits are cut at the buffer's end.
    const int steps = static_cast<int>(std::ceil(seconds / stepSeconds));

    juce::AudioBuffer<float> mix(2, static_cast<int>(std::lround(seconds * sampleRate)));
    mix.clear();
    Noise noise(0xD3A5E1u);
    // `choice` only decides whether optional hits play, and it is consulted at points set by the
    // step alone, so the decisions do not shift with how many noise values the voices used.
    Noise choice(0xC401CEu);
    // Maps next() from (-1, 1) to (0, 1), so the test is true with probability about p.
    auto chance = [&choice](double p) { return (choice.next() + 1.0f) * 0.5f < p; };

    // A busy groove: kick on every beat and most off-beats, backbeat snare with ghost notes,
    // a hat on every sixteenth, open hats, and a tom fill closing every fourth bar.
    const char* const kicks = "K.K.K.KKK.K.K.K.";
    const char* const snares = "..s.S.s...s.S.ss";
    const double toms[] = {196.0, 147.0, 110.0, 82.0};
    for (int n = 0; n < steps; ++n)
    {
        const int bar = n / stepsPerBar, step = n % stepsPerBar;
        const int at = n * stepFrames;
        // The second half of every fourth bar (bars 3, 7, 11 and so on, counting from 0) is a
        // fill: toms play, even steps add a kick, and `continue` skips the groove's kick, snare
        // and hats.
        const bool fill = bar % 4 == 3 && step >= 8;
        if (fill)
        {
            // Each tom lasts two steps: steps 8–9 take 196 Hz at pan -0.6, 10–11 take 147 Hz at
            // -0.2, 12–13 take 110 Hz at 0.2, and 14–15 take 82 Hz at 0.6.
            addTom(mix, at, sampleRate, 0.8f, toms[(step - 8) / 2], -0.6 + 0.4 * ((step - 8) / 2));
            if (step % 2 == 0)
                addKick(mix, at, sampleRate, 0.5f, noise);
            continue;
        }
        // Kicks on the beat (step % 4 == 0) always play; the other marked steps play 70% of the
        // time.
        if (kicks[step] == 'K' && (step % 4 == 0 || chance(0.7)))
            addKick(mix, at, sampleRate, 0.6f, noise);
        if (snares[step] == 'S')
            addSnare(mix, at, sampleRate, 1.0f, noise);
        else if (snares[step] == 's' && chance(0.6))
            addSnare(mix, at, sampleRate, 0.3f, noise);
        // On each beat's off-beat (step % 4 == 2) an open hat replaces the closed one 30% of the
        // time; closed hats are louder on even steps (0.45) than on odd ones (0.3).
        if (step % 4 == 2 && chance(0.3))
            addHat(mix, at, sampleRate, 0.4f, 0.15, noise);
        else
            addHat(mix, at, sampleRate, step % 2 == 0 ? 0.45f : 0.3f, 0.025, noise);
    }
    normalise(mix, peak);
    return mix;
}
} // namespace tarvell::render
