// plugin_probe: loads an installed plug-in the way a host does and says whether it works.
//
//   plugin_probe vst3 BUNDLE       through the dlopen host: the factory lists the effect
//                                  "Tarvell", an instance is created and initialised, its state read
//   plugin_probe lv2 BINARY URI    through the lilv host: the description of the bundle BINARY
//                                  sits in names URI with BINARY as its code, and the plug-in
//                                  instantiates with the features it requires, offers the state
//                                  interface and activates
//
// Exit status: 0 when the plug-in loads and works, 1 when not, 2 for a wrong command line.

#include "lv2_host.h"
#include "vst3_host.h"

#include <lv2/state/state.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
int probeLv2(const std::string& binary, const std::string& uri)
{
    using namespace tarvell::lv2host;
    // lilv reads the description of the bundle the binary sits in, as hosts find it.
    const World world(std::filesystem::path(binary).parent_path().string());
    const auto* plugin = world.plugin(uri);
    if (plugin == nullptr)
        return fail("the bundle describes no plug-in " + uri);
    std::error_code ec;
    if (!std::filesystem::equivalent(World::libraryPath(plugin), binary, ec))
        return fail("the bundle names " + World::libraryPath(plugin) + " as the binary, not " + binary);

    UridMap map;
    Features features;
    features.maxBlockLength = 4096;
    std::string error;
    auto instance = Instance::create(world, uri, 48000.0, features, map, &error);
    if (instance == nullptr)
        return fail("the plug-in does not instantiate: " + error);
    if (lilv_instance_get_extension_data(instance->get(), LV2_STATE__interface) == nullptr)
        return fail("the plug-in offers no state interface");
    instance->activate();
    instance->deactivate();
    std::printf("ok: %s gives %s, which instantiates and activates\n", binary.c_str(), uri.c_str());
    return 0;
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
