#pragma once

// The plug-in's editor as an LV2 window (ui:X11UI) inside the host's X window. It reaches the
// plug-in through its ports alone: the host's port events set the window's own parameters and the
// controls at once, and the user's edits go to the host as port writes, inside ui:touch gestures
// where the host offers them. No plug-in instance is needed in the process.

#include "ui_parameters.h"
#include "processor/parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class TarvellAudioProcessorEditor;

namespace tarvell::lv2
{
// What the host gave the window at instantiate.
struct HostSide
{
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    void* parent = nullptr;               // ui:parent: the host's X window
    const LV2UI_Resize* resize = nullptr; // ui:resize, when offered
    const LV2UI_Touch* touch = nullptr;   // ui:touch, when offered
    const LV2_URID_Map* map = nullptr;    // urid:map, for the options
    std::optional<float> scaleFactor;     // ui:scaleFactor among the host's options
};

// The host's ui:scaleFactor among `options` (a number of any atom type the option may carry);
// nothing when absent, without a URID map, or not a positive finite number.
std::optional<float> findScaleFactor(const LV2_URID_Map* map, const LV2_Options_Option* options);

// Lives and is called on the host's UI thread, which the framework takes for its message thread.
class UiWindow final : private juce::Component,
                       private juce::ComponentListener,
                       private juce::AudioProcessorListener
{
public:
    explicit UiWindow(const HostSide& host);
    ~UiWindow() override;

    // The window's X window, for the host.
    void* widget() const { return getWindowHandle(); }

    // A port's value from the host. Only the parameters' control ports in the float protocol (format 0,
    // or ui:floatProtocol's URID) count; anything else, and a value that is not a number, is ignored.
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);

    // The host resizes the window (ui:resize as the window's interface), in the host's units.
    int resizeFromHost(int width, int height);

    // opts:interface, for ui:scaleFactor.
    std::uint32_t getOptions(LV2_Options_Option* options);
    std::uint32_t setOptions(const LV2_Options_Option* options);

private:
    void resized() override;
    void paint(juce::Graphics& g) override;
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    void touch(int row, bool grabbed);
    juce::Rectangle<int> editorArea() const;
    // Sizes the window to the editor at its scale and tells the host.
    void requestResize();

    // A patch:Set the plug-in sent on its event output (a restored state, a patch:Set it took):
    // the row and value it names, or -1.
    std::pair<int, float> patchSetIn(std::uint32_t size, const void* buffer) const;

    HostSide host;
    LV2_URID floatProtocol = 0; // ui:floatProtocol's URID; 0 without a map, which format 0 means anyway
    // For the plug-in's own notices; all 0 without a map, when none can be read.
    struct Urids
    {
        LV2_URID eventTransfer = 0, atomObject = 0, atomUrid = 0, atomFloat = 0, patchSet = 0,
                 patchProperty = 0, patchValue = 0;
        std::array<LV2_URID, static_cast<std::size_t>(parameterCount)> property{};
    } urids;
    float hostScale = 1.0f; // the wrappers' "nothing sent"
    UiParameters parameters;
    std::unique_ptr<TarvellAudioProcessorEditor> editor;
    // Rows the user holds. The host's values for them are ignored meanwhile: a host that echoes the
    // window's own writes late would pull the knob back under the user's hand.
    std::array<bool, static_cast<std::size_t>(parameterCount)> held{};
    bool hostRequestedResize = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UiWindow)
};
} // namespace tarvell::lv2
