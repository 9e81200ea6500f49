#pragma once

// A VST3 module loaded the way a Linux host loads it: the bundle's shared object for this
// machine, dlopen, the module's entry call and its factory, undone in reverse order. Shared by
// the tools and the test host that talk to a built module through the VST3 interfaces alone.

#include <pluginterfaces/base/ipluginbase.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tarvell::vst3module
{
// A bundle path as one absolute folder path, with "." and ".." resolved by name and no trailing
// slash: "Name.vst3/" and "Name.vst3/Contents/x86_64-linux/../.." both give ".../Name.vst3".
std::filesystem::path bundleFolder(const std::string& path);

// The shared object a bundle folder holds for this machine: Contents/<machine>-linux/<name>.so,
// <name> being the folder's name without its extension.
std::filesystem::path bundleBinary(const std::filesystem::path& bundle);

class LoadedModule
{
public:
    // Loads the shared object `file` and calls its ModuleEntry. Null, with the reason in `error`,
    // when it does not load, lacks ModuleEntry, ModuleExit or GetPluginFactory, or its entry call
    // fails.
    static std::unique_ptr<LoadedModule> load(const std::string& file, std::string& error);

    // ModuleExit, then the library is closed. Every object of the module must be gone by then.
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // What GetPluginFactory returns: a reference the caller releases, or null.
    Steinberg::IPluginFactory* factory() const;

    void* symbol(const char* name) const;

private:
    LoadedModule() = default;

    using ExitFunction = bool (*)();
    using FactoryFunction = Steinberg::IPluginFactory* (*)();

    void* handle = nullptr;
    ExitFunction exitFunction = nullptr;
    FactoryFunction factoryFunction = nullptr;
    bool entered = false;
};
} // namespace tarvell::vst3module
