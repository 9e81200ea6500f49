/*
 * Renders a dry and a processed audio buffer as two stacked waveform lanes in one RGB image.
 * drawWaveformComparison lays out the lanes, a time axis and a legend. It reduces each buffer to
 * one min/max column per pixel with columnsOf, then hands both to drawLane with one shared
 * amplitude scale. The processed lane gets the dry columns as reference, so any part of a
 * processed column beyond the dry column at the same pixel is painted over in the excess colour.
 */
#include "waveform_picture.h"

#include <algorithm>
#include <vector>

namespace tarvell::render
{
namespace
{
const juce::Colour kBackground{0xff14161b};
const juce::Colour kLane{0xff1c1f26};
const juce::Colour kGrid{0xff2b2f38};
const juce::Colour kText{0xffd8dce4};
const juce::Colour kMutedText{0xff8a909c};
const juce::Colour kDry{0xff8fa3bf};
const juce::Colour kProcessed{0xff4fc3a1};
const juce::Colour kExcess{0xffff8a3d};

struct Column
{
    float low = 0.0f;
    float high = 0.0f;
};

// The lowest and highest sample of any channel under each pixel column.
std::vector<Column> columnsOf(const juce::AudioBuffer<float>& audio, int width)
{
    std::vector<Column> columns(static_cast<size_t>(width));
    const int frames = audio.getNumSamples();
    for (int x = 0; x < width; ++x)
    {
        // Column x covers samples from frames*x/width up to frames*(x+1)/width, computed in 64
        // bits so the product cannot overflow int. For example, 1000 frames over 400 columns gives
        // 0–2, 2–5, 5–7. The max with from+1 keeps at least one sample when there are fewer frames
        // than columns, so neighbouring columns then repeat a sample.
        const int from = static_cast<int>(static_cast<juce::int64>(frames) * x / width);
        const int to =
            std::max(from + 1, static_cast<int>(static_cast<juce::int64>(frames) * (x + 1) / width));
        // Starts inverted so the first channel's range replaces it, and later channels only widen
        // it.
        Column c{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax(audio.getReadPointer(ch, from),
                                                                          std::min(to, frames) - from);
            c.low = std::min(c.low, range.getStart());
            c.high = std::max(c.high, range.getEnd());
        }
        columns[static_cast<size_t>(x)] = c;
    }
    return columns;
}

void drawLane(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
              const std::vector<Column>& columns, const std::vector<Column>* reference, float scale,
              juce::Colour colour, double seconds)
{
    g.setColour(kText);
    g.setFont(juce::Font(20.0f, juce::Font::bold));
    // removeFromTop takes the 32 px title strip out of the local area, so everything below draws
    // only in the remaining lane.
    g.drawText(title, area.removeFromTop(32).reduced(4, 0), juce::Justification::centredLeft);

    g.setColour(kLane);
    g.fillRect(area);

    // A grid line every half second, with the time under the lane.
    g.setFont(juce::Font(13.0f));
    // The 1e-9 slack keeps a final tick exactly at the end, such as at 2.0 s for a 2 s clip. Ticks
    // span width-1 so the last one lands on the rightmost pixel.
    for (double t = 0.0; t <= seconds + 1e-9; t += 0.5)
    {
        const int x = area.getX() + static_cast<int>(std::lround(t / seconds * (area.getWidth() - 1)));
        g.setColour(kGrid);
        g.drawVerticalLine(x, static_cast<float>(area.getY()), static_cast<float>(area.getBottom()));
    }
    const float centre = static_cast<float>(area.getCentreY());
    // Drawn in the grid colour still set by the loop above.
    g.drawHorizontalLine(area.getCentreY(), static_cast<float>(area.getX()),
                         static_cast<float>(area.getRight()));

    const float halfHeight = static_cast<float>(area.getHeight()) * 0.5f - 2.0f;
    // Maps a sample to a pixel row: it is normalised by scale, clamped to ±1 and spread over half
    // the lane less a 2 px margin. At the default 720 px height, halfHeight is 138, so a sample of
    // scale/2 sits 69 px above centre.
    auto yOf = [&](float v) { return centre - juce::jlimit(-1.0f, 1.0f, v / scale) * halfHeight; };

    for (size_t i = 0; i < columns.size(); ++i)
    {
        const auto x = static_cast<float>(area.getX() + static_cast<int>(i));
        const auto& c = columns[i];
        g.setColour(colour);
        // The extra pixel at the low end keeps a flat column visible as at least a one-pixel dot.
        g.drawLine(x + 0.5f, yOf(c.high), x + 0.5f, yOf(c.low) + 1.0f);

        if (reference != nullptr)
        {
            // Indexed by the same column position, so reference needs at least as many entries as
            // columns; here both come from columnsOf with the same width.
            const auto& r = (*reference)[i];
            g.setColour(kExcess);
            // Only the overshoot above the dry high or below the dry low is repainted, on top of
            // the processed column.
            if (c.high > r.high)
                g.drawLine(x + 0.5f, yOf(c.high), x + 0.5f, yOf(r.high));
            if (c.low < r.low)
                g.drawLine(x + 0.5f, yOf(r.low), x + 0.5f, yOf(c.low));
        }
    }
}
} // namespace

juce::Image drawWaveformComparison(const juce::AudioBuffer<float>& dry,
                                   const juce::AudioBuffer<float>& processed, double sampleRate,
                                   const juce::String& dryTitle, const juce::String& processedTitle,
                                   int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(kBackground);

    auto area = image.getBounds().reduced(24, 16);
    auto legend = area.removeFromBottom(28);
    auto timeAxis = area.removeFromBottom(20);
    // Two equal lanes with a 16 px gap between them; an odd leftover pixel stays unused.
    const int laneHeight = (area.getHeight() - 16) / 2;
    auto top = area.removeFromTop(laneHeight);
    area.removeFromTop(16);
    auto bottom = area.removeFromTop(laneHeight);

    const int plotWidth = top.getWidth();
    const auto dryColumns = columnsOf(dry, plotWidth);
    const auto processedColumns = columnsOf(processed, plotWidth);
    // One scale for both lanes so their heights compare directly; the 1e-6 floor avoids dividing
    // by zero for silent input.
    const float scale = std::max({dry.getMagnitude(0, dry.getNumSamples()),
                                  processed.getMagnitude(0, processed.getNumSamples()), 1e-6f});
    // Time follows the dry length, falling back to one second for a non-positive sample rate. The
    // processed buffer is stretched across the same width whatever its length.
    const double seconds = sampleRate > 0.0 ? dry.getNumSamples() / sampleRate : 1.0;

    drawLane(g, top, dryTitle, dryColumns, nullptr, scale, kDry, seconds);
    drawLane(g, bottom, processedTitle, processedColumns, &dryColumns, scale, kProcessed, seconds);

    g.setFont(juce::Font(13.0f));
    g.setColour(kMutedText);
    for (double t = 0.0; t <= seconds + 1e-9; t += 0.5)
    {
        const int x =
            timeAxis.getX() + static_cast<int>(std::lround(t / seconds * (timeAxis.getWidth() - 1)));
        // Each label is a 60 px box centred on its tick, at the same positions as the grid lines
        // in drawLane.
        g.drawText(juce::String(t, 1) + " s", x - 30, timeAxis.getY(), 60, timeAxis.getHeight(),
                   juce::Justification::centred);
    }

    g.setColour(kExcess);
    g.fillRect(legend.getX() + 4, legend.getCentreY() - 6, 12, 12);
    g.setColour(kMutedText);
    g.drawText("processed peaks reaching past the dry peaks (same scale in both lanes)",
               legend.withTrimmedLeft(24), juce::Justification::centredLeft);
    return image;
}
} // namespace tarvell::render
