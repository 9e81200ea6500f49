// libFuzzer target: any sequence of LV2 host calls, played through lilv against the built LV2
// bundle. The input is a small byte code: each operation byte picks a call (see Op), the bytes
// after it its arguments; a missing byte reads as zero. One instance lives at a time.
//
// What a host can see is checked after every run(): nothing written outside the host's buffers
// (canary zones after every audio channel and the event output's room), the event output a
// well-formed sequence inside that room whose every event lies inside it, on a frame of the block
// and in order, and is the one kind the plug-in sends (a patch:Set of one of its parameters to a
// number in the parameter's range, for its window), the host's inputs
// unchanged, and finite output for finite input. The plug-in requires no feature and takes any
// sample rate, so every instantiation must succeed: one that fails fails the input, rather than
// leaving the rest of it to play against nothing.
//
// Left out, because no plug-in can defend against them: buffers shorter than the run or of
// another kind than the port's (a float for an audio or event port), an event
// input whose own size claims more room than the buffer has (the events inside it may claim
// anything), memory freed while still connected, and calls on one instance from two threads at
// once that the format forbids (the threads it allows are the ThreadSanitizer test's business).

#include "host/lv2_host.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace tarvell::lv2host;

constexpr int kMaxOperations = 200;
constexpr std::uint32_t kMaxRunFrames = 1 << 15;
constexpr long kFrameBudget = 1 << 18;
constexpr int kGuardFrames = 16;
constexpr float kCanary = 1234.5f;
constexpr std::size_t kEventRoom = 4096;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "host check failed: %s\n", what);
    std::abort();
}

// Reads the input; past its end every byte is zero.
class Reader
{
public:
    Reader(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    bool done() const { return position >= size; }
    std::uint8_t byte() { return position < size ? data[position++] : 0; }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    std::int64_t i64()
    {
        const std::uint64_t low = u32(), high = u32();
        return static_cast<std::int64_t>(low | (high << 32));
    }
    // Any float, also not-a-number, infinities and subnormals; small values most of the time.
    float anyFloat()
    {
        const auto kind = byte() % 8;
        if (kind == 0)
        {
            float f;
            const auto bits = u32();
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        if (kind == 1)
            return std::numeric_limits<float>::quiet_NaN();
        if (kind == 2)
            return (byte() & 1) ? std::numeric_limits<float>::infinity()
                                : -std::numeric_limits<float>::infinity();
        return static_cast<float>(byte()) / 127.5f - 0.5f;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

enum class Op : std::uint8_t
{
    instantiate,
    free,
    activate,
    deactivate,
    connectAudio,
    connectControl,
    setControl,
    connectEvents,
    addPatchSet,
    addRawEvent,
    addTimePosition,
    run,
    save,
    restoreSaved,
    restoreRandom,
    corruptLastEvent,
    count
};

struct Host
{
    Host()
    {
        world = std::make_unique<World>(TARVELL_LV2_BUNDLE);
        // The module stays loaded for the whole run: libFuzzer keeps reading its coverage counters
        // after an instance is freed (lilv unloads the module with its last instance).
        if (const LilvPlugin* plugin = world->plugin(TARVELL_LV2_URI))
            module = dlopen(World::libraryPath(plugin).c_str(), RTLD_NOW | RTLD_NODELETE);
        if (module == nullptr)
            fail("the LV2 module does not load");
        property[0] = map.map(TARVELL_LV2_URI ":dbEnable");
        property[1] = map.map(TARVELL_LV2_URI ":dbBeat");
        property[2] = map.map(TARVELL_LV2_URI ":dbMain");
        property[3] = map.map("urn:tarvell:fuzz:unknown");
        atomSequence = map.map(LV2_ATOM__Sequence);
        atomObject = map.map(LV2_ATOM__Object);
        patchSet = map.map(LV2_PATCH__Set);
        patchProperty = map.map(LV2_PATCH__property);
        patchValue = map.map(LV2_PATCH__value);
        atomUrid = map.map(LV2_ATOM__URID);
        atomFloat = map.map(LV2_ATOM__Float);
        types = {map.map(LV2_ATOM__Float),  map.map(LV2_ATOM__Double), map.map(LV2_ATOM__Int),
                 map.map(LV2_ATOM__Long),   map.map(LV2_ATOM__Bool),   map.map(LV2_ATOM__String),
                 map.map(LV2_ATOM__URID),   map.map(LV2_ATOM__Object), map.map(LV2_ATOM__Sequence),
                 map.map(LV2_ATOM__Vector), map.map(LV2_ATOM__Tuple),  0};
    }

    UridMap map;
    std::unique_ptr<World> world;
    void* module = nullptr;
    std::array<LV2_URID, 4> property{};
    std::vector<LV2_URID> types;
    LV2_URID atomSequence = 0, atomObject = 0, patchSet = 0, patchProperty = 0, patchValue = 0, atomUrid = 0,
             atomFloat = 0;
};

Host& host()
{
    static Host instance;
    return instance;
}

// One instance with its buffers; every buffer the host owns has a canary zone after it.
class Session
{
public:
    explicit Session(Reader& r) : in(r) {}

    ~Session() { release(); }

    void play()
    {
        for (int n = 0; n < kMaxOperations && !in.done(); ++n)
        {
            const auto op = static_cast<Op>(in.byte() % static_cast<std::uint8_t>(Op::count));
            step(op);
        }
    }

private:
    void step(Op op)
    {
        switch (op)
        {
            case Op::instantiate:
                instantiate();
                break;
            case Op::free:
                release();
                break;
            case Op::activate:
                if (plugin && !active)
                {
                    plugin->activate();
                    active = true;
                }
                break;
            case Op::deactivate:
                if (plugin && active)
                {
                    plugin->deactivate();
                    active = false;
                }
                break;
            case Op::connectAudio:
                connectAudio();
                break;
            case Op::connectControl:
            {
                // Any control port, or an index the description does not have (audio and event ports
                // take buffers of their kind: connectAudio, connectEvents).
                const int port = 6 + in.byte() % 10;
                const int slot = in.byte() % (kControls + 1);
                if (plugin)
                    plugin->connect(port,
                                    slot == kControls ? nullptr : &controls[static_cast<std::size_t>(slot)]);
                break;
            }
            case Op::setControl:
                controls[in.byte() % kControls] = in.anyFloat();
                break;
            case Op::connectEvents:
            {
                const auto how = in.byte();
                if (plugin)
                {
                    plugin->connect(plugin->port("in"), (how & 1) ? events->data() : nullptr);
                    plugin->connect(plugin->port("out"), (how & 2) ? output.data() : nullptr);
                    outputConnected = (how & 2) != 0;
                }
                break;
            }
            case Op::addPatchSet:
                addPatchSet();
                break;
            case Op::addRawEvent:
                addRawEvent();
                break;
            case Op::addTimePosition:
                addTimePosition();
                break;
            case Op::run:
                run();
                break;
            case Op::save:
                save();
                break;
            case Op::restoreSaved:
                if (!saved.empty())
                    restore(saved.back().data(), saved.back().size(), host().map.map(LV2_ATOM__String));
                break;
            case Op::restoreRandom:
            {
                std::vector<char> bytes(in.byte() * 4u);
                for (auto& b : bytes)
                    b = static_cast<char>(in.byte());
                restore(bytes.data(), bytes.size(), host().types[in.byte() % host().types.size()]);
                break;
            }
            case Op::corruptLastEvent:
                corruptLastEvent();
                break;
            case Op::count:
                break;
        }
    }

    void instantiate()
    {
        release();
        const auto bits = in.byte();
        Features features;
        features.uridMap = (bits & 1) == 0;
        features.options = (bits & 2) == 0;
        features.boundedBlockLength = (bits & 4) != 0;
        const std::array<std::int32_t, 8> lengths{1, 64, 512, 4096, 0, -5, 1 << 20, 0x7fffffff};
        features.maxBlockLength =
            (bits & 8) ? std::optional<std::int32_t>(lengths[in.byte() % 8]) : std::nullopt;
        features.nominalBlockLength =
            (bits & 16) ? std::optional<std::int32_t>(lengths[in.byte() % 8]) : std::nullopt;
        const std::array<double, 6> rates{44100.0, 48000.0, 8000.0, 384000.0, 0.0, -1.0};
        uridMapOffered = features.uridMap;
        std::string error;
        plugin = Instance::create(*host().world, TARVELL_LV2_URI, rates[in.byte() % rates.size()], features,
                                  host().map, &error);
        if (!plugin)
        {
            std::fprintf(stderr, "features: urid:map %d, options %d, bounded %d, max %d, nominal %d: %s\n",
                         features.uridMap, features.options, features.boundedBlockLength,
                         features.maxBlockLength.value_or(-1), features.nominalBlockLength.value_or(-1),
                         error.c_str());
            fail("the plug-in did not instantiate");
        }
        events = std::make_unique<EventSequence>(host().map, kEventRoom);
        lastEventOffset = -1;
        output.assign(kEventRoom / sizeof(std::uint64_t) + kGuardFrames, 0);
        audio.assign(4, std::vector<float>(kMaxRunFrames + kGuardFrames, kCanary));
        nullChannel.fill(false);
        aliasedOutput.fill(false);
        for (std::size_t p = 0; p < kControls; ++p)
            controls[p] = 0.5f;
        // Connected as a host does at first; the byte code changes any of it.
        for (int port = 0; port < 16; ++port)
            plugin->connect(port, nullptr);
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            plugin->connect(plugin->audioInputs()[ch], audio[ch].data());
            plugin->connect(plugin->audioOutputs()[ch], audio[ch + 2].data());
        }
        for (const auto* symbol : {"dbEnable", "dbBeat", "dbMain", "enabled", "freeWheeling", "latency"})
            plugin->connect(plugin->port(symbol),
                            &controls[static_cast<std::size_t>(plugin->port(symbol)) % kControls]);
        plugin->connect(plugin->port("in"), events->data());
        plugin->connect(plugin->port("out"), output.data());
        outputConnected = true;
    }

    void release()
    {
        if (plugin && active)
            plugin->deactivate();
        active = false;
        plugin.reset();
    }

    // An audio port to its own buffer, to nothing, or (an output) to its input's buffer.
    void connectAudio()
    {
        const std::size_t which = in.byte() % 4u;
        const std::size_t how = in.byte() % 3u;
        if (!plugin)
            return;
        const int port = which < 2 ? plugin->audioInputs()[which] : plugin->audioOutputs()[which - 2];
        nullChannel[which] = how == 1;
        float* buffer = how == 1 ? nullptr : audio[how == 2 && which >= 2 ? which - 2 : which].data();
        if (which >= 2)
            aliasedOutput[which - 2] = how == 2;
        plugin->connect(port, buffer);
    }

    void addPatchSet()
    {
        const auto frame = in.i64();
        const auto property = host().property[in.byte() % 4];
        const auto value = in.anyFloat();
        noteNextEvent();
        if (events)
            events->addPatchSet(frame, property, value);
    }

    // Any atom as an event, with a body of any type and a size that may lie about what follows.
    void addRawEvent()
    {
        const auto frame = in.i64();
        const auto type = host().types[in.byte() % host().types.size()];
        std::array<std::uint8_t, 64> body{};
        const auto length = in.byte() % body.size();
        for (std::size_t i = 0; i < length; ++i)
            body[i] = in.byte();
        noteNextEvent();
        if (events)
            events->addEvent(frame, type, body.data(), static_cast<std::uint32_t>(length));
    }

    // Overwrites a word of the event added last (its time, type, size or body) with any value:
    // sizes that lie about what follows, inside the event or an object in it. The sequence's own
    // size stays what the host really wrote.
    void corruptLastEvent()
    {
        const auto word = in.byte();
        const auto value = in.u32();
        if (!events || lastEventOffset < 0)
            return;
        auto* sequence = events->data();
        const auto room =
            static_cast<std::uint32_t>(sequence->atom.size) - static_cast<std::uint32_t>(lastEventOffset);
        const auto offset = (word * 4u) % std::max(room, 4u);
        if (offset + 4 <= room)
            std::memcpy(reinterpret_cast<char*>(&sequence->body) + lastEventOffset + offset, &value, 4);
    }

    // Where the next event will start, before it is added.
    void noteNextEvent()
    {
        if (events)
            lastEventOffset = static_cast<long>(events->data()->atom.size);
    }

    void addTimePosition()
    {
        const auto frame = in.i64();
        std::array<std::uint8_t, 48> body{};
        for (auto& b : body)
            b = in.byte();
        // An object of type time:Position with whatever properties the bytes make.
        std::uint32_t header[2] = {0, host().map.map(LV2_TIME__Position)};
        std::vector<std::uint8_t> object(sizeof header + body.size());
        std::memcpy(object.data(), header, sizeof header);
        std::memcpy(object.data() + sizeof header, body.data(), body.size());
        noteNextEvent();
        if (events)
            events->addEvent(frame, host().map.map(LV2_ATOM__Object), object.data(),
                             static_cast<std::uint32_t>(object.size()));
    }

    void run()
    {
        const std::array<std::uint32_t, 10> lengths{0, 1, 7, 64, 512, 513, 4096, 8192, 20000, kMaxRunFrames};
        const auto frames = lengths[in.byte() % lengths.size()];
        if (!plugin || budget < static_cast<long>(frames))
            return;
        budget -= static_cast<long>(frames);

        // Inputs: finite or not, small or huge.
        const auto style = in.byte();
        bool finite = true;
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            for (std::uint32_t i = 0; i < frames; ++i)
                audio[ch][i] = static_cast<float>(std::sin(0.01 * i + static_cast<double>(ch)) *
                                                  ((style & 3) == 3 ? 1e5 : 0.8));
            if ((style & 4) && frames > 0)
            {
                audio[ch][frames / 2] = std::numeric_limits<float>::quiet_NaN();
                finite = false;
            }
            std::fill(audio[ch].begin() + frames, audio[ch].begin() + frames + kGuardFrames, kCanary);
            std::fill(audio[ch + 2].begin() + frames, audio[ch + 2].begin() + frames + kGuardFrames, kCanary);
        }
        const std::array<std::vector<float>, 2> inputsBefore{
            std::vector<float>(audio[0].begin(), audio[0].begin() + frames + kGuardFrames),
            std::vector<float>(audio[1].begin(), audio[1].begin() + frames + kGuardFrames)};

        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
        out->atom.type = host().map.map(LV2_ATOM__Chunk);
        out->atom.size = static_cast<std::uint32_t>(kEventRoom - sizeof(LV2_Atom));
        std::fill(reinterpret_cast<std::uint8_t*>(output.data()) + kEventRoom,
                  reinterpret_cast<std::uint8_t*>(output.data() + output.size()), 0xA5);

        plugin->run(frames);
        events->clear();
        lastEventOffset = -1;

        for (std::size_t ch = 0; ch < 4; ++ch)
            for (int g = 0; g < kGuardFrames; ++g)
                if (audio[ch][frames + static_cast<std::uint32_t>(g)] != kCanary)
                    fail("a canary zone after an audio buffer was written");
        // Bit for bit: a not-a-number the host put in is no change.
        for (std::size_t ch = 0; ch < 2; ++ch)
            if (!aliasedOutput[ch] && std::memcmp(inputsBefore[ch].data(), audio[ch].data(),
                                                  inputsBefore[ch].size() * sizeof(float)) != 0)
                fail("an input buffer was changed");
        if (!std::all_of(reinterpret_cast<std::uint8_t*>(output.data()) + kEventRoom,
                         reinterpret_cast<std::uint8_t*>(output.data() + output.size()),
                         [](std::uint8_t b) { return b == 0xA5; }))
            fail("the event output's room was overrun");
        // Without the host's URID map the plug-in writes its own URIDs, which mean nothing here.
        if (outputConnected && uridMapOffered)
            checkEventOutput(*out, frames);
        // Finite input up to 1e5 (100 dB over full scale) comes out finite.
        for (std::size_t ch = 2; ch < 4 && finite; ++ch)
        {
            if (nullChannel[ch] || aliasedOutput[ch - 2])
                continue;
            for (std::uint32_t i = 0; i < frames; ++i)
                if (!std::isfinite(audio[ch][i]))
                    fail("finite input gave output that is not finite");
        }
    }

    // A patch:Set object with exactly a property, one of the parameters', and a float value inside
    // the range 0 to 1 that every parameter has.
    static void checkPatchSet(const std::uint8_t* bytes, const LV2_Atom& atom)
    {
        struct Property
        {
            LV2_Atom_Property_Body head;
            std::uint32_t value;
            std::uint32_t pad;
        };
        struct SetObject
        {
            LV2_Atom_Object_Body object;
            Property property, value;
        } set{};
        if (atom.type != host().atomObject || atom.size != sizeof set)
            fail("an output event is not a patch:Set of two properties");
        std::memcpy(&set, bytes, sizeof set);
        if (set.object.otype != host().patchSet)
            fail("an output event is not a patch:Set");
        if (set.property.head.key != host().patchProperty || set.property.head.value.type != host().atomUrid ||
            std::find(host().property.begin(), host().property.begin() + 3, set.property.value) ==
                host().property.begin() + 3)
            fail("an output patch:Set names no parameter");
        float value;
        std::memcpy(&value, &set.value.value, sizeof value);
        if (set.value.head.key != host().patchValue || set.value.head.value.type != host().atomFloat ||
            !(value >= 0.0f && value <= 1.0f))
            fail("an output patch:Set's value is no number of the parameter's range");
    }

    // The event output after a run: an atom:Sequence inside its room, every event's header and body
    // inside the sequence, times on frames of the block in order, and each event a patch:Set of a
    // parameter (the plug-in sends nothing else).
    static void checkEventOutput(const LV2_Atom_Sequence& out, std::uint32_t frames)
    {
        if (out.atom.type != host().atomSequence)
            fail("the event output is not a sequence after a run");
        if (out.atom.size > kEventRoom - sizeof(LV2_Atom))
            fail("the event output claims more than its room");
        if (out.atom.size < sizeof(LV2_Atom_Sequence_Body))
            fail("the event output is shorter than a sequence's header");
        const auto* body = reinterpret_cast<const std::uint8_t*>(&out.body);
        std::size_t at = sizeof(LV2_Atom_Sequence_Body);
        std::int64_t previous = 0;
        while (at < out.atom.size)
        {
            if (out.atom.size - at < sizeof(LV2_Atom_Event))
                fail("an output event's header runs past the sequence");
            LV2_Atom_Event event;
            std::memcpy(&event, body + at, sizeof event);
            const std::size_t length = sizeof(LV2_Atom_Event) + event.body.size;
            if (event.body.size > out.atom.size - at - sizeof(LV2_Atom_Event))
                fail("an output event's body runs past the sequence");
            // A run of no frames may still carry an event at its start.
            if (event.time.frames < previous || event.time.frames >= std::max<std::int64_t>(frames, 1))
                fail("an output event is out of order or outside the block");
            previous = event.time.frames;
            checkPatchSet(body + at + sizeof(LV2_Atom_Event), event.body);
            at += lv2_atom_pad_size(static_cast<std::uint32_t>(length));
        }
    }

    static LV2_State_Status storeInto(LV2_State_Handle handle, std::uint32_t key, const void* value,
                                      std::size_t size, std::uint32_t type, std::uint32_t)
    {
        auto& self = *static_cast<Session*>(handle);
        if (value == nullptr && size > 0)
            fail("a stored value without data");
        self.lastStored.assign(static_cast<const char*>(value), static_cast<const char*>(value) + size);
        self.lastKey = key;
        self.lastType = type;
        return LV2_STATE_SUCCESS;
    }

    void save()
    {
        if (!plugin)
            return;
        const auto* state = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(plugin->get(), LV2_STATE__interface));
        if (state == nullptr)
            return;
        lastStored.clear();
        state->save(lilv_instance_get_handle(plugin->get()), storeInto, this, LV2_STATE_IS_POD, nullptr);
        if (!lastStored.empty() && saved.size() < 8)
            saved.push_back(lastStored);
    }

    struct Retrieved
    {
        const void* data;
        std::size_t size;
        std::uint32_t type;
    };

    void restore(const void* data, std::size_t size, std::uint32_t type)
    {
        if (!plugin)
            return;
        const auto* state = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(plugin->get(), LV2_STATE__interface));
        if (state == nullptr)
            return;
        Retrieved retrieved{data, size, type};
        state->restore(
            lilv_instance_get_handle(plugin->get()),
            [](LV2_State_Handle handle, std::uint32_t, std::size_t* s, std::uint32_t* t,
               std::uint32_t* flags) -> const void*
            {
                auto& r = *static_cast<Retrieved*>(handle);
                *s = r.size;
                *t = r.type;
                *flags = LV2_STATE_IS_POD;
                return r.data;
            },
            &retrieved, 0, nullptr);
    }

    static constexpr std::size_t kControls = 8;
    Reader& in;
    std::unique_ptr<Instance> plugin;
    bool active = false;
    std::unique_ptr<EventSequence> events;
    std::vector<std::uint64_t> output;
    std::vector<std::vector<float>> audio;
    std::array<float, kControls> controls{};
    std::array<bool, 4> nullChannel{};
    std::array<bool, 2> aliasedOutput{};
    long budget = kFrameBudget;
    long lastEventOffset = -1;
    bool outputConnected = false;
    bool uridMapOffered = false;
    std::vector<std::vector<char>> saved;
    std::vector<char> lastStored;
    std::uint32_t lastKey = 0, lastType = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader reader(data, size);
    Session session(reader);
    session.play();
    return 0;
}
