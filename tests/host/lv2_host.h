#pragma once

// A small LV2 host for tests, on lilv (the library most Linux LV2 hosts are built on): reads a
// built bundle's description, instantiates the plug-in with the features a test chooses, and
// drives it through the plain LV2 calls, the way a host's engine does. No framework code on
// this side.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvell::lv2host
{
// The host's URID map. Mapping happens while setting up, never on the audio thread.
class UridMap
{
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    mutable std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris; // by URID - 1
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

// What the host offers at instantiation. Every member can be left out, as hosts do.
struct Features
{
    bool uridMap = true;
    bool options = true; // the options feature, with the lengths below
    std::optional<std::int32_t> maxBlockLength = 512;
    std::optional<std::int32_t> nominalBlockLength;
    bool boundedBlockLength = true;

    static Features none() { return {false, false, std::nullopt, std::nullopt, false}; }
};

// The bundle's description, read by lilv from the bundle folder alone.
class World
{
public:
    explicit World(const std::string& bundlePath);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The plug-in with this URI in the bundle; null when there is none.
    const LilvPlugin* plugin(const std::string& uri) const;
    // The file of the binary that holds this plug-in's code.
    static std::string libraryPath(const LilvPlugin* plugin);
    // A port of the plug-in, found by its symbol in the description alone (its binary is not
    // loaded): its index, -1 when there is none, and its default value.
    int portIndex(const std::string& uri, const std::string& symbol) const;
    float portDefault(const std::string& uri, const std::string& symbol) const;
    // The binary of the plug-in's X11 window (ui:X11UI) named `uiUri`, found as hosts find it in the
    // description; empty when there is none.
    std::string x11UiBinary(const std::string& uri, const std::string& uiUri) const;
    LilvWorld* get() const { return world; }

private:
    LilvWorld* world;
};

// An event sequence as a host hands it to an atom input port: the room is reserved up front, so
// that filling it needs no allocation on the audio thread.
class EventSequence
{
public:
    EventSequence(UridMap& map, std::size_t capacityBytes = 8192);

    void clear();
    // A patch:Set of `property` (a URI, mapped beforehand with propertyUrid) to a float.
    bool addPatchSet(std::int64_t frame, LV2_URID property, float value);
    // Any atom as the event body, to give the plug-in what a careless host would.
    bool addEvent(std::int64_t frame, LV2_URID type, const void* body, std::uint32_t size);

    LV2_Atom_Sequence* data() { return reinterpret_cast<LV2_Atom_Sequence*>(buffer.data()); }
    // An output port's buffer as a host prepares it before each run: all of the room free.
    void prepareForOutput();

private:
    UridMap& map;
    std::vector<std::uint64_t> buffer; // 8-byte aligned, as atoms must be
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame frame;
    LV2_URID patchSet, patchProperty, patchValue, atomFloat, atomSequence, atomChunk;
};

// One instance, with its ports found by symbol.
class Instance
{
public:
    static std::unique_ptr<Instance> create(const World& world, const std::string& uri, double sampleRate,
                                            const Features& features, UridMap& map, std::string* error);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The port with this symbol; -1 when there is none.
    int port(const std::string& symbol) const;
    const std::vector<int>& audioInputs() const { return ins; }
    const std::vector<int>& audioOutputs() const { return outs; }
    // The port's default from the description.
    float defaultValue(int port) const;

    void connect(int port, void* data)
    {
        lilv_instance_connect_port(instance, static_cast<std::uint32_t>(port), data);
    }
    void activate() { lilv_instance_activate(instance); }
    void deactivate() { lilv_instance_deactivate(instance); }
    void run(std::uint32_t frames) { lilv_instance_run(instance, frames); }

    // The plug-in's state as a host saves it with its session: lilv's state text, with the
    // control ports' values `portValue(symbol)` gives (none when it is null).
    using PortValue = std::optional<float> (*)(const std::string& symbol, void* user);
    std::string saveState(UridMap& map, PortValue portValue, void* user);
    // Restores such a text: the plug-in's own state, and each port value through `setPort`
    // (left out when it is null).
    using SetPort = void (*)(const std::string& symbol, float value, void* user);
    bool restoreState(UridMap& map, const std::string& text, SetPort setPort, void* user);
    // The same from a state file as hosts keep them beside a session (relative URIs resolve
    // against the file).
    bool restoreStateFile(UridMap& map, const std::string& path, SetPort setPort, void* user);

    LilvInstance* get() const { return instance; }
    const LilvPlugin* plugin() const { return lilvPlugin; }

private:
    Instance() = default;
    bool restore(UridMap& map, LilvState* state, SetPort setPort, void* user);

    LilvWorld* world = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<int> ins, outs;
    std::map<std::string, int> symbols;
    std::vector<float> defaults;
    // What the features point to, alive as long as the instance.
    std::vector<LV2_Options_Option> options;
    std::int32_t maxBlock = 0, nominalBlock = 0;
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> featureList;
};
} // namespace tarvell::lv2host
