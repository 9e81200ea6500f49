#include "look_and_feel.h"

#include "pictures.h"
#include "scaled_panel.h"

CustomLookAndFeel::~CustomLookAndFeel() = default;

//==============================================================================
CustomLookAndFeel_MainSlider::~CustomLookAndFeel_MainSlider() = default;

void CustomLookAndFeel_MainSlider::drawRotarySlider(juce::Graphics& g, int, int, int width, int height,
                                                    float sliderPosProportional, float, float,
                                                    juce::Slider& slider)
{
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);

    // 65 frames: the last one only at exactly the maximum.
    const int frame = (int)(sliderPosProportional * 64.0f);

    if (const float scale = tarvell::ScaledPanel::scaleOf(g); tarvell::ScaledPanel::drawsAt(scale))
    {
        // The frame drawn for this display scale; the editor holds the set while it shows.
        auto panel = tarvell::ScaledPanel::at(scale);
        panel->draw(g, panel->knobFrame(frame), art::layout::knob, slider.getPosition());
    }
    else
    {
        // Fetched on every paint: the cache decodes the 18 MB strip once and drops it when unused.
        const auto strip = tarvell::pictures::knobStrip();

        // Positions past the end (or a knob taller than a frame) show the strip's last rows.
        int sourceTop = juce::jmax(0, frame) * height;
        if (sourceTop >= strip.getHeight())
            sourceTop = strip.getHeight() - height;

        g.drawImage(strip, 0, 0, width, height, 0, sourceTop, width, height);
    }

    const auto previousFont = g.getCurrentFont();
    g.setFont(20.0f);
    g.setColour(juce::Colours::whitesmoke);
    // Truncated, not rounded: the readout never shows more than the knob has reached.
    const auto percent = (int)(slider.getValue() * 100.0);
    g.drawText(juce::String(percent) + " %", 110, height - 30, 50, 10, juce::Justification::centredRight,
               true);
    g.setFont(previousFont);
}

//==============================================================================
CustomLookAndFeel_SwitchBtn::~CustomLookAndFeel_SwitchBtn() = default;

void CustomLookAndFeel_SwitchBtn::drawTickBox(juce::Graphics&, juce::Component&, float, float, float, float,
                                              bool, bool, bool, bool)
{
}

//==============================================================================
CustomLookAndFeel_NoticationBtn::~CustomLookAndFeel_NoticationBtn() = default;

void CustomLookAndFeel_NoticationBtn::drawImageButton(juce::Graphics& g, juce::Image*, int, int, int, int,
                                                      const juce::Colour&, float, juce::ImageButton&)
{
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);

    g.setColour(juce::Colours::red);
    g.fillEllipse(0.0f, 0.0f, 24.0f, 24.0f);

    juce::Path mark;
    mark.addRectangle(10.0f, 4.0f, 4.0f, 10.0f);
    mark.addRectangle(10.0f, 17.0f, 4.0f, 4.0f);
    g.setColour(juce::Colours::white);
    g.fillPath(mark);
}
