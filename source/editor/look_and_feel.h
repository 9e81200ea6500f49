#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's controls keep the framework's widgets but draw the panel's pictures: each role
// below replaces exactly one drawing operation of the V4 look and is set on exactly one control.

// Common base of the roles; the plain V4 look, unchanged.
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~CustomLookAndFeel() override;
};

// AMOUNT knob: one frame of the film strip, chosen by the position, and the value as a percentage.
class CustomLookAndFeel_MainSlider : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_MainSlider() override;

    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

// A switch drawn by nothing: the editor paints its lit picture over the panel.
class CustomLookAndFeel_SwitchBtn : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_SwitchBtn() override;

    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;
};

// Power switch.
class CustomLookAndFeel_BypassBtn : public CustomLookAndFeel_SwitchBtn
{
};

// Beat Detect switch.
class CustomLookAndFeel_BeatBtn : public CustomLookAndFeel_SwitchBtn
{
};

// New-version notice: a red disc with a white exclamation mark, the same in every button state.
class CustomLookAndFeel_NoticationBtn : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_NoticationBtn() override;

    void drawImageButton(juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                         const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;
};
