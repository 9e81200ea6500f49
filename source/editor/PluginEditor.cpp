/*
 * The plug-in's editor: two switches, a rotary knob, a logo and a hidden notice button laid over a
 * fixed panel that the editor paints itself. Each control is named after its parameter, and the
 * callbacks find the parameter by that name to send user edits to the host inside begin/end
 * gestures. A 50 ms timer reads the parameters back into the controls, so host changes show
 * without listeners. The scale comes from the host when it sends one other than 1, else from the
 * desktop under a rule chosen by wrapper format. Paint draws a ScaledPanel where one draws at the
 * current scale, else the fixed pictures at their layout positions.
 */
#include "PluginEditor.h"

#include "language.h"
#include "look_and_feel.h"
#include "pictures.h"
#include "scaled_panel.h"
#include "../processor/parameters.h"
#include "../processor/parameter_objects.h"
#include "../processor/parameter_writes.h"
#include "../services/platform.h"

namespace
{
// Twenty ticks a second, so a value the host changes reaches the controls within one period.
constexpr int kTimerPeriodMs = 50;

// The editor has no text to type into: the keyboard stays with the host (its transport, undo and
// save shortcuts), and a click does not take it.
void leaveKeysToHost(juce::Component& component)
{
    component.setWantsKeyboardFocus(false);
    component.setMouseClickGrabsKeyboardFocus(false);
}

namespace layout = art::layout;

using tarvell::pictures::background;
using tarvell::pictures::beatLit;
using tarvell::pictures::powerLit;
} // namespace

TarvellAudioProcessorEditor::DesktopScaleRule
TarvellAudioProcessorEditor::desktopScaleRuleFor(juce::AudioProcessor::WrapperType format)
{
    // Every format not listed here, VST3 included, gets followChanges, the only rule under which
    // the constructor creates a DesktopScaleWatch.
    switch (format)
    {
        case juce::AudioProcessor::wrapperType_Standalone:
            return DesktopScaleRule::leftToFramework;
        // The framework's LV2 wrapper sizes the host's window only at opening and when the host's
        // scale changes, not when the editor's scale does.
        case juce::AudioProcessor::wrapperType_LV2:
            return DesktopScaleRule::readAtOpening;
        default:
            return DesktopScaleRule::followChanges;
    }
}

// Delegates with the rule for the owner's wrapper type, so each format gets its scale handling
// without the caller choosing.
TarvellAudioProcessorEditor::TarvellAudioProcessorEditor(juce::AudioProcessor& owner)
    : TarvellAudioProcessorEditor(owner, desktopScaleRuleFor(owner.wrapperType))
{
}

TarvellAudioProcessorEditor::TarvellAudioProcessorEditor(juce::AudioProcessor& owner, DesktopScaleRule rule)
    : AudioProcessorEditor(owner), audioProcessor(owner), desktopScaleRule(rule), logoButton(juce::String()),
      noticeButton(juce::String())
{
    tarvell::applyTypefaceRule();

    // The controls of the parameters, added in the table's order, each named after its
    // parameter (the callbacks find a control's parameter by that name).
    bypassButtonLookAndFeel = std::make_unique<CustomLookAndFeel_BypassBtn>();
    powerButton = addSwitch(tarvell::parameterTable[tarvell::row::power], *bypassButtonLookAndFeel);
    beatButtonLookAndFeel = std::make_unique<CustomLookAndFeel_BeatBtn>();
    beatButton = addSwitch(tarvell::parameterTable[tarvell::row::beatDetect], *beatButtonLookAndFeel);

    const auto& amount = tarvell::parameterTable[tarvell::row::amount];
    amountSlider = std::make_unique<juce::Slider>();
    amountSlider->setName(amount.name);
    addAndMakeVisible(*amountSlider);
    amountSlider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    amountSlider->addListener(this);
    amountSlider->setRange(amount.minimum, amount.maximum, amount.step);
    // A drag of 300 pixels spans the whole range from the parameter's minimum to its maximum.
    amountSlider->setMouseDragSensitivity(300);
    amountSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // Alt-click and double-click go to 0.0, deliberately not to the parameter's default.
    amountSlider->setDoubleClickReturnValue(true, 0.0);
    // A click on the knob leaves the value where it is; only a drag moves it.
    amountSlider->setSliderSnapsToMousePosition(false);
    mainSliderLookAndFeel = std::make_unique<CustomLookAndFeel_MainSlider>();
    amountSlider->setLookAndFeel(mainSliderLookAndFeel.get());

    addAndMakeVisible(noticeButton);
    noticeButtonLookAndFeel = std::make_unique<CustomLookAndFeel_NoticationBtn>();
    noticeButton.setLookAndFeel(noticeButtonLookAndFeel.get());
    noticeButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    noticeButton.addListener(this);
    noticeButton.setVisible(false);
    // The button only asks its look-and-feel to draw while it holds a valid image.
    const auto lit = powerLit();
    const auto clear = juce::Colours::transparentBlack;
    // The three false flags keep the button at its layout bounds rather than the image's size; the
    // final 0.0 alpha threshold lets every point inside those bounds take clicks.
    noticeButton.setImages(false, false, false, lit, 1.0f, clear, lit, 1.0f, clear, lit, 1.0f, clear, 0.0f);

    logoButton.setName("logo");
    addAndMakeVisible(logoButton);
    logoButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    logoButton.addListener(this);

    leaveKeysToHost(*this);
    // Runs after every child has been added; a control added later would still take the keyboard
    // on click.
    for (auto* control : getChildren())
        leaveKeysToHost(*control);

    // The size is set before the scale is read so the scale applies to the full panel; under
    // readAtOpening this call is the only desktop read.
    setSize(layout::panel.getWidth(), layout::panel.getHeight());
    followDesktopScale();
    if (desktopScaleRule == DesktopScaleRule::followChanges)
        desktopScaleWatch =
            std::make_unique<tarvell::platform::DesktopScaleWatch>([this] { followDesktopScale(); });
    startTimer(kTimerPeriodMs);
    startUpdateCheck();
}

// The button starts lit and sends no notification, so nothing reaches the host before the first
// tick shows the stored value.
std::unique_ptr<juce::ToggleButton>
TarvellAudioProcessorEditor::addSwitch(const tarvell::ParameterDescription& parameter,
                                       juce::LookAndFeel& switchLookAndFeel)
{
    auto button = std::make_unique<juce::ToggleButton>();
    button->setName(parameter.name);
    addAndMakeVisible(*button);
    // Lit until the first tick reads the real values.
    button->setToggleState(true, juce::dontSendNotification);
    button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    button->addListener(this);
    button->setLookAndFeel(&switchLookAndFeel);
    return button;
}

TarvellAudioProcessorEditor::~TarvellAudioProcessorEditor()
{
    // Each control drops its look-and-feel pointer here, while every look-and-feel object still
    // exists, before member destruction removes either.
    for (juce::Component* c :
         {static_cast<juce::Component*>(powerButton.get()), static_cast<juce::Component*>(beatButton.get()),
          static_cast<juce::Component*>(amountSlider.get()), static_cast<juce::Component*>(&noticeButton),
          static_cast<juce::Component*>(&logoButton)})
        if (c != nullptr)
            c->setLookAndFeel(nullptr);
    // The rest goes in member order: windows, notice and logo buttons, the controls, then
    // their look-and-feels; the timer stops with its base.
}

void TarvellAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.fillAll(juce::Colours::darkgrey);
    g.setOpacity(1.0f);
    const bool powerOn = powerButton != nullptr && powerButton->getToggleState();
    const bool beatOn = beatButton != nullptr && beatButton->getToggleState();

    // Under followChanges at a desktop scale of 1.5, for example, the context's scale is 1.5 and
    // the ScaledPanel path is tried first.
    const float scale = tarvell::ScaledPanel::scaleOf(g);
    if (tarvell::ScaledPanel::drawsAt(scale))
    {
        // The panel is fetched again only when the cached panel's scale differs from the
        // invertible form of the new one, so repeated paints at one scale reuse its pictures.
        if (scaledPanel == nullptr || scaledPanel->scale() != art::invertibleScale(scale))
            scaledPanel = tarvell::ScaledPanel::at(scale);
        auto& panel = *scaledPanel;
        panel.draw(g, panel.background(), layout::panel);
        if (powerOn)
            panel.draw(g, panel.powerLit(), layout::power);
        if (beatOn)
            panel.draw(g, panel.beatLit(), layout::beat);
        return;
    }

    // Back on the fixed-picture path, the editor lets go of the scaled panel it held.
    scaledPanel.reset();
    g.drawImageAt(background(), 0, 0);
    if (powerOn)
        g.drawImageAt(powerLit(), layout::power.getX(), layout::power.getY());
    if (beatOn)
        g.drawImageAt(beatLit(), layout::beat.getX(), layout::beat.getY());
}

void TarvellAudioProcessorEditor::resized()
{
    if (powerButton != nullptr)
        powerButton->setBounds(layout::power);
    if (beatButton != nullptr)
        beatButton->setBounds(layout::beat);
    logoButton.setBounds(layout::logo);
    if (amountSlider != nullptr)
        amountSlider->setBounds(layout::knob);
    noticeButton.setBounds(layout::notice);
}

void TarvellAudioProcessorEditor::setScaleFactor(float newScale)
{
    // Only a value other than 1 counts as the host taking over the scale; after that,
    // followDesktopScale returns at once and the host's value rules.
    if (newScale != 1.0f)
        hostSentScale = true;
    hostScale = newScale;
    applyScale();
}

void TarvellAudioProcessorEditor::followDesktopScale()
{
    // A standalone window gets the desktop's scale from the framework already.
    if (hostSentScale || desktopScaleRule == DesktopScaleRule::leftToFramework)
        return;
    // Before the editor is on screen it has no screen bounds, so an empty rectangle is passed.
    const float scale =
        tarvell::platform::desktopScale(isShowing() ? getScreenBounds() : juce::Rectangle<int>());
    // An unchanged scale does nothing, so repeated announcements from the watch cost no rescale.
    if (scale != desktopScale)
    {
        desktopScale = scale;
        applyScale();
    }
}

void TarvellAudioProcessorEditor::applyScale()
{
    const float scale = shownScale();
    // Skips the framework's rescale when the transform already matches, so it is not repeated for
    // the same scale.
    if (getTransform() != juce::AffineTransform::scale(scale))
        AudioProcessorEditor::setScaleFactor(scale);
}

void TarvellAudioProcessorEditor::showParameterValues()
{
    const auto& parameters = audioProcessor.getParameters();
    // With dontSendNotification, showing a value does not call buttonClicked or
    // sliderValueChanged, which would send it back to the host.
    if (powerButton != nullptr)
        powerButton->setToggleState(tarvell::switchAt(parameters, tarvell::row::power).get(),
                                    juce::dontSendNotification);
    if (beatButton != nullptr)
        beatButton->setToggleState(tarvell::switchAt(parameters, tarvell::row::beatDetect).get(),
                                   juce::dontSendNotification);
    if (amountSlider != nullptr)
        amountSlider->setValue(
            static_cast<double>(tarvell::continuousAt(parameters, tarvell::row::amount).get()),
            juce::dontSendNotification);
}

void TarvellAudioProcessorEditor::timerCallback()
{
    showParameterValues();

    // Each control repaints itself only when its value changed; at rest nothing is drawn.
    if (isShowing())
    {
        // Once on screen, for the monitor it is shown on; then as the desktop announces changes.
        if (desktopScaleWatch != nullptr && !lookedAtDesktopWhileShowing)
        {
            lookedAtDesktopWhileShowing = true;
            followDesktopScale();
        }
        noticeButton.setVisible(refreshUpdateAvailable());
    }
}

juce::AudioProcessorParameter* TarvellAudioProcessorEditor::parameterNamed(const juce::String& name) const
{
    // A linear search that returns the first parameter whose name, up to 100 characters, equals
    // the control's; null when none matches, and then every callback does nothing.
    for (auto* parameter : audioProcessor.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}

juce::AudioParameterFloat* TarvellAudioProcessorEditor::getParameterForSlider(juce::Slider* slider)
{
    if (slider == nullptr)
        return nullptr;
    // Null as well when the named parameter is not a float parameter.
    return dynamic_cast<juce::AudioParameterFloat*>(parameterNamed(slider->getName()));
}

void TarvellAudioProcessorEditor::sliderDragStarted(juce::Slider* slider)
{
    if (auto* parameter = getParameterForSlider(slider))
        parameter->beginChangeGesture();
}

void TarvellAudioProcessorEditor::sliderDragEnded(juce::Slider* slider)
{
    if (auto* parameter = getParameterForSlider(slider))
        parameter->endChangeGesture();
}

void TarvellAudioProcessorEditor::sliderValueChanged(juce::Slider* slider)
{
    auto* parameter = getParameterForSlider(slider);
    // Only the amount knob writes, even if another slider's name matched a float parameter.
    if (parameter == nullptr || slider != amountSlider.get())
        return;
    tarvell::assignNotifyingHost(*parameter, static_cast<float>(slider->getValue()));
}

void TarvellAudioProcessorEditor::buttonClicked(juce::Button* button)
{
    // The logo and notice buttons are handled before the name lookup, since neither is named after
    // a parameter.
    if (button == &logoButton || button == &noticeButton)
    {
        showAboutDialog();
        return;
    }

    // A ToggleButton flips its own state before this callback runs, so getToggleState is the new
    // value to send.
    auto* sw = dynamic_cast<juce::AudioParameterBool*>(parameterNamed(button->getName()));
    if (sw == nullptr)
        return;

    if (button == powerButton.get() || button == beatButton.get())
    {
        // The gesture pair goes to the host even when the state already matches.
        const bool on = button->getToggleState();
        sw->beginChangeGesture();
        tarvell::assignNotifyingHost(*sw, on);
        sw->endChangeGesture();
    }
}
