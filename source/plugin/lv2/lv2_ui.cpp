// The LV2 window's entry point, the library's only exported symbol. The framework runs on the
// host's UI thread and nowhere else of its own accord: it starts with the first window, takes the
// thread that opens it for its message thread, dispatches its messages (timers, X events, repaints)
// in the host's idle calls, and shuts down with the last window, on that thread. Shutting down
// stops and joins every thread it started (its timer thread, the update check), so once cleanup()
// has returned for the last window nothing of the library runs and the host may unload it.

#include "lv2_ports.h"
#include "lv2_ui_window.h"

#include <lv2/core/lv2.h>

#include <cstring>
#include <memory>
#include <string>

namespace juce
{
// The framework's own message pump (juce_linux_Messaging.cpp).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace tarvell::lv2
{
namespace
{
void makeThisTheMessageThread()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

struct OnThisThread
{
    OnThisThread() { makeThisTheMessageThread(); }
};

// One open window, with its share in the framework's life.
struct Instance
{
    explicit Instance(const HostSide& host) : window(host) {}

    juce::ScopedJuceInitialiser_GUI framework;
    OnThisThread messageThread;
    UiWindow window;
};

template <typename Data> Data featureData(const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return static_cast<Data>((*f)->data);
    return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    HostSide host;
    host.write = write;
    host.controller = controller;
    host.parent = featureData<void*>(features, LV2_UI__parent);
    host.resize = featureData<const LV2UI_Resize*>(features, LV2_UI__resize);
    host.touch = featureData<const LV2UI_Touch*>(features, LV2_UI__touch);
    host.map = featureData<const LV2_URID_Map*>(features, LV2_URID__map);
    host.scaleFactor =
        findScaleFactor(host.map, featureData<const LV2_Options_Option*>(features, LV2_OPTIONS__options));
    if (pluginUri == nullptr || std::strcmp(pluginUri, TARVELL_LV2_URI) != 0 || write == nullptr ||
        widget == nullptr || host.parent == nullptr)
        return nullptr;

    auto instance = std::make_unique<Instance>(host);
    *widget = instance->window.widget();
    return instance.release();
}

void cleanup(LV2UI_Handle handle)
{
    if (handle == nullptr)
        return;
    makeThisTheMessageThread();
    delete static_cast<Instance*>(handle);
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer)
{
    static_cast<Instance*>(handle)->window.portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle)
{
    makeThisTheMessageThread();
    // Bounded, so that a burst of messages cannot hold the host's UI thread.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
    return 0;
}

const void* extensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface{idle};
    static const LV2UI_Resize resizeInterface{
        nullptr, [](LV2UI_Feature_Handle handle, int width, int height)
        { return static_cast<Instance*>(handle)->window.resizeFromHost(width, height); }};
    static const LV2_Options_Interface optionsInterface{
        [](LV2_Handle handle, LV2_Options_Option* options)
        { return static_cast<Instance*>(handle)->window.getOptions(options); },
        [](LV2_Handle handle, const LV2_Options_Option* options)
        { return static_cast<Instance*>(handle)->window.setOptions(options); }};
    // noUserResize has no data; it is listed as the framework's window listed it.
    static const LV2_Feature interfaces[] = {
        {LV2_UI__idleInterface, const_cast<LV2UI_Idle_Interface*>(&idleInterface)},
        {LV2_UI__resize, const_cast<LV2UI_Resize*>(&resizeInterface)},
        {LV2_UI__noUserResize, nullptr},
        {LV2_OPTIONS__interface, const_cast<LV2_Options_Interface*>(&optionsInterface)}};
    if (uri != nullptr)
        for (const auto& i : interfaces)
            if (std::strcmp(i.URI, uri) == 0)
                return i.data;
    return nullptr;
}

const std::string& uiUri()
{
    static const std::string uri = std::string(TARVELL_LV2_URI) + uiSuffix;
    return uri;
}
} // namespace
} // namespace tarvell::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index)
{
    using namespace tarvell::lv2;
    static const LV2UI_Descriptor descriptor{uiUri().c_str(), instantiate, cleanup, portEvent, extensionData};
    return index == 0 ? &descriptor : nullptr;
}
