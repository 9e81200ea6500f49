/*
 * Implements the test LV2 host on lilv. UridMap hands out URIDs and serves them through the map
 * and unmap features. World loads one bundle's description and looks up plug-ins, ports and window
 * binaries in it. EventSequence forges atom events into a buffer reserved up front.
 * Instance::create collects port indices, defaults and the chosen features, then instantiates the
 * plug-in, whose state is saved and restored through lilv. The instance's features point into the
 * UridMap it was created with, so that map must stay alive as long as the instance.
 */
#include "lv2_host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>

namespace tarvell::lv2host
{
//==============================================================================
UridMap::UridMap()
{
    // The C callbacks get `this` back as their handle and forward to the members, which is why a
    // UridMap cannot be copied.
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*>(handle)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<const UridMap*>(handle)->unmap(urid); };
}

// Under the mutex: a known URI returns its old ID, and a new one is appended to `uris` and gets
// its position plus one. The first URI therefore maps to 1 and the second to 2, and 0 is never
// handed out.
LV2_URID UridMap::map(const char* uri)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = ids.find(uri);
    if (found != ids.end())
        return found->second;
    uris.emplace_back(uri);
    const auto urid = static_cast<LV2_URID>(uris.size());
    ids.emplace(uri, urid);
    return urid;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    // URID 3 reads uris[2]; 0, or a URID past the last one handed out, gives null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
World::World(const std::string& bundlePath) : world(lilv_world_new())
{
    // The bundle URI must end in a slash, so "/x/b.lv2" becomes "/x/b.lv2/"; an empty path becomes
    // "/".
    auto path = bundlePath;
    if (path.empty() || path.back() != '/')
        path += '/';
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, path.c_str());
    // Only this one bundle is loaded into the world.
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
}

World::~World()
{
    lilv_world_free(world);
}

const LilvPlugin* World::plugin(const std::string& uri) const
{
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    // The lookup node is freed at once; the plug-in returned belongs to the world and lives as
    // long as it does.
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return found;
}

std::string World::libraryPath(const LilvPlugin* plugin)
{
    // Turns the library's file URI into a local path; a URI that does not parse gives an empty
    // string.
    char* file = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
    std::string path = file != nullptr ? file : "";
    lilv_free(file);
    return path;
}

namespace
{
const LilvPort* portBySymbol(const World& world, const std::string& uri, const std::string& symbol)
{
    // Shared by portIndex and portDefault; null when either the plug-in or the symbol is unknown.
    const LilvPlugin* found = world.plugin(uri);
    if (found == nullptr)
        return nullptr;
    LilvNode* name = lilv_new_string(world.get(), symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(found, name);
    lilv_node_free(name);
    return port;
}
} // namespace

int World::portIndex(const std::string& uri, const std::string& symbol) const
{
    const LilvPort* port = portBySymbol(*this, uri, symbol);
    return port != nullptr ? static_cast<int>(lilv_port_get_index(plugin(uri), port)) : -1;
}

float World::portDefault(const std::string& uri, const std::string& symbol) const
{
    const LilvPort* port = portBySymbol(*this, uri, symbol);
    if (port == nullptr)
        return 0.0f;
    LilvNode* value = nullptr;
    // Only the default is asked for, so the minimum and maximum pointers are null. A port without
    // a default in the description gives 0.
    lilv_port_get_range(plugin(uri), port, &value, nullptr, nullptr);
    const float result = value != nullptr ? lilv_node_as_float(value) : 0.0f;
    lilv_node_free(value);
    return result;
}

std::string World::x11UiBinary(const std::string& uri, const std::string& uiUri) const
{
    const LilvPlugin* found = plugin(uri);
    if (found == nullptr)
        return {};
    LilvUIs* uis = lilv_plugin_get_uis(found);
    LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
    std::string path;
    // Every UI is checked, so when several match, the last one's binary wins. A UI must both carry
    // `uiUri` and be an X11UI.
    LILV_FOREACH(uis, i, uis)
    {
        const LilvUI* ui = lilv_uis_get(uis, i);
        if (uiUri != lilv_node_as_uri(lilv_ui_get_uri(ui)) || !lilv_ui_is_a(ui, x11))
            continue;
        char* file = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        path = file != nullptr ? file : "";
        lilv_free(file);
    }
    lilv_node_free(x11);
    lilv_uis_free(uis);
    return path;
}

//==============================================================================
EventSequence::EventSequence(UridMap& m, std::size_t capacityBytes) : map(m), buffer((capacityBytes + 7) / 8)
{
    lv2_atom_forge_init(&forge, map.mapFeature());
    patchSet = map.map(LV2_PATCH__Set);
    patchProperty = map.map(LV2_PATCH__property);
    patchValue = map.map(LV2_PATCH__value);
    atomFloat = map.map(LV2_ATOM__Float);
    atomSequence = map.map(LV2_ATOM__Sequence);
    atomChunk = map.map(LV2_ATOM__Chunk);
    // The URIDs are mapped here while setting up, and clear() opens the first sequence.
    clear();
}

void EventSequence::clear()
{
    // Rewinds the forge to the start of the buffer and writes a fresh sequence header (time unit
    // 0, audio frames), dropping every earlier event.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size() * 8);
    lv2_atom_forge_sequence_head(&forge, &frame, 0);
}

bool EventSequence::addPatchSet(std::int64_t at, LV2_URID property, float value)
{
    // Each forge call returns 0 once the buffer has no room, and the event is then reported as not
    // written.
    if (lv2_atom_forge_frame_time(&forge, at) == 0)
        return false;
    LV2_Atom_Forge_Frame object;
    if (lv2_atom_forge_object(&forge, &object, 0, patchSet) == 0)
        return false;
    lv2_atom_forge_key(&forge, patchProperty);
    lv2_atom_forge_urid(&forge, property);
    lv2_atom_forge_key(&forge, patchValue);
    const bool written = lv2_atom_forge_float(&forge, value) != 0;
    // Popping the frame closes the object so that its size covers the property and value.
    lv2_atom_forge_pop(&forge, &object);
    return written;
}

bool EventSequence::addEvent(std::int64_t at, LV2_URID type, const void* body, std::uint32_t size)
{
    // Short-circuits: the frame time, then the atom header, then the body, stopping at the first
    // one that does not fit.
    return lv2_atom_forge_frame_time(&forge, at) != 0 && lv2_atom_forge_atom(&forge, size, type) != 0 &&
           lv2_atom_forge_write(&forge, body, size) != 0;
}

void EventSequence::prepareForOutput()
{
    auto* sequence = data();
    sequence->atom.type = atomChunk;
    // The header becomes an empty Chunk spanning the whole buffer minus itself, which tells the
    // plug-in how much room it has: 8192 bytes give a size of 8184.
    sequence->atom.size = static_cast<std::uint32_t>(buffer.size() * 8 - sizeof(LV2_Atom));
}

//==============================================================================
std::unique_ptr<Instance> Instance::create(const World& world, const std::string& uri, double sampleRate,
                                           const Features& wanted, UridMap& map, std::string* error)
{
    const LilvPlugin* plugin = world.plugin(uri);
    if (plugin == nullptr)
    {
        if (error != nullptr)
            *error = "no plug-in " + uri + " in the bundle";
        return nullptr;
    }

    std::unique_ptr<Instance> self(new Instance);
    self->world = world.get();
    self->lilvPlugin = plugin;

    LilvNode* audio = lilv_new_uri(world.get(), LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri(world.get(), LV2_CORE__InputPort);
    const auto numPorts = lilv_plugin_get_num_ports(plugin);
    // Seeded with NaN, so a port that lilv gives no default keeps NaN. lilv fills the three arrays
    // by port index.
    self->defaults.assign(numPorts, std::nanf(""));
    std::vector<float> minimums(numPorts), maximums(numPorts);
    lilv_plugin_get_port_ranges_float(plugin, minimums.data(), maximums.data(), self->defaults.data());
    for (std::uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        self->symbols[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = static_cast<int>(i);
        // Audio ports are split by direction: input ports go to `ins` and every other audio port
        // to `outs`.
        if (lilv_port_is_a(plugin, port, audio))
            (lilv_port_is_a(plugin, port, input) ? self->ins : self->outs).push_back(static_cast<int>(i));
    }
    lilv_node_free(audio);
    lilv_node_free(input);

    // The lengths live in the instance because the options point at them; an absent length stays 0
    // and gets no option.
    self->maxBlock = wanted.maxBlockLength.value_or(0);
    self->nominalBlock = wanted.nominalBlockLength.value_or(0);
    const auto intType = map.map(LV2_ATOM__Int);
    if (wanted.maxBlockLength)
        self->options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__maxBlockLength),
                                 sizeof(std::int32_t), intType, &self->maxBlock});
    if (wanted.nominalBlockLength)
        self->options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__nominalBlockLength),
                                 sizeof(std::int32_t), intType, &self->nominalBlock});
    // An entry with key 0 and a null value ends the options array.
    self->options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    // Features are offered only as wanted; Features::none() leaves just the null terminator.
    if (wanted.uridMap)
    {
        self->featureData.push_back({LV2_URID__map, map.mapFeature()});
        self->featureData.push_back({LV2_URID__unmap, map.unmapFeature()});
    }
    if (wanted.options)
        self->featureData.push_back({LV2_OPTIONS__options, self->options.data()});
    if (wanted.boundedBlockLength)
        self->featureData.push_back({LV2_BUF_SIZE__boundedBlockLength, nullptr});
    // The pointers are taken only after featureData is complete, so no reallocation moves what
    // they point at. The list ends in null, as LV2 requires.
    for (const auto& feature : self->featureData)
        self->featureList.push_back(&feature);
    self->featureList.push_back(nullptr);

    self->instance = lilv_plugin_instantiate(plugin, sampleRate, self->featureList.data());
    // On failure `self` is destroyed with a null instance, which the destructor skips.
    if (self->instance == nullptr)
    {
        if (error != nullptr)
            *error = "the plug-in refused to instantiate";
        return nullptr;
    }
    return self;
}

Instance::~Instance()
{
    if (instance != nullptr)
        lilv_instance_free(instance);
}

int Instance::port(const std::string& symbol) const
{
    const auto found = symbols.find(symbol);
    return found != symbols.end() ? found->second : -1;
}

float Instance::defaultValue(int index) const
{
    // at() throws for -1, as returned by port() for an unknown symbol, and for any index past the
    // port count.
    return defaults.at(static_cast<std::size_t>(index));
}

namespace
{
// Carries the host's callbacks and user pointer through lilv's `void*` into the capture-less
// lambdas. `value` holds the float whose address is handed back to lilv.
struct PortCallback
{
    Instance::PortValue portValue = nullptr;
    Instance::SetPort setPort = nullptr;
    void* user = nullptr;
    LV2_URID floatType = 0;
    float value = 0.0f;
};
} // namespace

std::string Instance::saveState(UridMap& map, PortValue portValue, void* user)
{
    // The state holds the plug-in's own state plus each port value that portValue gives, typed as
    // atom:Float.
    PortCallback callback{portValue, nullptr, user, map.map(LV2_ATOM__Float)};
    LilvState* state = lilv_state_new_from_instance(
        lilvPlugin, instance, map.mapFeature(), nullptr, nullptr, nullptr, nullptr,
        [](const char* symbol, void* data, std::uint32_t* size, std::uint32_t* type) -> const void*
        {
            auto& cb = *static_cast<PortCallback*>(data);
            // Returning null leaves the port out of the state. The pointer returned is to
            // cb.value, which the next port overwrites.
            const auto value = cb.portValue != nullptr ? cb.portValue(symbol, cb.user) : std::nullopt;
            if (!value)
                return nullptr;
            cb.value = *value;
            *size = sizeof(float);
            *type = cb.floatType;
            return &cb.value;
        },
        &callback, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    if (state == nullptr)
        return {};
    // Serialised with a fixed subject URI. A failed state or a null text both give an empty
    // string.
    char* text = lilv_state_to_string(world, map.mapFeature(), map.unmapFeature(), state,
                                      "urn:tarvell:test-state", nullptr);
    std::string result = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return result;
}

bool Instance::restoreState(UridMap& map, const std::string& text, SetPort setPort, void* user)
{
    // Both restore variants pass the parsed state to restore(), which frees it; a parse failure
    // arrives as null.
    return restore(map, lilv_state_new_from_string(world, map.mapFeature(), text.c_str()), setPort, user);
}

bool Instance::restoreStateFile(UridMap& map, const std::string& path, SetPort setPort, void* user)
{
    return restore(map, lilv_state_new_from_file(world, map.mapFeature(), nullptr, path.c_str()), setPort,
                   user);
}

// Returns false only when the state did not parse; the outcome of the restore itself is not
// reported.
bool Instance::restore(UridMap& map, LilvState* state, SetPort setPort, void* user)
{
    if (state == nullptr)
        return false;
    PortCallback callback{nullptr, setPort, user, map.map(LV2_ATOM__Float)};
    lilv_state_restore(
        state, instance,
        [](const char* symbol, void* data, const void* value, std::uint32_t size, std::uint32_t type)
        {
            auto& cb = *static_cast<PortCallback*>(data);
            // Only 4-byte atom:Float values reach setPort, and any other port value is skipped.
            // memcpy reads the value without assuming it is aligned.
            if (cb.setPort != nullptr && size == sizeof(float) && type == cb.floatType)
            {
                float v;
                std::memcpy(&v, value, sizeof v);
                cb.setPort(symbol, v, cb.user);
            }
        },
        &callback, 0, featureList.data());
    lilv_state_free(state);
    return true;
}
} // namespace tarvell::lv2host
