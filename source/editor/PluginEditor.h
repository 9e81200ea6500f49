#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class CustomLookAndFeel_MainSlider;
class CustomLookAndFeel_BypassBtn;
class CustomLookAndFeel_BeatBtn;
class CustomLookAndFeel_NoticationBtn;

namespace tarvell
{
namespace platform
{
class DesktopScaleWatch;
}
struct ParameterDescription;
struct UpdateCheckResult;
class ScaledPanel;
} // namespace tarvell

// The fixed 360 × 580 skinned window over a processor whose parameters are the parameter table's
// rows, in its order (tarvell::switchAt / continuousAt). Controls write parameters on user edits
// (inside change gestures) and a 50 ms timer copies parameter values back into them, so host
// automation shows without the editor ever writing anything back. The controls follow the
// parameters through the timer, not as their listeners: host automation reaches the
// parameters on the audio thread, where the VST3 wrapper sets them without telling any
// listener (a notification there would take the parameter's listener lock), so a listener
// would miss it.
//
// At 100 % it paints the compiled pictures; at any other display scale it paints the panel drawn
// for that scale (tarvell::ScaledPanel). The scale is the host's once the host has sent one (the
// framework passes it to setScaleFactor), else the desktop's, which the framework applies to its
// standalone windows only: the editor applies it itself in a plug-in, never on top of the host's.
class TarvellAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Slider::Listener,
                                    public juce::Timer,
                                    public juce::Button::Listener
{
public:
    // How the window around the editor deals with the desktop's display scale; it differs by format.
    enum class DesktopScaleRule
    {
        followChanges,   // read at opening and again on each change the desktop announces (VST3)
        readAtOpening,   // read at opening only: the host's window is sized once (LV2)
        leftToFramework, // the framework scales its own window (Standalone)
    };
    static DesktopScaleRule desktopScaleRuleFor(juce::AudioProcessor::WrapperType format);

    // The rule follows from the processor's wrapper type.
    explicit TarvellAudioProcessorEditor(juce::AudioProcessor& owner);
    TarvellAudioProcessorEditor(juce::AudioProcessor& owner, DesktopScaleRule rule);
    ~TarvellAudioProcessorEditor() override;

    // Sets the controls from the parameters now, writing nothing back; the timer does it on each tick.
    void showParameterValues();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The host's scale; 1 until the host sends one.
    void setScaleFactor(float newScale) override;

    void timerCallback() override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;

    juce::AudioParameterFloat* getParameterForSlider(juce::Slider* slider);
    void showAboutDialog();

private:
    friend struct EditorTestAccess;

    // A switch for the parameter, added as a child, lit until the first tick.
    std::unique_ptr<juce::ToggleButton> addSwitch(const tarvell::ParameterDescription& parameter,
                                                  juce::LookAndFeel& switchLookAndFeel);
    // The first of the processor's parameters with this name (the binding of the controls).
    juce::AudioProcessorParameter* parameterNamed(const juce::String& name) const;

    void showNewVersionNotice(const juce::String& aboutTitle, const juce::String& aboutText, bool japanese);
    void showAboutWindow(const juce::String& title, const juce::String& text);
    void startUpdateCheck();
    bool refreshUpdateAvailable();
    void followDesktopScale();
    void applyScale();
    // The host's scale once it has sent one, else the desktop's.
    float shownScale() const { return hostSentScale ? hostScale : desktopScale; }

    juce::AudioProcessor& audioProcessor;
    const DesktopScaleRule desktopScaleRule;

    // Declared ahead of the controls so that they outlive them.
    std::unique_ptr<CustomLookAndFeel_MainSlider> mainSliderLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_BypassBtn> bypassButtonLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_BeatBtn> beatButtonLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_NoticationBtn> noticeButtonLookAndFeel;

    std::unique_ptr<juce::Slider> amountSlider;
    std::unique_ptr<juce::ToggleButton> powerButton;
    std::unique_ptr<juce::ToggleButton> beatButton;
    juce::ImageButton logoButton;
    juce::ImageButton noticeButton;
    std::atomic<bool> updateAvailable{false};
    std::shared_ptr<tarvell::UpdateCheckResult> updateCheck;
    // Destroyed in reverse order: the About window first, then the notice.
    std::unique_ptr<juce::AlertWindow> noticeWindow;
    std::unique_ptr<juce::AlertWindow> aboutWindow;

    // The wrappers call setScaleFactor(1) when the host has said nothing; any other value means the
    // host passes scales, and from then on its value holds.
    bool hostSentScale = false;
    float hostScale = 1.0f;
    float desktopScale = 1.0f;
    std::unique_ptr<tarvell::platform::DesktopScaleWatch> desktopScaleWatch;
    bool lookedAtDesktopWhileShowing = false;
    // The panel drawn at the scale last painted, kept while this editor shows at that scale.
    std::shared_ptr<tarvell::ScaledPanel> scaledPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarvellAudioProcessorEditor)
};
