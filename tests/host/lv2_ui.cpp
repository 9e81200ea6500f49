#include "lv2_ui.h"

#include <lv2/instance-access/instance-access.h>

#include <dlfcn.h>

namespace tarvell::lv2host
{
Window::Window(Instance& plugin, UridMap& map, unsigned long parent)
{
    // The window's code lives in the plug-in's binary, which lilv has loaded already.
    library = dlopen(World::libraryPath(plugin.plugin()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    const auto descriptorOf =
        library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"))
                           : nullptr;
    ui = descriptorOf != nullptr ? descriptorOf(0) : nullptr;
    if (ui == nullptr)
    {
        problem = "the plug-in's binary has no LV2 window";
        return;
    }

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
    featureData = {{LV2_URID__map, map.mapFeature()},
                   {LV2_UI__parent, reinterpret_cast<void*>(parent)},
                   {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(plugin.get())},
                   {LV2_UI__resize, &resize},
                   {LV2_UI__touch, &touch},
                   {LV2_UI__idleInterface, nullptr}};
    for (auto& f : featureData)
        features.push_back(&f);
    features.push_back(nullptr);

    LV2UI_Widget widget = nullptr;
    handle = ui->instantiate(
        ui, lilv_node_as_uri(lilv_plugin_get_uri(plugin.plugin())), nullptr,
        [](LV2UI_Controller self, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
           const void* buffer)
        {
            if (protocol == 0 && size == sizeof(float))
                static_cast<Window*>(self)->log.push_back(
                    {UiEvent::write, port, *static_cast<const float*>(buffer)});
        },
        this, &widget, features.data());
    if (handle == nullptr)
    {
        problem = "the plug-in refused to open its window";
        return;
    }
    idleInterface = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    if (idleInterface == nullptr)
        problem = "the window offers no idle interface";
}

Window::~Window()
{
    if (handle != nullptr)
        ui->cleanup(handle);
    if (library != nullptr)
        dlclose(library);
}

void Window::idle()
{
    if (handle != nullptr && idleInterface != nullptr)
        idleInterface->idle(handle);
}
} // namespace tarvell::lv2host
