/*
 * Embeds an LV2 window as a host does. The constructor dlopens the binary, takes its first
 * descriptor, builds features whose handles point back at this Window, and instantiates the
 * window. Later calls go through that descriptor and handle. A failure is recorded in `problem`
 * and leaves the handle null, so idle, portEvent and close then do nothing.
 */
#include "lv2_ui.h"

#include <lv2/atom/atom.h>

#include <dlfcn.h>

namespace tarvell::lv2host
{
Window::Window(const std::string& uiBinary, const std::string& pluginUri, UridMap& map, unsigned long parent,
               const UiOptions& uiOptions)
    : urids(map)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
    // binary's symbols out of the global namespace.
    library = dlopen(uiBinary.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto descriptorOf =
        library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"))
                           : nullptr;
    // Only descriptor 0 is taken, and its URI is not compared with pluginUri.
    ui = descriptorOf != nullptr ? descriptorOf(0) : nullptr;
    if (ui == nullptr)
    {
        // dlerror is read only when dlopen itself failed; a missing symbol or descriptor gives the
        // message without a reason.
        const char* why = library == nullptr ? dlerror() : nullptr;
        problem = "no LV2 window in " + uiBinary + (why != nullptr ? std::string(": ") + why : std::string());
        return;
    }

    // Records the size the window asks for and answers 0, which is success.
    resize = {this, [](LV2UI_Feature_Handle self, int w, int h)
              {
                  static_cast<Window*>(self)->width = w;
                  static_cast<Window*>(self)->height = h;
                  return 0;
              }};
    touch = {this, [](LV2UI_Feature_Handle self, std::uint32_t port, bool grabbed) {
                 static_cast<Window*>(self)->log.push_back(
                     {grabbed ? UiEvent::touchOn : UiEvent::touchOff, port, 0.0f});
             }};
    // The scale lives in a member so the option's value pointer stays valid; setScaleFactor later
    // writes the same member.
    if (uiOptions.scaleFactor)
    {
        scale = *uiOptions.scaleFactor;
        options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(LV2_UI__scaleFactor), sizeof(float),
                           map.map(LV2_ATOM__Float), &scale});
    }
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    // The idle feature carries null data and only announces that the host calls idle. The features
    // point at members of this Window, which is why it cannot be copied.
    featureData = {{LV2_URID__map, map.mapFeature()}, {LV2_UI__parent, reinterpret_cast<void*>(parent)},
                   {LV2_UI__resize, &resize},         {LV2_UI__touch, &touch},
                   {LV2_UI__idleInterface, nullptr},  {LV2_OPTIONS__options, options.data()}};
    for (auto& f : featureData)
        features.push_back(&f);
    features.push_back(nullptr);

    LV2UI_Widget widget = nullptr;
    handle = ui->instantiate(
        ui, pluginUri.c_str(), nullptr,
        [](LV2UI_Controller self, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
           const void* buffer)
        {
            auto& window = *static_cast<Window*>(self);
            float value = 0.0f;
            // Only a 4-byte float-protocol write with a buffer updates `values`, but every write
            // is logged, with 0 as the value for the others.
            if (protocol == 0 && size == sizeof(float) && buffer != nullptr)
            {
                value = *static_cast<const float*>(buffer);
                window.values[port] = value;
            }
            window.log.push_back({UiEvent::write, port, value, size, protocol});
        },
        this, &widget, features.data());
    if (handle == nullptr)
    {
        problem = "the window refused to open";
        return;
    }
    // A missing widget is reported but does not make ok() false; a missing idle interface does.
    if (widget == nullptr)
        problem = "the window gave the host no widget";
    idleInterface = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    if (idleInterface == nullptr)
        problem = "the window offers no idle interface";
}

Window::~Window()
{
    // The window is cleaned up before dlclose, because its cleanup code lives in the library.
    close();
    if (library != nullptr)
        dlclose(library);
}

void Window::close()
{
    if (handle != nullptr)
        ui->cleanup(handle);
    // Nulling the handle makes close() safe to repeat and turns later calls into no-ops.
    handle = nullptr;
}

void Window::idle()
{
    if (handle != nullptr && idleInterface != nullptr)
        idleInterface->idle(handle);
}

void Window::portEvent(std::uint32_t port, float value)
{
    // The float form is protocol 0 with a 4-byte buffer.
    portEvent(port, sizeof(value), 0, &value);
}

void Window::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    if (handle != nullptr && ui->port_event != nullptr)
        ui->port_event(handle, port, size, format, buffer);
}

bool Window::setScaleFactor(float newScale)
{
    const auto* interface =
        static_cast<const LV2_Options_Interface*>(ui->extension_data(LV2_OPTIONS__interface));
    if (handle == nullptr || interface == nullptr || interface->set == nullptr)
        return false;
    // The new scale is stored where the option points, then handed to the window's set; only
    // LV2_OPTIONS_SUCCESS counts as true.
    scale = newScale;
    const LV2_Options_Option change[] = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_UI__scaleFactor),
                                          sizeof(float), urids.map(LV2_ATOM__Float), &scale},
                                         {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    return interface->set(handle, change) == LV2_OPTIONS_SUCCESS;
}

std::optional<float> Window::written(std::uint32_t port) const
{
    const auto it = values.find(port);
    // A port stays empty until the window writes a float to it.
    return it != values.end() ? std::optional<float>(it->second) : std::nullopt;
}
} // namespace tarvell::lv2host
