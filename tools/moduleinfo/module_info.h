#pragma once

// Reads a VST3 module's factory the way a host scanner does and turns it into the
// moduleinfo.json that hosts read instead of loading the module.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvell::moduleinfo
{
struct Snapshot
{
    double scaleFactor = 1.0;
    std::string path; // relative to the bundle folder
};

struct ClassEntry
{
    std::string cid; // 32 upper-case hex digits, bytes in the order they lie in the ID
    std::string category;
    std::string name;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    std::vector<std::string> subCategories;
    std::uint32_t classFlags = 0;
    std::int32_t cardinality = 0;
    std::vector<Snapshot> snapshots;
};

struct ModuleDescription
{
    std::string name;
    std::string version;
    std::string vendor;
    std::string url;
    std::string email;
    std::int32_t factoryFlags = 0;
    std::string compatibilityJson = "[]"; // as the module's compatibility class answers it
    std::vector<ClassEntry> classes;
};

// Loads the module of `bundlePath` (Name.vst3), asks its factory and unloads it again.
// False with a reason in `error` when the bundle is not a loadable VST3 module.
bool describeBundle(const std::string& bundlePath, ModuleDescription& out, std::string& error);

std::string toJson(const ModuleDescription& module);

// "Fx|Dynamics|Mastering" -> {"Fx", "Dynamics", "Mastering"}; empty text gives an empty list.
std::vector<std::string> splitSubCategories(const std::string& text);

std::string jsonQuoted(const std::string& text);
} // namespace tarvell::moduleinfo
