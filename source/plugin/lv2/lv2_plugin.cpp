// The LV2 plug-in: the engine behind the ports of lv2_ports.h, without the framework. Nothing is
// required of the host; every feature it offers is optional.

#include "framework_base64.h"
#include "lv2_ports.h"
#include "processor/dsp_engine.h"
#include "processor/engine_builds.h"
#include "processor/filter_design.h"
#include "processor/flush_denormals.h"
#include "processor/parameter_values.h"
#include "processor/saved_state.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>

#ifndef TARVELL_LV2_URI
#error "TARVELL_LV2_URI must name the plug-in"
#endif

namespace tarvell::lv2
{
namespace
{
// URIDs for a host that offers no urid:map (ecasound): it exchanges no events or state, but the
// plug-in still knows its own URIs. One map per instance.
class PrivateUridMap
{
public:
    PrivateUridMap() : feature{this, &PrivateUridMap::map} {}
    const LV2_URID_Map* get() const { return &feature; }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<PrivateUridMap*>(handle);
        return self.ids.emplace(uri, static_cast<LV2_URID>(self.ids.size() + 1)).first->second;
    }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature;
};

struct Urids
{
    explicit Urids(const LV2_URID_Map& map)
    {
        auto m = [&map](const std::string& uri) { return map.map(map.handle, uri.c_str()); };
        atomSequence = m(LV2_ATOM__Sequence);
        atomObject = m(LV2_ATOM__Object);
        atomUrid = m(LV2_ATOM__URID);
        atomBool = m(LV2_ATOM__Bool);
        atomInt = m(LV2_ATOM__Int);
        atomLong = m(LV2_ATOM__Long);
        atomFloat = m(LV2_ATOM__Float);
        atomDouble = m(LV2_ATOM__Double);
        atomString = m(LV2_ATOM__String);
        patchSet = m(LV2_PATCH__Set);
        patchSubject = m(LV2_PATCH__subject);
        patchProperty = m(LV2_PATCH__property);
        patchValue = m(LV2_PATCH__value);
        plugin = m(TARVELL_LV2_URI);
        stateKey = m(std::string(TARVELL_LV2_URI) + stateSuffix);
        programKey = m(std::string(TARVELL_LV2_URI) + programSuffix);
        for (int row = 0; row < parameterCount; ++row)
            property[row] = m(std::string(TARVELL_LV2_URI) + propertySeparator + parameterTable[row].id);
    }

    LV2_URID atomSequence, atomObject, atomUrid, atomBool, atomInt, atomLong, atomFloat, atomDouble,
        atomString, patchSet, patchSubject, patchProperty, patchValue, plugin, stateKey, programKey;
    LV2_URID property[parameterCount];
};

// AMOUNT for every frame of a piece: the parameter's stored value.
struct HeldAmount
{
    double value;
    double at(int) const noexcept { return value; }
};

// An atom object whose properties all lie inside it: the LV2 readers walk properties by the sizes
// they claim.
bool isWellFormedObject(const LV2_Atom* atom) noexcept
{
    if (atom->size < sizeof(LV2_Atom_Object_Body))
        return false;
    const auto* begin = reinterpret_cast<const char*>(atom + 1);
    const auto* end = begin + atom->size;
    for (const char* p = begin + sizeof(LV2_Atom_Object_Body); p < end;)
    {
        if (static_cast<std::size_t>(end - p) < sizeof(LV2_Atom_Property_Body))
            return false;
        const auto size =
            sizeof(LV2_Atom_Property_Body) +
            static_cast<std::size_t>(reinterpret_cast<const LV2_Atom_Property_Body*>(p)->value.size);
        if (size > static_cast<std::size_t>(end - p))
            return false;
        p += lv2_atom_pad_size(static_cast<std::uint32_t>(size));
    }
    return true;
}

class Plugin
{
public:
    Plugin(double rate, const LV2_URID_Map* hostMap)
        : map(hostMap != nullptr ? *hostMap : *privateMap.get()), urids(map), sampleRate(rate)
    {
        // Maps the atom types now: mapping may lock or allocate, never done in run().
        LV2_URID_Map forgeMap = map;
        lv2_atom_forge_init(&forge, &forgeMap);
        for (int row = 0; row < parameterCount; ++row)
        {
            values[row].reset(parameterTable[row]);
            // What a host leaves in the port: the description's default, as a float.
            portDefaults[row] = static_cast<float>(parameterTable[row].defaultValue);
        }
    }

    void connect(std::uint32_t port, void* data) noexcept
    {
        switch (port)
        {
            case audioIn1:
            case audioIn2:
                inputs[port - audioIn1] = static_cast<const float*>(data);
                return;
            case audioOut1:
            case audioOut2:
                outputs[port - audioOut1] = static_cast<float*>(data);
                return;
            case events:
                eventInput = static_cast<const LV2_Atom_Sequence*>(data);
                return;
            case notifications:
                eventOutput = static_cast<LV2_Atom_Sequence*>(data);
                return;
            case latency:
                latencyOutput = static_cast<float*>(data);
                return;
            case freeWheeling:
                return; // the sound is the same either way
            case enabled:
                enabledInput = static_cast<const float*>(data);
                return;
            default:
                if (const int row = rowOfPort(port); row >= 0)
                    parameterPorts[row] = static_cast<const float*>(data);
                // A port that was not declared is the host's mistake: nothing to connect.
                return;
        }
    }

    void activate() noexcept
    {
        dsp.reset();
        design.valid = false;
    }

    // Real-time safe for any length and any host: nothing is allocated, locked or asked of the
    // kernel; an unconnected input is silence and an unconnected output is left alone. Events take
    // effect at their frames: the block is cut at each patch:Set.
    void run(std::uint32_t frames) noexcept
    {
        readParameterPorts();

        std::uint32_t done = 0;
        forEachInputEvent(
            [&](const LV2_Atom_Event* event)
            {
                if (!isPatchSet(&event->body))
                    return;
                // Frames outside the block, or before an event already taken, mean "now".
                const auto frame = static_cast<std::uint32_t>(
                    std::clamp<std::int64_t>(event->time.frames, done, static_cast<std::int64_t>(frames)));
                process(done, frame - done);
                done = frame;
                setFromPatchSet(&event->body);
            });
        process(done, frames - done);

        writeNotifications();
        if (latencyOutput != nullptr)
            *latencyOutput = 0.0f;
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) const
    {
        savedstate::Values saved{};
        for (int row = 0; row < parameterCount; ++row)
            saved.row[row] = static_cast<double>(values[row].value());
        const auto block = savedstate::writeBlock(saved);
        const auto text = toFrameworkBase64(block.data(), block.size());
        return store(handle, urids.stateKey, text.c_str(), text.size() + 1, urids.atomString,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        std::size_t size = 0;
        std::uint32_t type = 0, flags = 0;

        // The first releases read a program number under this key; they had one program only.
        const void* program = retrieve(handle, urids.programKey, &size, &type, &flags);
        if (program != nullptr && type == urids.atomInt && size == sizeof(std::int32_t))
        {
            adoptParameterPorts = true;
            return LV2_STATE_SUCCESS;
        }

        const void* data = retrieve(handle, urids.stateKey, &size, &type, &flags);
        if (data == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type != urids.atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        // A state holds about a hundred bytes; a megabyte is damage.
        constexpr std::size_t kLargestBlock = 1 << 20;
        const auto* chars = static_cast<const char*>(data);
        const auto block = fromFrameworkBase64(std::string_view(chars, strnlen(chars, size)), kLargestBlock);
        if (block && !block->empty())
            if (const auto reading = savedstate::readBlock(block->data(), block->size()))
                for (int row = 0; row < parameterCount; ++row)
                    if (const auto normalised =
                            savedstate::restoredNormalised(row, *reading, values[row].value()))
                    {
                        values[row].setNormalised(*normalised);
                        notifyPending[row] = true;
                    }

        adoptParameterPorts = true;
        return LV2_STATE_SUCCESS;
    }

private:
    static constexpr std::uint32_t kPiece = 256;

    template <typename Callback> void forEachInputEvent(Callback&& callback) const noexcept
    {
        if (eventInput == nullptr || eventInput->atom.type != urids.atomSequence ||
            eventInput->atom.size < sizeof(LV2_Atom_Sequence_Body))
            return;

        // Each event as far as it lies inside the sequence; one that claims more ends the walk.
        const auto* begin = reinterpret_cast<const char*>(&eventInput->body);
        const auto* end = begin + eventInput->atom.size;
        for (const char* p = begin + sizeof(LV2_Atom_Sequence_Body);
             static_cast<std::size_t>(end - p) >= sizeof(LV2_Atom_Event);)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*>(p);
            const auto size = sizeof(LV2_Atom_Event) + static_cast<std::size_t>(event->body.size);
            if (size > static_cast<std::size_t>(end - p))
                return;
            callback(event);
            p += lv2_atom_pad_size(static_cast<std::uint32_t>(size));
        }
    }

    bool isPatchSet(const LV2_Atom* atom) const noexcept
    {
        return atom->type == urids.atomObject && atom->size >= sizeof(LV2_Atom_Object_Body) &&
               reinterpret_cast<const LV2_Atom_Object*>(atom)->body.otype == urids.patchSet;
    }

    std::optional<float> numberIn(const LV2_Atom* atom) const noexcept
    {
        const void* body = atom + 1;
        auto read = [body](auto value)
        {
            std::memcpy(&value, body, sizeof value);
            return static_cast<float>(value);
        };
        if ((atom->type == urids.atomBool || atom->type == urids.atomInt) &&
            atom->size == sizeof(std::int32_t))
            return read(std::int32_t{});
        if (atom->type == urids.atomLong && atom->size == sizeof(std::int64_t))
            return read(std::int64_t{});
        if (atom->type == urids.atomFloat && atom->size == sizeof(float))
            return read(float{});
        if (atom->type == urids.atomDouble && atom->size == sizeof(double))
            return read(double{});
        return std::nullopt;
    }

    // A patch:Set of one of the parameters to a number; anything else in it changes nothing.
    void setFromPatchSet(const LV2_Atom* atom) noexcept
    {
        if (!isWellFormedObject(atom))
            return;
        const LV2_Atom* subject = nullptr;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        LV2_Atom_Object_Query query[] = {{urids.patchSubject, &subject},
                                         {urids.patchProperty, &property},
                                         {urids.patchValue, &value},
                                         LV2_ATOM_OBJECT_QUERY_END};
        lv2_atom_object_query(reinterpret_cast<const LV2_Atom_Object*>(atom), query);

        auto urid = [this](const LV2_Atom* a) -> std::optional<LV2_URID>
        {
            if (a == nullptr || a->type != urids.atomUrid || a->size < sizeof(LV2_URID))
                return std::nullopt;
            return reinterpret_cast<const LV2_Atom_URID*>(a)->body;
        };
        const auto propertyUrid = urid(property);
        if (!propertyUrid || value == nullptr || (subject != nullptr && urid(subject) != urids.plugin))
            return;

        const auto number = numberIn(value);
        if (!number)
            return;
        for (int row = 0; row < parameterCount; ++row)
            if (urids.property[row] == *propertyUrid)
            {
                values[row].setPlain(*number);
                notifyPending[row] = true;
            }
    }

    // A control port's value takes effect when it differs from the last value seen on that port,
    // so that a port the host leaves alone never undoes a patch:Set or a restored state. In the
    // first run after a restore, a port still at its default is taken as seen: a host restoring a
    // session saved before the parameters were ports (or saving no port values) leaves the ports
    // at their defaults, and the restored state holds. A port the host set to anything else
    // (restored with the session, or changed since) takes effect.
    void readParameterPorts() noexcept
    {
        const bool afterRestore = adoptParameterPorts.exchange(false);
        for (int row = 0; row < parameterCount; ++row)
        {
            if (parameterPorts[row] == nullptr)
                continue;
            const float value = *parameterPorts[row];
            if (value == lastPortValues[row])
                continue;
            lastPortValues[row] = value;
            if (!(afterRestore && value == portDefaults[row]))
                values[row].setPlain(value);
        }
    }

    void process(std::uint32_t start, std::uint32_t frames) noexcept
    {
        while (frames > 0)
        {
            const auto length = std::min(frames, kPiece);
            processPiece(start, length);
            start += length;
            frames -= length;
        }
    }

    // Through scratch buffers, so that a host handing the same memory for an input and an output
    // gets what separate buffers would give.
    void processPiece(std::uint32_t start, std::uint32_t length) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            if (inputs[ch] != nullptr)
                std::copy(inputs[ch] + start, inputs[ch] + start + length, scratch[ch]);
            else
                std::fill(scratch[ch], scratch[ch] + length, 0.0f);
        }

        // The host's bypass and the power switch pass every float through as it came.
        const bool hostEnabled = enabledInput == nullptr || *enabledInput > 0.5f;
        if (hostEnabled)
        {
            if (values[row::power].isOn())
            {
                const ScopedFlushDenormals flush;
                if (designForRate())
                {
                    HeldAmount amount{static_cast<double>(values[row::amount].value())};
                    processFramesIn(engineBuild, dsp, design.smoothing, scratch[0], scratch[1], scratch[1],
                                    static_cast<int>(length), false, amount);
                }
            }
            else
                designForRate(); // as the other formats do with the power off
        }

        for (int ch = 0; ch < 2; ++ch)
            if (outputs[ch] != nullptr)
                std::copy(scratch[ch], scratch[ch] + length, outputs[ch] + start);
    }

    // The filters for the rate and Beat Detect, designed again only when either changed; false
    // while the rate is no rate.
    bool designForRate() noexcept
    {
        if (!(sampleRate > 0.0 && std::isfinite(sampleRate)))
            return false;
        const bool beatDetect = values[row::beatDetect].isOn();
        if (!(design.valid && design.beatDetect == beatDetect))
        {
            designFilters(dsp, sampleRate, beatDetect);
            design = {true, beatDetect, SmoothingCoefficients::forSampleRate(sampleRate)};
        }
        return true;
    }

    // The output sequence: a patch:Set of each parameter whose value changed other than through
    // its port (a restored state, a patch:Set), so that the window can follow; the host knows its
    // ports. Written when the host connected the port with room for it; what does not fit waits.
    void writeNotifications() noexcept
    {
        if (eventOutput == nullptr)
            return;
        const std::uint32_t capacity = eventOutput->atom.size;
        if (capacity < sizeof(LV2_Atom_Sequence))
            return;

        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(eventOutput), capacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (int row = 0; row < parameterCount; ++row)
        {
            if (!notifyPending[row])
                continue;
            // A whole event or none: time, object header, two properties with their values.
            constexpr std::uint32_t kEventSize = sizeof(LV2_Atom_Event) + sizeof(LV2_Atom_Object_Body) +
                                                 2 * (sizeof(LV2_Atom_Property_Body) + 8);
            if (forge.size - forge.offset < kEventSize)
                break;
            LV2_Atom_Forge_Frame object;
            const bool written = lv2_atom_forge_frame_time(&forge, 0) != 0 &&
                                 lv2_atom_forge_object(&forge, &object, 0, urids.patchSet) != 0 &&
                                 lv2_atom_forge_key(&forge, urids.patchProperty) != 0 &&
                                 lv2_atom_forge_urid(&forge, urids.property[row]) != 0 &&
                                 lv2_atom_forge_key(&forge, urids.patchValue) != 0 &&
                                 lv2_atom_forge_float(&forge, values[row].value()) != 0;
            if (!written)
                break;
            lv2_atom_forge_pop(&forge, &object);
            notifyPending[row] = false;
        }
        lv2_atom_forge_pop(&forge, &sequence);
    }

    PrivateUridMap privateMap;
    const LV2_URID_Map& map;
    const Urids urids;
    const double sampleRate;

    ParameterValue values[parameterCount];
    float portDefaults[parameterCount];
    float lastPortValues[parameterCount] = {std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::quiet_NaN()};
    std::atomic<bool> adoptParameterPorts{false};
    std::atomic<bool> notifyPending[parameterCount] = {};
    LV2_Atom_Forge forge;

    const float* inputs[2] = {};
    float* outputs[2] = {};
    const LV2_Atom_Sequence* eventInput = nullptr;
    LV2_Atom_Sequence* eventOutput = nullptr;
    float* latencyOutput = nullptr;
    const float* enabledInput = nullptr;
    const float* parameterPorts[parameterCount] = {};

    CDSP dsp{}; // value-initialised: zeroed even for a host that runs without activating first
    struct Design
    {
        bool valid = false;
        bool beatDetect = false;
        SmoothingCoefficients smoothing;
    } design;
    const EngineBuild engineBuild = preferredEngineBuild();
    float scratch[2][kPiece] = {};
};

static_assert(parameterCount == 3, "lastPortValues starts with one not-a-number per parameter");

const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return *f;
    return nullptr;
}

Plugin* self(LV2_Handle handle) noexcept
{
    return static_cast<Plugin*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    const auto* mapFeature = findFeature(features, LV2_URID__map);
    try
    {
        return new Plugin(rate, mapFeature != nullptr ? static_cast<const LV2_URID_Map*>(mapFeature->data)
                                                      : nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      std::uint32_t, const LV2_Feature* const*)
{
    try
    {
        return self(handle)->save(store, state);
    }
    catch (const std::bad_alloc&)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         std::uint32_t, const LV2_Feature* const*)
{
    try
    {
        return self(handle)->restore(retrieve, state);
    }
    catch (const std::bad_alloc&)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData(const char* uri)
{
    static const LV2_State_Interface state{save, restore};
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor descriptor = {
    TARVELL_LV2_URI,
    instantiate,
    [](LV2_Handle handle, std::uint32_t port, void* data) { self(handle)->connect(port, data); },
    [](LV2_Handle handle) { self(handle)->activate(); },
    [](LV2_Handle handle, std::uint32_t frames) { self(handle)->run(frames); },
    [](LV2_Handle) {},
    [](LV2_Handle handle) { delete self(handle); },
    extensionData,
};
} // namespace
} // namespace tarvell::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    return index == 0 ? &tarvell::lv2::descriptor : nullptr;
}
