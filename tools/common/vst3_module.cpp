/*
 * Finds and loads a VST3 bundle's shared object. bundleFolder normalises the path, and
 * bundleBinary names the .so inside it for this machine. LoadedModule::load opens that file,
 * resolves its three exports and calls ModuleEntry; the destructor undoes this in reverse.
 */
#include "vst3_module.h"

#include <dlfcn.h>
#include <sys/utsname.h>

namespace tarvell::vst3module
{
namespace fs = std::filesystem;

namespace
{
std::string machineName()
{
    utsname names{};
    // If uname fails, x86_64 is assumed.
    return ::uname(&names) == 0 ? std::string(names.machine) : std::string("x86_64");
}
} // namespace

fs::path bundleFolder(const std::string& path)
{
    auto folder = fs::absolute(fs::path(path)).lexically_normal();
    // A trailing slash normalises to an empty filename; taking the parent drops it, so
    // "Name.vst3/" becomes "Name.vst3".
    if (!folder.has_filename())
        folder = folder.parent_path();
    return folder;
}

fs::path bundleBinary(const fs::path& bundle)
{
    return bundle / "Contents" / (machineName() + "-linux") / (bundle.stem().string() + ".so");
}

std::unique_ptr<LoadedModule> LoadedModule::load(const std::string& file, std::string& error)
{
    std::unique_ptr<LoadedModule> module(new LoadedModule());
    // RTLD_NOW binds every symbol at once, so unresolved ones fail here.
    module->handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr)
    {
        const char* reason = ::dlerror();
        error = "cannot load " + file + ": " + (reason != nullptr ? reason : "unknown reason");
        // The unique_ptr frees the module on each early return; the destructor then closes the
        // handle but skips ModuleExit while entered is false.
        return nullptr;
    }

    using EntryFunction = bool (*)(void*);
    const auto entry = reinterpret_cast<EntryFunction>(module->symbol("ModuleEntry"));
    module->exitFunction = reinterpret_cast<ExitFunction>(module->symbol("ModuleExit"));
    module->factoryFunction = reinterpret_cast<FactoryFunction>(module->symbol("GetPluginFactory"));
    if (entry == nullptr || module->exitFunction == nullptr || module->factoryFunction == nullptr)
    {
        error = file + " does not export ModuleEntry, ModuleExit and GetPluginFactory";
        return nullptr;
    }

    module->entered = entry(module->handle);
    if (!module->entered)
    {
        error = "ModuleEntry of " + file + " failed";
        return nullptr;
    }
    return module;
}

LoadedModule::~LoadedModule()
{
    if (entered)
        exitFunction();
    if (handle != nullptr)
        ::dlclose(handle);
}

Steinberg::IPluginFactory* LoadedModule::factory() const
{
    return factoryFunction != nullptr ? factoryFunction() : nullptr;
}

void* LoadedModule::symbol(const char* name) const
{
    return handle != nullptr ? ::dlsym(handle, name) : nullptr;
}
} // namespace tarvell::vst3module
