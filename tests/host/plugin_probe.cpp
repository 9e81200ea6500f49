// plugin_probe: loads an installed plug-in the way a host does and says whether it works.
//
//   plugin_probe vst3 BUNDLE       through the dlopen host: the factory lists the effect
//                                  "Tarvell", an instance is created and initialised, its state read
//   plugin_probe lv2 BINARY URI    the module's lv2_descriptor lists URI, and the plug-in
//                                  instantiates with the features it requires, offers the state
//                                  interface and activates
//
// Exit status: 0 when the plug-in loads and works, 1 when not, 2 for a wrong command line.

#include "vst3_host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
int fail(const std::string& message)
{
    std::fprintf(stderr, "FAIL: %s\n", message.c_str());
    return 1;
}

int probeVst3(const std::string& bundle)
{
    using namespace tarvell::vst3host;
    std::string error;
    auto module = Module::load(bundle, &error);
    if (module == nullptr)
        return fail("the VST3 module does not load: " + error);

    bool listed = false;
    for (const auto& c : module->classes())
        listed = listed || (fieldText(c.info2.category) == kVstAudioEffectClass &&
                            fieldText(c.info2.name) == "Tarvell");
    if (!listed)
        return fail("the factory lists no effect named Tarvell");

    auto instance = PluginInstance::create(*module, &error);
    if (instance == nullptr)
        return fail("no instance: " + error);
    if (instance->getState().empty())
        return fail("the instance gives no state");
    std::printf("ok: %s loads, lists Tarvell and makes an instance\n", bundle.c_str());
    return 0;
}

//==============================================================================
// The URID map a host offers: every URI gets the next number, never 0.
struct UridMap
{
    std::vector<std::string> uris;

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*>(handle);
        for (std::size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        self.uris.emplace_back(uri);
        return static_cast<LV2_URID>(self.uris.size());
    }
};

int probeLv2(const std::string& binary, const std::string& uri)
{
    void* handle = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return fail("the LV2 module does not load: " + std::string(::dlerror()));

    int status = 0;
    using DescriptorFunction = const LV2_Descriptor* (*)(std::uint32_t);
    const auto descriptorAt = reinterpret_cast<DescriptorFunction>(::dlsym(handle, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = nullptr;
    for (std::uint32_t i = 0; descriptorAt != nullptr && descriptor == nullptr; ++i)
    {
        const auto* d = descriptorAt(i);
        if (d == nullptr)
            break;
        if (uri == d->URI)
            descriptor = d;
    }

    if (descriptor == nullptr)
        status = fail("the module has no lv2_descriptor for " + uri);
    else
    {
        UridMap uridMap;
        LV2_URID_Map map{&uridMap, &UridMap::map};
        const std::int32_t maxBlock = 4096;
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, UridMap::map(&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof(maxBlock),
             UridMap::map(&uridMap, LV2_ATOM__Int), &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

        auto bundle = binary.substr(0, binary.find_last_of('/') + 1);
        LV2_Handle instance = descriptor->instantiate(descriptor, 48000.0, bundle.c_str(), features);
        if (instance == nullptr)
            status = fail("the plug-in does not instantiate");
        else
        {
            if (descriptor->extension_data == nullptr ||
                descriptor->extension_data(LV2_STATE__interface) == nullptr)
                status = fail("the plug-in offers no state interface");
            if (descriptor->activate != nullptr)
                descriptor->activate(instance);
            if (descriptor->deactivate != nullptr)
                descriptor->deactivate(instance);
            descriptor->cleanup(instance);
        }
    }

    ::dlclose(handle);
    if (status == 0)
        std::printf("ok: %s gives %s, which instantiates and activates\n", binary.c_str(), uri.c_str());
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string format = argc > 1 ? argv[1] : "";
    if (format == "vst3" && argc == 3)
        return probeVst3(argv[2]);
    if (format == "lv2" && argc == 4)
        return probeLv2(argv[2], argv[3]);
    std::fprintf(stderr, "usage: plugin_probe vst3 BUNDLE | lv2 BINARY URI\n");
    return 2;
}
