// libFuzzer target: any sequence of host calls, played through our dlopen host against the
// built VST3 bundle. The input is a small byte code: each operation byte picks a call (see Op),
// the bytes after it its arguments; a missing byte reads as zero. Up to four objects made by
// the factory live at a time, in slots; calls go to whatever the slot's object offers.
//
// What a host can see is checked after every call: each answer is one of the format's result
// codes; process() writes nothing outside the host's buffers (canary zones around every
// channel), leaves the host's inputs, channel tables and bus records as they were, and gives
// finite output for finite input; what the plug-in hands back (parameter changes, edits, texts,
// records) stays inside its fields and ranges; a state just saved loads back to the settings it
// holds (read from its bytes by this file's own reader, not the plug-in's); and no call takes
// longer than five seconds (a watchdog names it).
//
// Left out, because no plug-in can defend against them or because they crash the host first:
// - calls through a released pointer, or on one object from two threads at once (the threads
//   the format allows are the ThreadSanitizer test's business);
// - claims the plug-in has no way to check: buffers shorter than the block, channel tables or
//   arrays shorter than their counts, unterminated texts, pointers to garbage;
// - messages carrying the framework's private controller address with a made-up value (a host
//   only relays the ones the plug-in sends, which this host does through its proxies);
// - releasing connected objects without disconnecting them: by the SDK's design each side holds
//   the other, so the host undoes every connection first, as hosts do;
// - the editor itself (createView with "editor" needs an X server and takes a tenth of a second;
//   the run-loop and thread tests open it). Every other view name is sent.
//
// Set TARVELL_FUZZ_TRACE=1 to print each call as it is played (to read a finding).

#include "fuzz_host.h"

#include "host/vst3_host.h"

#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace tarvell::fuzzhost;
using tarvell::vst3host::ComPtr;

constexpr int kSlots = 4;
constexpr int kMaxOperations = 200;
// Work per input stays in milliseconds: no block longer than this, and no more frames in all.
constexpr int kMaxBlockFrames = 32768;
constexpr long kFrameBudget = 1 << 18;
constexpr int kMaxChannels = 8;
constexpr std::size_t kMaxSavedStates = 8;
constexpr std::size_t kMaxStateBytes = 1 << 16;
constexpr int kGuardFrames = 16;
// Finite input up to this magnitude (120 dB over full scale) must come out finite; beyond it a
// float itself has no room left for the plug-in's boost.
constexpr double kLargestCheckedInput = 1e6;

constexpr int32 kIntMin = std::numeric_limits<int32>::min();
constexpr int32 kIntMax = std::numeric_limits<int32>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The operations of the byte code. tests/vst3/fuzz/write_seeds.py writes the named seeds
// with these numbers: keep both in step. An operation byte is taken modulo their count, so a new
// operation changes what every stored input plays: the regression inputs would need rewriting.
enum Op : std::uint8_t
{
    opCreate,
    opRelease,
    opInitialize,
    opTerminate,
    opConnect,
    opDisconnect,
    opFactory,
    opQueryInterface,
    opBusQuery,
    opActivateBus,
    opSetBusArrangements,
    opSetupProcessing,
    opSetActive,
    opSetProcessing,
    opProcess,
    opGetState,
    opSetState,
    opParameter,
    opUnits,
    opProcessorQuery,
    opSetComponentHandler,
    opNotify,
    opChannelContext,
    opCreateView,
    opControllerExtras,
    opCompatibility,
    opCount
};

//==============================================================================
bool tracing = false;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...)
{
    if (!tracing)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

//==============================================================================
// No call into the plug-in may block: a watchdog thread names one that does not return.
class Watchdog
{
public:
    static constexpr std::int64_t kLimitMs = 5000;

    Watchdog()
    {
        thread = std::thread([this] { watch(); });
        thread.detach(); // lives as long as the process
    }

    void enter(const char* call)
    {
        startedMs.store(nowMs());
        current.store(call);
    }
    void leave() { current.store(nullptr); }

private:
    static std::int64_t nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    [[noreturn]] void watch()
    {
        for (;;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a watchdog's own tick
            const char* call = current.load();
            if (call != nullptr && nowMs() - startedMs.load() > kLimitMs)
                fail("%s did not return within %lld ms", call, static_cast<long long>(kLimitMs));
        }
    }

    std::thread thread;
    std::atomic<const char*> current{nullptr};
    std::atomic<std::int64_t> startedMs{0};
};

Watchdog* watchdog = nullptr;

// Runs one call into the plug-in under the watchdog; a tresult it returns is checked.
template <class Call> auto play(const char* name, Call&& call)
{
    struct Scope
    {
        explicit Scope(const char* n) { watchdog->enter(n); }
        ~Scope() { watchdog->leave(); }
    } scope(name);
    if constexpr (std::is_same_v<decltype(call()), tresult>)
        return checkResult(name, call());
    else
        return call();
}

// Where two byte strings first and last differ, with the text around it, for a failure message.
std::string difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::size_t head = 0, tail = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    while (tail < a.size() && tail < b.size() && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const auto excerpt = [](const std::vector<std::uint8_t>& v, std::size_t at)
    {
        std::string out = "\"";
        for (auto i = at > 24 ? at - 24 : 0; i < v.size() && i < at + 24; ++i)
            out += v[i] >= 32 && v[i] < 127 ? static_cast<char>(v[i]) : '.';
        return out + "\"";
    };
    return std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes; first difference " +
           excerpt(a, head) + " against " + excerpt(b, head) + ", last " +
           excerpt(a, a.size() - std::min(a.size(), tail + 1)) + " against " +
           excerpt(b, b.size() - std::min(b.size(), tail + 1));
}

//==============================================================================
// The settings a saved state holds, read from its bytes in the layout the component writes: the
// framework's VST2-compatible header ("VstW", its size 8, version 1, the bypass flag; big-endian)
// and fxBank record (160 bytes, the chunk's size at byte 156), then the chunk: the settings block
// ("VC2!", a little-endian length, one XML element with the three settings) followed by the
// framework's private data (its bypass record), kept as bytes.
struct SavedSettings
{
    std::uint32_t bypass = 0;
    double enable = 0.0, beat = 0.0, amount = 0.0;
    std::vector<std::uint8_t> privateData;
};

std::optional<SavedSettings> readSavedSettings(const std::vector<std::uint8_t>& bytes)
{
    const auto bigEndian = [&](std::size_t at)
    {
        return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
    };
    constexpr std::size_t header = 16, bank = 160, chunkStart = header + bank;
    if (bytes.size() < chunkStart + 8 || std::memcmp(bytes.data(), "VstW", 4) != 0 || bigEndian(4) != 8 ||
        bigEndian(8) != 1 || std::memcmp(bytes.data() + header, "CcnK", 4) != 0 ||
        bigEndian(header + 156) != bytes.size() - chunkStart ||
        std::memcmp(bytes.data() + chunkStart, "VC2!", 4) != 0)
        return std::nullopt;
    SavedSettings settings;
    settings.bypass = bigEndian(12);
    const std::size_t length = static_cast<std::size_t>(bytes[chunkStart + 4]) |
                               static_cast<std::size_t>(bytes[chunkStart + 5]) << 8 |
                               static_cast<std::size_t>(bytes[chunkStart + 6]) << 16 |
                               static_cast<std::size_t>(bytes[chunkStart + 7]) << 24;
    const auto textStart = chunkStart + 8;
    if (length > bytes.size() - textStart)
        return std::nullopt;
    const std::string text(reinterpret_cast<const char*>(bytes.data() + textStart), length);
    if (text.find("<MYPLUGINSETTINGS ") == std::string::npos)
        return std::nullopt;
    const auto attribute = [&](const char* name, double& value)
    {
        const auto key = std::string(" ") + name + "=\"";
        const auto at = text.find(key);
        if (at == std::string::npos)
            return false;
        const auto* first = text.data() + at + key.size();
        const auto* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, value);
        return error == std::errc() && end != last && *end == '"';
    };
    if (!attribute("dbEnable", settings.enable) || !attribute("dbBeat", settings.beat) ||
        !attribute("dbMain", settings.amount))
        return std::nullopt;
    settings.privateData.assign(bytes.begin() + static_cast<std::ptrdiff_t>(textStart + length), bytes.end());
    return settings;
}

// Which setting of `got` differs from `expected`, or nothing. A stored amount within float rounding
// of the one the instance holds leaves the held one, so the amount may differ by that much.
std::string settingsDifference(const SavedSettings& expected, const SavedSettings& got)
{
    std::string out;
    const auto compare = [&](const char* name, double want, double have, double tolerance)
    {
        if (!(std::abs(want - have) <= tolerance))
            out += std::string(name) + " " + std::to_string(have) + " (saved " + std::to_string(want) + ") ";
    };
    compare("bypass", expected.bypass, got.bypass, 0.0);
    compare("dbEnable", expected.enable, got.enable, 0.0);
    compare("dbBeat", expected.beat, got.beat, 0.0);
    compare("dbMain", expected.amount, got.amount,
            std::max(static_cast<double>(std::numeric_limits<float>::min()),
                     std::numeric_limits<float>::epsilon() *
                         std::max(std::abs(expected.amount), std::abs(got.amount))));
    if (got.privateData != expected.privateData)
        out += "the framework's private data (" + difference(expected.privateData, got.privateData) + ")";
    return out;
}

//==============================================================================
// The byte code, read front to back.
class Input
{
public:
    Input(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}

    bool exhausted() const { return position >= size; }
    std::size_t left() const { return exhausted() ? 0 : size - position; }

    std::uint8_t byte() { return position < size ? data[position++] : 0; }
    template <class T> T raw()
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<std::uint64_t>(byte()) << (8 * i);
        T out;
        if constexpr (sizeof(T) == 8)
            std::memcpy(&out, &v, 8);
        else
        {
            const auto narrow = static_cast<std::uint32_t>(v);
            std::memcpy(&out, &narrow, sizeof(T));
        }
        return out;
    }
    int below(int n) { return byte() % n; }
    bool flag() { return (byte() & 1) != 0; }
    std::vector<std::uint8_t> bytes(std::size_t n)
    {
        n = std::min(n, left());
        std::vector<std::uint8_t> out(data + position, data + position + n);
        position += n;
        return out;
    }

    // An index of any kind: inside 0..count-1 mostly, else just outside or far outside.
    int32 index(int32 count)
    {
        const auto s = byte();
        if (s < 200)
            return count > 0 ? static_cast<int32>(s % (count + 1)) : 0;
        switch (s % 6)
        {
            case 0:
                return -1;
            case 1:
                return count;
            case 2:
                return kIntMin;
            case 3:
                return kIntMax;
            case 4:
                return count + 1;
            default:
                return raw<int32>();
        }
    }

    // A normalised value: in range mostly, else out of range, not a number or infinite.
    double normalised()
    {
        const auto s = byte();
        if (s < 128)
            return s / 127.0;
        switch (s % 12)
        {
            case 0:
                return kNaN;
            case 1:
                return kInf;
            case 2:
                return -kInf;
            case 3:
                return -0.5;
            case 4:
                return 1.5;
            case 5:
                return 1e300;
            case 6:
                return -1e300;
            case 7:
                return std::numeric_limits<double>::denorm_min();
            case 8:
                return -0.0;
            case 9:
                return std::nextafter(1.0, 2.0);
            case 10:
                return std::nextafter(0.0, -1.0);
            default:
                return raw<double>();
        }
    }

    // A null-terminated UTF-16 text of up to 160 units (longer than a String128).
    std::u16string text()
    {
        const auto s = byte();
        switch (s % 8)
        {
            case 0:
                return u"";
            case 1:
                return u"50";
            case 2:
                return u"-1e400";
            case 3:
                return u"On";
            case 4:
                return u"nan";
            default:
            {
                std::u16string t;
                const int n = byte() % 161;
                for (int i = 0; i < n; ++i)
                {
                    auto c = static_cast<char16_t>(raw<std::uint16_t>());
                    t += c == 0 ? u'?' : c;
                }
                return t;
            }
        }
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

//==============================================================================
struct InterfaceId
{
    const char* name;
    const FUID* id;
};

const std::array<InterfaceId, 15> kInterfaces = {{
    {"FUnknown", &FUnknown::iid},
    {"IPluginBase", &IPluginBase::iid},
    {"IComponent", &Vst::IComponent::iid},
    {"IAudioProcessor", &Vst::IAudioProcessor::iid},
    {"IEditController", &Vst::IEditController::iid},
    {"IEditController2", &Vst::IEditController2::iid},
    {"IConnectionPoint", &Vst::IConnectionPoint::iid},
    {"IUnitInfo", &Vst::IUnitInfo::iid},
    {"IMidiMapping", &Vst::IMidiMapping::iid},
    {"IProcessContextRequirements", &Vst::IProcessContextRequirements::iid},
    {"IInfoListener", &Vst::ChannelContext::IInfoListener::iid},
    {"IPluginCompatibility", &IPluginCompatibility::iid},
    {"IPluginFactory", &IPluginFactory::iid},
    {"IBStream", &IBStream::iid},
    {"IPlugView", &IPlugView::iid},
}};

// What Initialize leaves for every input: the module, its classes, and one instance that
// stays for the whole run, as another track of the host's project would.
struct Process
{
    std::unique_ptr<tarvell::vst3host::Module> module;
    std::unique_ptr<tarvell::vst3host::PluginInstance> resident;
    std::vector<tarvell::vst3host::ClassId> classes;
    TUID effectClass{};
    std::vector<Vst::ParamID> parameters;
};
Process* process = nullptr;

//==============================================================================
// One object made by the factory, with every interface it offers.
struct Slot
{
    ComPtr<FUnknown> object;
    ComPtr<IPluginBase> base;
    ComPtr<Vst::IComponent> component;
    ComPtr<Vst::IAudioProcessor> processor;
    ComPtr<Vst::IEditController> controller;
    ComPtr<Vst::IEditController2> controller2;
    ComPtr<Vst::IConnectionPoint> connection;
    ComPtr<Vst::IUnitInfo> units;
    ComPtr<Vst::IMidiMapping> midiMapping;
    ComPtr<Vst::IProcessContextRequirements> contextRequirements;
    ComPtr<Vst::ChannelContext::IInfoListener> infoListener;
    ComPtr<IPluginCompatibility> compatibility;

    // What the host last announced (the framework's own default until then).
    int announcedMaxFrames = 1024;
    int32 announcedSampleSize = Vst::kSample32;

    explicit operator bool() const { return static_cast<bool>(object); }

    void take(FUnknown* created)
    {
        object = ComPtr<FUnknown>::adopt(created);
        base = object.query<IPluginBase>();
        component = object.query<Vst::IComponent>();
        processor = object.query<Vst::IAudioProcessor>();
        controller = object.query<Vst::IEditController>();
        controller2 = object.query<Vst::IEditController2>();
        connection = object.query<Vst::IConnectionPoint>();
        units = object.query<Vst::IUnitInfo>();
        midiMapping = object.query<Vst::IMidiMapping>();
        contextRequirements = object.query<Vst::IProcessContextRequirements>();
        infoListener = object.query<Vst::ChannelContext::IInfoListener>();
        compatibility = object.query<IPluginCompatibility>();
        announcedMaxFrames = 1024;
        announcedSampleSize = Vst::kSample32;
    }

    // Drops every reference the host holds, the interfaces first and the object last.
    void drop()
    {
        compatibility.reset();
        infoListener.reset();
        contextRequirements.reset();
        midiMapping.reset();
        units.reset();
        connection.reset();
        controller2.reset();
        controller.reset();
        processor.reset();
        component.reset();
        base.reset();
        play("release", [&] { object.reset(); });
    }
};

// A connection the host made: `from`'s connect() was called with `to` (the other side itself
// or a proxy of the host's in front of it).
struct Link
{
    int from;
    int toSlot;
    ComPtr<Vst::IConnectionPoint> to;
    ComPtr<ConnectionProxy> proxy;
};

//==============================================================================
// Host-side audio buffers for one process() call: every channel in a block of its own between
// canary zones, and the tables and bus records that point at them.
template <class Sample> class BlockBuffers
{
public:
    struct Bus
    {
        int channels = 0;
        bool nullTable = false;
        int nullChannel = -1;
        std::uint64_t silenceFlags = 0;
    };

    // A canary no sample the plug-in writes is likely to equal (a NaN with a payload).
    static Sample canary()
    {
        if constexpr (sizeof(Sample) == 4)
        {
            const std::uint32_t bits = 0x7FA5A5A5u;
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        else
        {
            const std::uint64_t bits = 0x7FF5A5A5A5A5A5A5ull;
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
    }

    static bool isCanary(Sample s)
    {
        const Sample c = canary();
        return std::memcmp(&s, &c, sizeof s) == 0;
    }

    BlockBuffers(int frames, const std::vector<Bus>& inputs, const std::vector<Bus>& outputs, int aliasing)
        : numFrames(std::max(0, frames)), inputPlans(inputs), outputPlans(outputs)
    {
        for (const auto& bus : inputs)
            inputChannels.push_back(makeChannels(bus));
        for (std::size_t b = 0; b < outputs.size(); ++b)
        {
            std::vector<int> chans;
            for (int c = 0; c < std::max(0, outputs[b].channels); ++c)
            {
                // 1: in place, output channel on the input channel of the same bus and number;
                // 2: every output channel on one block; 3: crossed, output channel c on input c+1.
                int shared = -1;
                if (aliasing == 1 && b < inputChannels.size() &&
                    c < static_cast<int>(inputChannels[b].size()))
                    shared = inputChannels[b][static_cast<std::size_t>(c)];
                else if (aliasing == 2)
                    shared = firstOutput;
                else if (aliasing == 3 && b < inputChannels.size() &&
                         c + 1 < static_cast<int>(inputChannels[b].size()))
                    shared = inputChannels[b][static_cast<std::size_t>(c + 1)];
                chans.push_back(shared >= 0 ? shared : newBlock());
                if (firstOutput < 0)
                    firstOutput = chans.back();
            }
            outputChannels.push_back(std::move(chans));
        }
        // Two input channels on one block (a host feeding mono to both sides).
        if (aliasing == 4 && !inputChannels.empty() && inputChannels[0].size() >= 2)
            inputChannels[0][1] = inputChannels[0][0];

        for (const auto* sides : {&inputChannels, &outputChannels})
        {
            const bool isInput = sides == &inputChannels;
            const auto& plans = isInput ? inputPlans : outputPlans;
            auto& tables = isInput ? inputTables : outputTables;
            for (std::size_t b = 0; b < sides->size(); ++b)
            {
                std::vector<Sample*> table;
                for (std::size_t c = 0; c < (*sides)[b].size(); ++c)
                    table.push_back(static_cast<int>(c) == plans[b].nullChannel ? nullptr
                                                                                : start((*sides)[b][c]));
                tables.push_back(std::move(table));
            }
        }
        for (const auto* tables : {&inputTables, &outputTables})
        {
            const bool isInput = tables == &inputTables;
            const auto& plans = isInput ? inputPlans : outputPlans;
            auto& records = isInput ? inputBuses : outputBuses;
            for (std::size_t b = 0; b < tables->size(); ++b)
            {
                Vst::AudioBusBuffers record{};
                record.numChannels = plans[b].channels;
                record.silenceFlags = plans[b].silenceFlags;
                auto** channels = (*tables)[b].empty() || plans[b].nullTable
                                      ? nullptr
                                      : const_cast<Sample**>((*tables)[b].data());
                if constexpr (sizeof(Sample) == 4)
                    record.channelBuffers32 = channels;
                else
                    record.channelBuffers64 = channels;
                records.push_back(record);
            }
        }
        savedInputTables = inputTables;
        savedOutputTables = outputTables;
        savedInputBuses = inputBuses;
        savedOutputBuses = outputBuses;
    }

    Vst::AudioBusBuffers* inputs() { return inputBuses.empty() ? nullptr : inputBuses.data(); }
    Vst::AudioBusBuffers* outputs() { return outputBuses.empty() ? nullptr : outputBuses.data(); }

    // Fills the blocks the plug-in reads (inputs) with `signal`, the others with a finite marker.
    template <class Signal> void fill(Signal&& signal)
    {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (int f = 0; f < numFrames; ++f)
                blocks[i][static_cast<std::size_t>(kGuardFrames + f)] =
                    isInputBlock(i) ? signal(static_cast<int>(i), f) : static_cast<Sample>(0.125);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (isInputBlock(i) && !isOutputBlock(i))
                inputCopies.emplace_back(i, blocks[i]);
    }

    // Whether every sample the plug-in may read is finite and not huge.
    bool inputsTame() const
    {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (int f = 0; f < numFrames; ++f)
            {
                const auto v = static_cast<double>(blocks[i][static_cast<std::size_t>(kGuardFrames + f)]);
                if (!(std::abs(v) <= kLargestCheckedInput))
                    return false;
            }
        return true;
    }

    void check(const char* what, bool expectFinite) const
    {
        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            const auto& block = blocks[i];
            for (int g = 0; g < kGuardFrames; ++g)
            {
                if (!isCanary(block[static_cast<std::size_t>(g)]))
                    fail("%s wrote %d samples before the start of a host buffer", what, kGuardFrames - g);
                if (!isCanary(block[static_cast<std::size_t>(kGuardFrames + numFrames + g)]))
                    fail("%s wrote past the end of a host buffer of %d frames (at frame %d)", what, numFrames,
                         numFrames + g);
            }
            if (expectFinite && isOutputBlock(i))
                for (int f = 0; f < numFrames; ++f)
                    if (!std::isfinite(
                            static_cast<double>(block[static_cast<std::size_t>(kGuardFrames + f)])))
                        fail("%s gave a non-finite sample (frame %d of %d) for finite input", what, f,
                             numFrames);
        }
        for (const auto& [i, copy] : inputCopies)
            if (std::memcmp(copy.data(), blocks[i].data(), copy.size() * sizeof(Sample)) != 0)
                fail("%s wrote into the host's input buffer", what);
        if (inputTables != savedInputTables || outputTables != savedOutputTables)
            fail("%s changed the host's channel tables", what);
        const auto sameRecords = [](const std::vector<Vst::AudioBusBuffers>& a,
                                    const std::vector<Vst::AudioBusBuffers>& b, bool outputs)
        {
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i].numChannels != b[i].numChannels || a[i].channelBuffers32 != b[i].channelBuffers32 ||
                    (!outputs && a[i].silenceFlags != b[i].silenceFlags))
                    return false;
            return true;
        };
        if (!sameRecords(inputBuses, savedInputBuses, false) ||
            !sameRecords(outputBuses, savedOutputBuses, true))
            fail("%s changed the host's bus records", what);
    }

private:
    std::vector<int> makeChannels(const Bus& bus)
    {
        std::vector<int> chans;
        for (int c = 0; c < std::max(0, bus.channels); ++c)
            chans.push_back(newBlock());
        return chans;
    }

    int newBlock()
    {
        blocks.emplace_back(static_cast<std::size_t>(numFrames + 2 * kGuardFrames), canary());
        return static_cast<int>(blocks.size() - 1);
    }

    Sample* start(int block) { return blocks[static_cast<std::size_t>(block)].data() + kGuardFrames; }

    bool isInputBlock(std::size_t i) const
    {
        for (std::size_t b = 0; b < inputChannels.size(); ++b)
            for (std::size_t c = 0; c < inputChannels[b].size(); ++c)
                if (static_cast<std::size_t>(inputChannels[b][c]) == i &&
                    static_cast<int>(c) != inputPlans[b].nullChannel && !inputPlans[b].nullTable)
                    return true;
        return false;
    }

    bool isOutputBlock(std::size_t i) const
    {
        for (const auto& bus : outputChannels)
            for (const auto block : bus)
                if (static_cast<std::size_t>(block) == i)
                    return true;
        return false;
    }

    int numFrames;
    std::vector<Bus> inputPlans, outputPlans;
    std::vector<std::vector<Sample>> blocks;
    int firstOutput = -1;
    std::vector<std::vector<int>> inputChannels, outputChannels;
    std::vector<std::vector<Sample*>> inputTables, outputTables, savedInputTables, savedOutputTables;
    std::vector<Vst::AudioBusBuffers> inputBuses, outputBuses, savedInputBuses, savedOutputBuses;
    std::vector<std::pair<std::size_t, std::vector<Sample>>> inputCopies;
};

//==============================================================================
class Session
{
public:
    explicit Session(Input& in) : input(in), handler(ComponentHandler::create()) {}

    ~Session()
    {
        for (int s = 0; s < kSlots; ++s)
            release(s);
    }

    void run()
    {
        for (int n = 0; n < kMaxOperations && !input.exhausted(); ++n)
        {
            const auto op = static_cast<Op>(input.byte() % opCount);
            switch (op)
            {
                case opCreate:
                    create();
                    break;
                case opRelease:
                    release(input.below(kSlots));
                    break;
                case opInitialize:
                    initialize();
                    break;
                case opTerminate:
                    terminate();
                    break;
                case opConnect:
                    connect();
                    break;
                case opDisconnect:
                    disconnect();
                    break;
                case opFactory:
                    factoryQuery();
                    break;
                case opQueryInterface:
                    queryInterface();
                    break;
                case opBusQuery:
                    busQuery();
                    break;
                case opActivateBus:
                    activateBus();
                    break;
                case opSetBusArrangements:
                    setBusArrangements();
                    break;
                case opSetupProcessing:
                    setupProcessing();
                    break;
                case opSetActive:
                    setActive();
                    break;
                case opSetProcessing:
                    setProcessing();
                    break;
                case opProcess:
                    processBlock();
                    break;
                case opGetState:
                    getState();
                    break;
                case opSetState:
                    setState();
                    break;
                case opParameter:
                    parameterCall();
                    break;
                case opUnits:
                    unitCall();
                    break;
                case opProcessorQuery:
                    processorQuery();
                    break;
                case opSetComponentHandler:
                    setComponentHandler();
                    break;
                case opNotify:
                    notify();
                    break;
                case opChannelContext:
                    channelContext();
                    break;
                case opCreateView:
                    createView();
                    break;
                case opControllerExtras:
                    controllerExtras();
                    break;
                case opCompatibility:
                    compatibility();
                    break;
                case opCount:
                    break;
            }
        }
    }

private:
    Slot& slotAt(int s) { return slots[static_cast<std::size_t>(s)]; }

    //==========================================================================
    void create()
    {
        const int s = input.below(kSlots);
        const auto classCount = static_cast<int>(process->classes.size());
        const int classChoice = input.below(classCount + 2);
        tarvell::vst3host::ClassId cid{};
        if (classChoice < classCount)
            cid = process->classes[static_cast<std::size_t>(classChoice)];
        else if (classChoice == classCount)
            for (auto& b : cid)
                b = input.byte();
        else
        {
            cid = process->classes[static_cast<std::size_t>(input.below(std::max(1, classCount)))];
            cid[static_cast<std::size_t>(input.below(16))] ^= static_cast<std::uint8_t>(input.byte() | 1);
        }

        const int iidChoice = input.below(static_cast<int>(kInterfaces.size()) + 1);
        TUID iid{};
        if (iidChoice < static_cast<int>(kInterfaces.size()))
        {
            const TUID& known = *kInterfaces[static_cast<std::size_t>(iidChoice)].id;
            std::memcpy(iid, known, sizeof(TUID));
        }
        else
            for (auto& b : iid)
                b = static_cast<char>(input.byte());

        trace("createInstance slot %d class %d interface %d", s, classChoice, iidChoice);
        release(s);
        void* out = &out; // a refused call must clear it
        const auto result =
            play("createInstance",
                 [&]
                 {
                     return process->module->factory()->createInstance(
                         reinterpret_cast<FIDString>(cid.data()), reinterpret_cast<FIDString>(iid), &out);
                 });
        if (result != kResultOk)
        {
            if (out != nullptr)
                fail("createInstance answered %d and left the out pointer set", static_cast<int>(result));
            return;
        }
        if (out == nullptr)
            fail("createInstance answered kResultOk with a null object");
        slotAt(s).take(static_cast<FUnknown*>(out));
    }

    void release(int s)
    {
        auto& slot = slotAt(s);
        if (!slot)
            return;
        trace("release slot %d", s);
        // The host undoes every connection of the object first (see the top of this file).
        for (auto it = links.begin(); it != links.end();)
            if (it->from == s || it->toSlot == s)
            {
                undo(*it);
                it = links.erase(it);
            }
            else
                ++it;
        slot.drop();
    }

    void undo(Link& link)
    {
        auto& from = slotAt(link.from);
        if (from.connection)
            play("disconnect", [&] { return from.connection->disconnect(link.to.get()); });
        if (link.proxy)
            link.proxy->detach();
    }

    void initialize()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int context = input.below(4);
        if (!slot.base)
            return;
        trace("initialize with context %d", context);
        // 0 and 1: an application with and without messages; 2: none; 3: something else.
        ComPtr<Application> application;
        if (context < 2)
            application = Application::create(context == 0);
        FUnknown* host = nullptr;
        if (application)
            host = static_cast<Vst::IHostApplication*>(application.get());
        else if (context == 3)
            host = static_cast<Vst::IComponentHandler*>(handler.get());
        play("initialize", [&] { return slot.base->initialize(host); });
    }

    void terminate()
    {
        auto& slot = slotAt(input.below(kSlots));
        if (!slot.base)
            return;
        trace("terminate");
        play("terminate", [&] { return slot.base->terminate(); });
    }

    void connect()
    {
        const int a = input.below(kSlots), b = input.below(kSlots);
        const int mode = input.below(3);
        auto& from = slotAt(a);
        auto& to = slotAt(b);
        if (!from.connection)
            return;
        trace("connect slot %d to slot %d, mode %d", a, b, mode);
        if (mode == 2 || !to.connection)
        {
            play("connect (null)", [&] { return from.connection->connect(nullptr); });
            return;
        }
        Link link{a, b, {}, {}};
        if (mode == 1)
        {
            link.proxy = ConnectionProxy::create(to.connection);
            link.to = ComPtr<Vst::IConnectionPoint>::share(link.proxy.get());
        }
        else
            link.to = to.connection;
        // Recorded before the call: what the plug-in keeps of it is undone even if it refuses.
        links.push_back(link);
        play("connect", [&] { return from.connection->connect(link.to.get()); });
    }

    void disconnect()
    {
        const int a = input.below(kSlots);
        const int choice = input.byte();
        auto& from = slotAt(a);
        if (!from.connection)
            return;
        std::vector<std::size_t> mine;
        for (std::size_t i = 0; i < links.size(); ++i)
            if (links[i].from == a)
                mine.push_back(i);
        if (choice < 128 && !mine.empty())
        {
            trace("disconnect slot %d, its connection %d", a, choice % static_cast<int>(mine.size()));
            const auto i = mine[static_cast<std::size_t>(choice) % mine.size()];
            undo(links[i]);
            links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        // From something it is not connected to (or nothing): the connection stays recorded.
        auto& other = slotAt(choice % kSlots);
        trace("disconnect slot %d from slot %d's connection point (or null)", a, choice % kSlots);
        play("disconnect", [&] { return from.connection->disconnect(other.connection.get()); });
    }

    //==========================================================================
    void factoryQuery()
    {
        auto* factory = process->module->factory();
        const int what = input.below(6);
        const auto count = static_cast<int32>(process->classes.size());
        const auto index = input.index(count);
        trace("factory call %d index %d", what, static_cast<int>(index));
        switch (what)
        {
            case 0:
                if (play("countClasses", [&] { return factory->countClasses(); }) != count)
                    fail("countClasses changed");
                break;
            case 1:
            {
                PFactoryInfo info{};
                play("getFactoryInfo", [&] { return factory->getFactoryInfo(&info); });
                checkTerminated(info.vendor, "getFactoryInfo vendor");
                break;
            }
            case 2:
                classInfo<PClassInfo>(index, [&](PClassInfo* i) { return factory->getClassInfo(index, i); });
                break;
            case 3:
                if (auto f2 = query<IPluginFactory2>(factory))
                    classInfo<PClassInfo2>(index,
                                           [&](PClassInfo2* i) { return f2->getClassInfo2(index, i); });
                break;
            case 4:
                if (auto f3 = query<IPluginFactory3>(factory))
                    classInfo<PClassInfoW>(index,
                                           [&](PClassInfoW* i) { return f3->getClassInfoUnicode(index, i); });
                break;
            default:
                queryOn(factory, input.below(static_cast<int>(kInterfaces.size())));
                break;
        }
    }

    // A refused record is left as it was; a given one is terminated inside its fields.
    template <class Record, class Call> void classInfo(int32 index, Call&& call)
    {
        struct Guarded
        {
            Record record;
            std::array<std::uint8_t, 64> after;
        } guarded;
        std::memset(static_cast<void*>(&guarded), 0xA5, sizeof guarded);
        const auto result = play("getClassInfo", [&] { return call(&guarded.record); });
        for (const auto b : guarded.after)
            if (b != 0xA5)
                fail("getClassInfo (index %d) wrote past the host's record", static_cast<int>(index));
        const auto valid = index >= 0 && index < static_cast<int32>(process->classes.size());
        if (!valid && result == kResultOk)
            fail("getClassInfo answered kResultOk for index %d", static_cast<int>(index));
    }

    template <std::size_t N, class Char> static void checkTerminated(const Char (&field)[N], const char* what)
    {
        for (std::size_t i = 0; i < N; ++i)
            if (field[i] == 0)
                return;
        fail("%s is not terminated inside its field", what);
    }

    template <class I> static ComPtr<I> query(FUnknown* object)
    {
        return ComPtr<FUnknown>::share(object).query<I>();
    }

    void queryOn(FUnknown* object, int which)
    {
        const auto& iid = kInterfaces[static_cast<std::size_t>(which)];
        void* out = &out;
        const auto result = play("queryInterface", [&] { return object->queryInterface(*iid.id, &out); });
        if (result == kResultOk)
        {
            if (out == nullptr)
                fail("queryInterface(%s) answered kResultOk with a null object", iid.name);
            static_cast<FUnknown*>(out)->release();
        }
        else if (out != nullptr)
            fail("queryInterface(%s) answered %d and left the out pointer set", iid.name,
                 static_cast<int>(result));
    }

    void queryInterface()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int which = input.below(static_cast<int>(kInterfaces.size()));
        if (!slot)
            return;
        trace("queryInterface %s", kInterfaces[static_cast<std::size_t>(which)].name);
        queryOn(slot.object.get(), which);
    }

    //==========================================================================
    Vst::MediaType mediaType()
    {
        const auto s = input.byte();
        return s < 160   ? Vst::kAudio
               : s < 220 ? Vst::kEvent
                         : static_cast<Vst::MediaType>(input.raw<int32>());
    }

    Vst::BusDirection direction()
    {
        const auto s = input.byte();
        return s < 120   ? Vst::kInput
               : s < 240 ? Vst::kOutput
                         : static_cast<Vst::BusDirection>(input.raw<int32>());
    }

    void busQuery()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int what = input.below(3);
        const auto type = mediaType();
        const auto dir = direction();
        const auto index = input.index(1);
        trace("bus query %d type %d direction %d index %d", what, static_cast<int>(type),
              static_cast<int>(dir), static_cast<int>(index));
        if (what == 0 && slot.component)
        {
            const auto count = play("getBusCount", [&] { return slot.component->getBusCount(type, dir); });
            if (count < 0 || count > 16)
                fail("getBusCount answered %d", static_cast<int>(count));
        }
        else if (what == 1 && slot.component)
        {
            Vst::BusInfo info{};
            if (play("getBusInfo", [&] { return slot.component->getBusInfo(type, dir, index, info); }) ==
                kResultOk)
            {
                if (info.channelCount < 0 || info.channelCount > 64 || info.mediaType != type ||
                    info.direction != dir)
                    fail("getBusInfo described a bus of %d channels, type %d, direction %d",
                         static_cast<int>(info.channelCount), static_cast<int>(info.mediaType),
                         static_cast<int>(info.direction));
                checkTerminated(info.name, "getBusInfo's name");
            }
        }
        else if (what == 2 && slot.processor)
        {
            Vst::SpeakerArrangement arrangement = 0;
            play("getBusArrangement",
                 [&] { return slot.processor->getBusArrangement(dir, index, arrangement); });
        }
    }

    void activateBus()
    {
        auto& slot = slotAt(input.below(kSlots));
        const auto type = mediaType();
        const auto dir = direction();
        const auto index = input.index(1);
        const auto state = static_cast<TBool>(input.byte());
        if (!slot.component)
            return;
        trace("activateBus type %d direction %d index %d state %d", static_cast<int>(type),
              static_cast<int>(dir), static_cast<int>(index), static_cast<int>(state));
        play("activateBus", [&] { return slot.component->activateBus(type, dir, index, state); });
    }

    Vst::SpeakerArrangement arrangement()
    {
        using namespace Vst::SpeakerArr;
        static constexpr Vst::SpeakerArrangement table[] = {
            kMono,
            kStereo,
            kEmpty,
            kStereoSurround,
            k30Cine,
            k40Music,
            k51,
            k71Cine,
            k71Music,
            kAmbi1stOrderACN,
            kStereoSide,
            Vst::kSpeakerLfe,
            ~Vst::SpeakerArrangement{0},
            Vst::SpeakerArrangement{1} << 63,
        };
        const auto s = input.byte();
        if (s < 160)
            return s % 2 == 0 ? kStereo : kMono;
        if (s < 240)
            return table[s % std::size(table)];
        return input.raw<Vst::SpeakerArrangement>();
    }

    void setBusArrangements()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int numIns = input.below(4), numOuts = input.below(4);
        std::vector<Vst::SpeakerArrangement> ins, outs;
        for (int i = 0; i < numIns; ++i)
            ins.push_back(arrangement());
        for (int i = 0; i < numOuts; ++i)
            outs.push_back(arrangement());
        const auto nulls = input.byte();
        if (!slot.processor)
            return;
        trace("setBusArrangements %d in, %d out, nulls %d", numIns, numOuts, nulls % 4);
        play("setBusArrangements",
             [&]
             {
                 return slot.processor->setBusArrangements(
                     (nulls & 1) != 0 || ins.empty() ? nullptr : ins.data(), numIns,
                     (nulls & 2) != 0 || outs.empty() ? nullptr : outs.data(), numOuts);
             });
    }

    void setupProcessing()
    {
        auto& slot = slotAt(input.below(kSlots));
        Vst::ProcessSetup setup{};
        static constexpr int32 modes[] = {Vst::kRealtime, Vst::kPrefetch, Vst::kOffline, -1};
        setup.processMode = modes[input.below(4)];
        const auto size = input.byte();
        setup.symbolicSampleSize = size < 200   ? Vst::kSample32
                                   : size < 240 ? Vst::kSample64
                                                : input.raw<int32>();
        static constexpr int32 blocks[] = {1,    2,    16,    64,    100,     256, 512, 1024,
                                           4096, 8192, 65536, 65537, kIntMax, 0,   -1,  kIntMin};
        const auto b = input.byte();
        setup.maxSamplesPerBlock = b < 224   ? blocks[b % 13]
                                   : b < 240 ? blocks[13 + b % 3]
                                             : input.raw<int32>();
        static constexpr double rates[] = {44100.0,  48000.0,  96000.0, 192000.0, 22050.0, 8000.0,
                                           384000.0, 768000.0, 1.0,     1e-300,   1e300,   1e9,
                                           0.0,      -48000.0, kNaN,    kInf};
        const auto r = input.byte();
        setup.sampleRate = r < 224 ? rates[r % 12] : r < 240 ? rates[12 + r % 4] : input.raw<double>();
        if (!slot.processor)
            return;
        trace("setupProcessing mode %d size %d max %d rate %g", static_cast<int>(setup.processMode),
              static_cast<int>(setup.symbolicSampleSize), static_cast<int>(setup.maxSamplesPerBlock),
              setup.sampleRate);
        const auto result = play("setupProcessing", [&] { return slot.processor->setupProcessing(setup); });
        if (result == kResultOk)
        {
            slot.announcedMaxFrames = setup.maxSamplesPerBlock;
            slot.announcedSampleSize = setup.symbolicSampleSize;
        }
    }

    void setActive()
    {
        auto& slot = slotAt(input.below(kSlots));
        const auto state = input.byte();
        if (!slot.component)
            return;
        const auto value = static_cast<TBool>(state < 200 ? state % 2 : state);
        trace("setActive %d", static_cast<int>(value));
        play("setActive", [&] { return slot.component->setActive(value); });
    }

    void setProcessing()
    {
        auto& slot = slotAt(input.below(kSlots));
        const auto state = input.byte();
        if (!slot.processor)
            return;
        const auto value = static_cast<TBool>(state < 200 ? state % 2 : state);
        trace("setProcessing %d", static_cast<int>(value));
        play("setProcessing", [&] { return slot.processor->setProcessing(value); });
    }

    //==========================================================================
    int frames(int announced)
    {
        const auto s = input.byte();
        const long max = std::max(1, announced);
        long n = 0;
        switch (s % 12)
        {
            case 0:
                n = 0;
                break;
            case 1:
                n = 1;
                break;
            case 2:
                n = input.byte();
                break;
            case 3:
                n = max - 1;
                break;
            case 4:
            case 5:
                n = max;
                break;
            case 6:
                n = max + 1;
                break;
            case 7:
                n = max * (2 + input.below(8)); // up to nine times the announced length
                break;
            case 8:
                n = input.raw<std::uint16_t>();
                break;
            case 9:
                n = max + input.byte();
                break;
            case 10:
                n = 64 * (1 + input.below(64));
                break;
            default:
                n = s >= 240 ? input.raw<int32>() : 512;
                if (n < 0)
                    return static_cast<int>(n); // refused before any buffer is touched
                break;
        }
        n = std::min<long>(n, kMaxBlockFrames);
        n = std::min<long>(n, std::max<long>(0, kFrameBudget - framesPlayed));
        return static_cast<int>(n);
    }

    int32 offset(int numSamples)
    {
        const auto s = input.byte();
        if (s < 160)
            return numSamples > 0 ? static_cast<int32>(s % numSamples) : 0;
        switch (s % 8)
        {
            case 0:
                return numSamples - 1;
            case 1:
                return numSamples;
            case 2:
                return -1;
            case 3:
                return kIntMin;
            case 4:
                return kIntMax;
            case 5:
                return numSamples + 1;
            case 6:
                return static_cast<int32>(input.raw<std::uint16_t>());
            default:
                return input.raw<int32>();
        }
    }

    Vst::ParamID parameterId()
    {
        const auto s = input.byte();
        const auto& known = process->parameters;
        if (s < 200 && !known.empty())
            return known[s % known.size()];
        switch (s % 5)
        {
            case 0:
                return 0xFFFFFFFFu;
            case 1:
                return 0x7FFFFFFFu;
            case 2:
                return 0;
            case 3:
                return known.empty() ? 1 : known.back() + 1;
            default:
                return input.raw<std::uint32_t>();
        }
    }

    std::vector<QueuePlan> queues(int numSamples)
    {
        std::vector<QueuePlan> list;
        const int count = input.below(7);
        for (int q = 0; q < count; ++q)
        {
            QueuePlan plan;
            plan.id = parameterId();
            const int points = input.below(9);
            for (int p = 0; p < points; ++p)
            {
                const auto at = offset(numSamples);
                plan.points.push_back({at, input.normalised()});
            }
            const auto unreadable = input.byte();
            if (unreadable >= 224 && points > 0)
                plan.unreadablePoint = unreadable % points;
            list.push_back(std::move(plan));
        }
        return list;
    }

    void processContext(Vst::ProcessContext& context)
    {
        context.state = input.raw<std::uint32_t>();
        static constexpr double rates[] = {48000.0, 44100.0, 0.0, -1.0, kNaN, kInf, 1e-300, 1e300};
        context.sampleRate = rates[input.below(8)];
        context.projectTimeSamples = input.raw<std::int64_t>();
        context.systemTime = input.raw<std::int64_t>();
        context.continousTimeSamples = input.raw<std::int64_t>();
        static constexpr double musical[] = {0.0, 1.0, 120.0, -4.0, kNaN, kInf, -kInf, 1e300, 1e-300};
        context.projectTimeMusic = musical[input.below(9)];
        context.barPositionMusic = musical[input.below(9)];
        context.cycleStartMusic = musical[input.below(9)];
        context.cycleEndMusic = musical[input.below(9)];
        context.tempo = musical[input.below(9)];
        static constexpr int32 signature[] = {4, 3, 0, -1, kIntMin, kIntMax, 7, 16};
        context.timeSigNumerator = signature[input.below(8)];
        context.timeSigDenominator = signature[input.below(8)];
        context.samplesToNextClock = signature[input.below(8)];
        context.frameRate.framesPerSecond = input.raw<std::uint32_t>();
        context.frameRate.flags = input.raw<std::uint32_t>();
        context.smpteOffsetSubframes = signature[input.below(8)];
    }

    // Busy-work-free signals: what the host puts in its input buffers.
    struct Signal
    {
        int kind;
        double amplitude;
        double step;
        std::uint32_t seed;
        int oddFrame;

        double at(int channel, int frame) const
        {
            const double x = frame + 7.0 * channel;
            switch (kind)
            {
                case 0:
                    return 0.0;
                case 1:
                    return amplitude;
                case 2:
                    return amplitude * std::sin(step * x);
                case 3:
                {
                    std::uint32_t h = seed ^ static_cast<std::uint32_t>(frame) * 2654435761u ^
                                      static_cast<std::uint32_t>(channel) * 40503u;
                    h ^= h >> 15;
                    h *= 2246822519u;
                    h ^= h >> 13;
                    return amplitude * (static_cast<double>(h) / 2147483648.0 - 1.0);
                }
                case 4:
                    return frame % 256 == 0 ? amplitude : 0.0;
                case 5:
                    return frame % 2 == 0 ? amplitude : -amplitude;
                case 6:
                    return 1e-40 * (frame % 3); // subnormal floats
                default:
                    if (frame == oddFrame)
                        return kind == 7 ? kNaN : kind == 8 ? kInf : 3.0e38;
                    return amplitude * std::sin(step * x);
            }
        }
    };

    Signal signal()
    {
        static constexpr double amplitudes[] = {1.0, 0.5, 1e-3, 10.0, 1e3, 1e6, 1e-30, 0.99};
        Signal sig{};
        sig.kind = input.below(10);
        sig.amplitude = amplitudes[input.below(8)];
        sig.step = 0.001 + input.byte() / 40.0;
        sig.seed = input.raw<std::uint32_t>();
        sig.oddFrame = input.byte();
        return sig;
    }

    template <class Sample> void playBlock(Slot& slot, int32 sampleSize)
    {
        const int numSamples = frames(slot.announcedMaxFrames);
        const int numInputs = input.below(4);
        const int numOutputs = input.below(4);
        const auto layoutChannels = [&](Vst::BusDirection dir)
        {
            Vst::SpeakerArrangement arr = 0;
            if (play("getBusArrangement", [&] { return slot.processor->getBusArrangement(dir, 0, arr); }) !=
                kResultOk)
                return 2;
            return std::min(kMaxChannels, Vst::SpeakerArr::getChannelCount(arr));
        };
        const auto busPlan = [&](Vst::BusDirection dir)
        {
            typename BlockBuffers<Sample>::Bus bus;
            static constexpr int counts[] = {0, 1, 2, 3, kMaxChannels, -1};
            const auto c = input.byte();
            bus.channels = c < 176 ? layoutChannels(dir) : counts[c % 6];
            const auto nulls = input.byte();
            bus.nullTable = nulls >= 240;
            bus.nullChannel = nulls >= 200 && nulls < 240 ? nulls % 3 : -1;
            bus.silenceFlags = input.byte() >= 200 ? input.raw<std::uint64_t>() : 0;
            return bus;
        };
        std::vector<typename BlockBuffers<Sample>::Bus> ins, outs;
        for (int b = 0; b < numInputs; ++b)
            ins.push_back(busPlan(Vst::kInput));
        for (int b = 0; b < numOutputs; ++b)
            outs.push_back(busPlan(Vst::kOutput));
        const int aliasing = input.below(8);
        const auto sig = signal();

        const int changesKind = input.below(4);
        ParameterChanges inputChanges(changesKind == 0 ? std::vector<QueuePlan>{} : queues(numSamples), 0,
                                      changesKind == 3);
        const int outputKind = input.below(4);
        ParameterChanges outputChanges({}, outputKind == 1 ? 0 : 8);
        const bool withContext = input.flag();
        Vst::ProcessContext context{};
        if (withContext)
            processContext(context);
        static constexpr int32 modes[] = {Vst::kRealtime, Vst::kRealtime, Vst::kPrefetch, Vst::kOffline};
        const auto mode = input.byte();
        const auto nullBusArrays = input.byte();

        BlockBuffers<Sample> buffers(numSamples, ins, outs, aliasing > 4 ? 0 : aliasing);
        buffers.fill([&](int block, int f) { return static_cast<Sample>(sig.at(block, f)); });

        Vst::ProcessData data{};
        data.processMode = mode < 240 ? modes[mode % 4] : static_cast<int32>(mode);
        data.symbolicSampleSize = sampleSize;
        data.numSamples = numSamples;
        data.numInputs = numInputs;
        data.numOutputs = numOutputs;
        data.inputs = nullBusArrays == 250 ? nullptr : buffers.inputs();
        data.outputs = nullBusArrays == 251 ? nullptr : buffers.outputs();
        data.inputParameterChanges = changesKind == 0 ? nullptr : &inputChanges;
        data.outputParameterChanges = outputKind == 0 ? nullptr : &outputChanges;
        data.processContext = withContext ? &context : nullptr;
        const auto sent = data;

        trace("process %d frames (announced %d), sample size %d, %d in, %d out, aliasing %d, signal %d x %g, "
              "changes %d, context %d",
              numSamples, slot.announcedMaxFrames, static_cast<int>(sampleSize), numInputs, numOutputs,
              aliasing, sig.kind, sig.amplitude, changesKind, withContext ? 1 : 0);
        const bool tame = buffers.inputsTame();
        play("process", [&] { return slot.processor->process(data); });
        framesPlayed += std::max(0, numSamples);

        if (data.numSamples != sent.numSamples || data.numInputs != sent.numInputs ||
            data.numOutputs != sent.numOutputs || data.inputs != sent.inputs ||
            data.outputs != sent.outputs || data.symbolicSampleSize != sent.symbolicSampleSize ||
            data.processContext != sent.processContext)
            fail("process() changed the host's ProcessData");
        buffers.check("process()", tame);
        if (outputKind != 0)
            outputChanges.checkOutput(numSamples);
    }

    void processBlock()
    {
        auto& slot = slotAt(input.below(kSlots));
        const auto size = input.byte();
        if (!slot.processor)
            return;
        // Mostly what was announced; sometimes the other precision, or nonsense.
        const int32 announced = slot.announcedSampleSize;
        const int32 sampleSize = size < 200 ? announced
                                 : size < 240
                                     ? (announced == Vst::kSample64 ? Vst::kSample32 : Vst::kSample64)
                                     : static_cast<int32>(size);
        if (sampleSize == Vst::kSample64)
            playBlock<double>(slot, sampleSize);
        else
            playBlock<float>(slot, sampleSize);
    }

    //==========================================================================
    StreamBehaviour streamBehaviour()
    {
        StreamBehaviour b;
        const auto s = input.byte();
        if (s < 96)
            return b;
        b.sizeable = (s & 1) == 0;
        static constexpr StreamBehaviour::Size sizes[] = {
            StreamBehaviour::Size::honest, StreamBehaviour::Size::larger, StreamBehaviour::Size::smaller,
            StreamBehaviour::Size::fails, StreamBehaviour::Size::huge};
        b.size = sizes[input.below(5)];
        const auto chunk = input.byte();
        b.readChunk = chunk < 128 ? 0 : 1 + chunk % 64;
        const auto failAt = input.byte();
        b.readFailsAt = failAt < 224 ? -1 : failAt % 200;
        const auto limit = input.byte();
        b.writeLimit = limit < 200 ? -1 : (limit % 50) * 4;
        b.partialWrites = (limit & 1) != 0;
        const auto seek = input.byte();
        b.seekFails = seek >= 240;
        b.countLie = seek >= 224 && seek < 240 ? 1 + seek % 4 : seek >= 208 && seek < 224 ? -1 : 0;
        return b;
    }

    void getState()
    {
        auto& slot = slotAt(input.below(kSlots));
        const bool onController = input.flag();
        const auto behaviour = streamBehaviour();
        auto stream = Stream::create({}, behaviour);
        tresult result = kResultFalse;
        if (!onController && slot.component)
        {
            trace("getState on the component");
            result = play("getState", [&] { return slot.component->getState(stream.get()); });
        }
        else if (onController && slot.controller)
        {
            trace("getState on the controller");
            result = play("getState (controller)", [&] { return slot.controller->getState(stream.get()); });
        }
        else
            return;
        if (!onController && result == kResultOk && behaviour.writeLimit < 0 && !stream->bytes().empty())
        {
            if (saved.size() >= kMaxSavedStates)
                saved.erase(saved.begin());
            saved.push_back(stream->bytes());
        }
    }

    void setState()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int target = input.below(3);
        const int source = input.below(6);
        std::vector<std::uint8_t> bytes;
        bool exactSavedState = false;
        bool nullStream = false;
        switch (source)
        {
            case 0:
                bytes = input.bytes(std::min<std::size_t>(input.raw<std::uint16_t>(), kMaxStateBytes));
                break;
            case 1:
            case 2:
                if (!saved.empty())
                {
                    bytes = saved[static_cast<std::size_t>(input.byte()) % saved.size()];
                    exactSavedState = true;
                }
                break;
            case 3:
                if (!saved.empty())
                {
                    bytes = saved[static_cast<std::size_t>(input.byte()) % saved.size()];
                    const auto at = static_cast<std::size_t>(input.raw<std::uint16_t>()) % (bytes.size() + 1);
                    switch (input.below(4))
                    {
                        case 0:
                            bytes.resize(at);
                            break;
                        case 1:
                            if (at < bytes.size())
                                bytes[at] ^= static_cast<std::uint8_t>(input.byte() | 1);
                            break;
                        case 2:
                        {
                            const auto more = input.bytes(input.byte());
                            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), more.begin(),
                                         more.end());
                            break;
                        }
                        default:
                            if (at + 4 <= bytes.size())
                            {
                                const auto v = input.raw<std::uint32_t>();
                                std::memcpy(bytes.data() + at, &v, 4);
                            }
                            break;
                    }
                }
                break;
            case 4:
                break; // empty
            default:
                nullStream = true;
                break;
        }
        const auto behaviour = streamBehaviour();
        auto stream = Stream::create(bytes, behaviour);
        auto* streamPointer = nullStream ? nullptr : static_cast<IBStream*>(stream.get());
        trace("setState target %d source %d, %zu bytes", target, source, bytes.size());

        if (target == 0 && slot.component)
        {
            const auto result = play("setState", [&] { return slot.component->setState(streamPointer); });
            // A state the plug-in saved, handed back whole, loads and saves as the same bytes.
            if (exactSavedState && behaviour.deliversEverything())
            {
                if (result != kResultOk)
                    fail("setState refused (%d) a state the plug-in had saved", static_cast<int>(result));
                auto again = Stream::create({}, {});
                if (play("getState", [&] { return slot.component->getState(again.get()); }) != kResultOk)
                    fail("getState failed right after setState");
                const auto expected = readSavedSettings(bytes);
                const auto got = readSavedSettings(again->bytes());
                if (!expected || !got)
                    fail("a saved state is not in the component's layout: %s",
                         difference(bytes, again->bytes()).c_str());
                const auto differences = settingsDifference(*expected, *got);
                if (!differences.empty())
                    fail("a saved state loaded and saved again holds other settings: %s",
                         differences.c_str());
            }
        }
        else if (target == 1 && slot.controller)
            play("setComponentState", [&] { return slot.controller->setComponentState(streamPointer); });
        else if (target == 2 && slot.controller)
            play("setState (controller)", [&] { return slot.controller->setState(streamPointer); });
    }

    //==========================================================================
    void parameterCall()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int what = input.below(9);
        const auto id = parameterId();
        const auto value = input.normalised();
        const auto index = input.index(static_cast<int32>(process->parameters.size()));
        const auto text = input.text();
        if (!slot.controller)
            return;
        auto& c = *slot.controller;
        trace("parameter call %d id %u value %g index %d", what, id, value, static_cast<int>(index));
        switch (what)
        {
            case 0:
            {
                const auto count = play("getParameterCount", [&] { return c.getParameterCount(); });
                if (count < 0)
                    fail("getParameterCount answered %d", static_cast<int>(count));
                break;
            }
            case 1:
            {
                struct
                {
                    Vst::ParameterInfo info;
                    std::array<std::uint8_t, 64> after;
                } guarded;
                std::memset(static_cast<void*>(&guarded), 0xA5, sizeof guarded);
                if (play("getParameterInfo", [&] { return c.getParameterInfo(index, guarded.info); }) ==
                    kResultOk)
                {
                    const auto& info = guarded.info;
                    checkTerminated(info.title, "a parameter's title");
                    checkTerminated(info.shortTitle, "a parameter's short title");
                    checkTerminated(info.units, "a parameter's units");
                    if (!(info.defaultNormalizedValue >= 0.0 && info.defaultNormalizedValue <= 1.0) ||
                        info.stepCount < 0)
                        fail("getParameterInfo described parameter %u with default %g and %d steps", info.id,
                             info.defaultNormalizedValue, static_cast<int>(info.stepCount));
                }
                for (const auto b : guarded.after)
                    if (b != 0xA5)
                        fail("getParameterInfo wrote past the host's record");
                break;
            }
            case 2:
            {
                struct
                {
                    Vst::String128 text;
                    std::array<Vst::TChar, 32> after;
                } guarded;
                std::fill(std::begin(guarded.text), std::end(guarded.text), Vst::TChar{0x5A5A});
                guarded.after.fill(0x5A5A);
                if (play("getParamStringByValue",
                         [&] { return c.getParamStringByValue(id, value, guarded.text); }) == kResultOk)
                    checkTerminated(guarded.text, "getParamStringByValue's text");
                for (const auto u : guarded.after)
                    if (u != 0x5A5A)
                        fail("getParamStringByValue wrote past the host's String128");
                break;
            }
            case 3:
            {
                auto terminated = text;
                Vst::ParamValue out = 0.0;
                if (play("getParamValueByString",
                         [&] {
                             return c.getParamValueByString(
                                 id, reinterpret_cast<Vst::TChar*>(terminated.data()), out);
                         }) == kResultOk &&
                    isKnownParameter(id) && !(out >= 0.0 && out <= 1.0))
                    fail("getParamValueByString read parameter %u's text as %g, outside 0..1", id, out);
                break;
            }
            case 4:
                play("normalizedParamToPlain", [&] { return c.normalizedParamToPlain(id, value); });
                break;
            case 5:
                play("plainParamToNormalized", [&] { return c.plainParamToNormalized(id, value); });
                break;
            case 6:
            case 7:
                play("setParamNormalized", [&] { return c.setParamNormalized(id, value); });
                [[fallthrough]];
            default:
            {
                const auto now = play("getParamNormalized", [&] { return c.getParamNormalized(id); });
                if (isKnownParameter(id) && !(now >= 0.0 && now <= 1.0))
                    fail("parameter %u reads %g, outside 0..1", id, now);
                break;
            }
        }
    }

    void unitCall()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int what = input.below(10);
        const auto index = input.index(2);
        const auto listId = input.byte() < 200 ? Vst::ProgramListID{0} : input.raw<int32>();
        const auto unitId = input.byte() < 200 ? Vst::UnitID{0} : input.raw<int32>();
        const auto type = mediaType();
        const auto dir = direction();
        if (!slot.units)
            return;
        auto& u = *slot.units;
        trace("unit call %d index %d list %d", what, static_cast<int>(index), static_cast<int>(listId));
        switch (what)
        {
            case 0:
                play("getUnitCount", [&] { return u.getUnitCount(); });
                break;
            case 1:
            {
                Vst::UnitInfo info{};
                if (play("getUnitInfo", [&] { return u.getUnitInfo(index, info); }) == kResultOk)
                    checkTerminated(info.name, "a unit's name");
                break;
            }
            case 2:
                play("getProgramListCount", [&] { return u.getProgramListCount(); });
                break;
            case 3:
            {
                Vst::ProgramListInfo info{};
                if (play("getProgramListInfo", [&] { return u.getProgramListInfo(index, info); }) ==
                    kResultOk)
                    checkTerminated(info.name, "a program list's name");
                break;
            }
            case 4:
            {
                Vst::String128 name{};
                if (play("getProgramName", [&] { return u.getProgramName(listId, index, name); }) ==
                    kResultOk)
                    checkTerminated(name, "a program's name");
                break;
            }
            case 5:
            {
                Vst::String128 value{};
                play("getProgramInfo", [&] { return u.getProgramInfo(listId, index, "name", value); });
                break;
            }
            case 6:
                play("hasProgramPitchNames", [&] { return u.hasProgramPitchNames(listId, index); });
                break;
            case 7:
                play("selectUnit", [&] { return u.selectUnit(unitId); });
                break;
            case 8:
            {
                Vst::UnitID out = 0;
                play("getUnitByBus", [&] { return u.getUnitByBus(type, dir, index, 0, out); });
                break;
            }
            default:
            {
                auto stream = Stream::create(input.bytes(input.byte()), streamBehaviour());
                play("setUnitProgramData", [&] { return u.setUnitProgramData(listId, index, stream.get()); });
                break;
            }
        }
    }

    void processorQuery()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int what = input.below(7);
        const int32 value = input.byte() < 200
                                ? (input.below(2) == 0 ? int32{Vst::kSample32} : int32{Vst::kSample64})
                                : input.raw<int32>();
        trace("processor query %d value %d", what, static_cast<int>(value));
        if (what == 0 && slot.processor)
            play("canProcessSampleSize", [&] { return slot.processor->canProcessSampleSize(value); });
        else if (what == 1 && slot.processor)
        {
            if (play("getLatencySamples", [&] { return slot.processor->getLatencySamples(); }) != 0)
                fail("getLatencySamples answered a latency; the plug-in has none");
        }
        else if (what == 2 && slot.processor)
        {
            if (play("getTailSamples", [&] { return slot.processor->getTailSamples(); }) != Vst::kNoTail)
                fail("getTailSamples answered a tail; the plug-in has none");
        }
        else if (what == 3 && slot.component)
            play("setIoMode", [&] { return slot.component->setIoMode(value); });
        else if (what == 4 && slot.component)
        {
            Vst::RoutingInfo in{}, out{};
            in.mediaType = value;
            play("getRoutingInfo", [&] { return slot.component->getRoutingInfo(in, out); });
        }
        else if (what == 5 && slot.component)
        {
            struct
            {
                TUID id;
                std::array<std::uint8_t, 16> after;
            } guarded;
            std::memset(static_cast<void*>(&guarded), 0xA5, sizeof guarded);
            play("getControllerClassId", [&] { return slot.component->getControllerClassId(guarded.id); });
            for (const auto b : guarded.after)
                if (b != 0xA5)
                    fail("getControllerClassId wrote past the host's TUID");
        }
        else if (what == 6 && slot.contextRequirements)
            play("getProcessContextRequirements",
                 [&] { return slot.contextRequirements->getProcessContextRequirements(); });
    }

    void setComponentHandler()
    {
        auto& slot = slotAt(input.below(kSlots));
        const bool none = input.byte() >= 200;
        if (!slot.controller)
            return;
        trace("setComponentHandler %s", none ? "null" : "the host's");
        play("setComponentHandler",
             [&] { return slot.controller->setComponentHandler(none ? nullptr : handler.get()); });
    }

    //==========================================================================
    void notify()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int kind = input.below(8);
        auto message = Message::create();
        static const char* const ids[] = {"", "JuceVST3EditController", "Tarvell", "TextMessage"};
        message->setMessageID(ids[input.below(4)]);
        message->withoutAttributes = kind == 1;
        message->withoutId = kind == 2;
        const int attributes = input.below(4);
        static const char* const keys[] = {"JuceVST3EditController", "value", "", "Text"};
        for (int a = 0; a < attributes; ++a)
        {
            const int k = input.below(4);
            const int type = input.below(4);
            auto& list = message->attributes();
            // The framework's private key never carries a made-up integer (see the top of this file).
            if (type == 0 && k != 0)
                list.setInt(keys[k], input.raw<std::int64_t>());
            else if (type == 1)
                list.setFloat(keys[k], input.normalised());
            else if (type == 2)
            {
                const auto t = input.text();
                list.setString(keys[k], reinterpret_cast<const Vst::TChar*>(t.c_str()));
            }
            else
            {
                const auto b = input.bytes(input.byte());
                list.setBinary(keys[k], b.data(), static_cast<uint32>(b.size()));
            }
        }
        if (!slot.connection)
            return;
        trace("notify kind %d with %d attributes", kind, attributes);
        play("notify", [&] { return slot.connection->notify(kind == 3 ? nullptr : message.get()); });
    }

    void channelContext()
    {
        auto& slot = slotAt(input.below(kSlots));
        const bool none = input.byte() >= 224;
        auto list = AttributeList::create();
        const int entries = input.below(6);
        for (int e = 0; e < entries; ++e)
        {
            using namespace Vst::ChannelContext;
            switch (input.below(5))
            {
                case 0:
                {
                    const auto t = input.text();
                    list->setString(kChannelNameKey, reinterpret_cast<const Vst::TChar*>(t.c_str()));
                    break;
                }
                case 1:
                    list->setInt(kChannelColorKey, input.raw<std::int64_t>());
                    break;
                case 2:
                    list->setInt(kChannelNameLengthKey, input.raw<std::int64_t>());
                    break;
                case 3:
                    list->setFloat(kChannelColorKey, input.normalised());
                    break;
                default:
                    list->setInt(kChannelIndexKey, input.raw<std::int64_t>());
                    break;
            }
        }
        if (!slot.infoListener)
            return;
        trace("setChannelContextInfos with %d entries%s", entries, none ? ", null list" : "");
        play("setChannelContextInfos",
             [&] { return slot.infoListener->setChannelContextInfos(none ? nullptr : list.get()); });
    }

    void createView()
    {
        auto& slot = slotAt(input.below(kSlots));
        static const char* const names[] = {nullptr,   "",     "Editor",    "editor ",
                                            "editorX", "edit", "parameters"};
        const char* name = names[input.below(7)];
        if (!slot.controller)
            return;
        trace("createView %s", name != nullptr ? name : "(null)");
        auto* view = play("createView", [&] { return slot.controller->createView(name); });
        if (view != nullptr)
            fail("createView(\"%s\") made a view", name != nullptr ? name : "(null)");
    }

    void controllerExtras()
    {
        auto& slot = slotAt(input.below(kSlots));
        const int what = input.below(4);
        const auto a = input.raw<int32>();
        const auto b = input.raw<std::int16_t>();
        const auto cc = input.raw<std::int16_t>();
        trace("controller extra %d", what);
        if (what == 0 && slot.controller2)
            play("setKnobMode", [&] { return slot.controller2->setKnobMode(a); });
        else if (what == 1 && slot.controller2)
            play("openHelp", [&] { return slot.controller2->openHelp(static_cast<TBool>(true)); });
        else if (what == 2 && slot.controller2)
            play("openAboutBox", [&] { return slot.controller2->openAboutBox(static_cast<TBool>(true)); });
        else if (what == 3 && slot.midiMapping)
        {
            Vst::ParamID id = 0;
            if (play("getMidiControllerAssignment", [&]
                     { return slot.midiMapping->getMidiControllerAssignment(a, b, cc, id); }) == kResultOk &&
                !isKnownParameter(id))
                fail("getMidiControllerAssignment named parameter %u, which the controller does not list",
                     id);
        }
    }

    void compatibility()
    {
        auto& slot = slotAt(input.below(kSlots));
        const bool none = input.byte() >= 224;
        const auto behaviour = streamBehaviour();
        if (!slot.compatibility)
            return;
        auto stream = Stream::create({}, behaviour);
        trace("getCompatibilityJSON%s", none ? " (null stream)" : "");
        const auto result =
            play("getCompatibilityJSON",
                 [&] { return slot.compatibility->getCompatibilityJSON(none ? nullptr : stream.get()); });
        if (result == kResultOk && behaviour.writeLimit < 0 && stream->bytes().empty())
            fail("getCompatibilityJSON succeeded and wrote nothing");
    }

    Input& input;
    ComPtr<ComponentHandler> handler;
    std::array<Slot, kSlots> slots;
    std::vector<Link> links;
    std::vector<std::vector<std::uint8_t>> saved;
    long framesPlayed = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tracing = std::getenv("TARVELL_FUZZ_TRACE") != nullptr;
    watchdog = new Watchdog();
    process = new Process();

    std::string error;
    process->module = tarvell::vst3host::Module::load(TARVELL_VST3_MODULE, &error);
    if (!process->module)
        fail("%s", error.c_str());
    for (const auto& record : process->module->classes())
        process->classes.push_back(tarvell::vst3host::classIdOf(record.info.cid));
    if (!process->module->findClass(kVstAudioEffectClass, process->effectClass))
        fail("the factory lists no audio effect class");
    process->resident = tarvell::vst3host::PluginInstance::create(*process->module, &error);
    if (!process->resident)
        fail("%s", error.c_str());
    for (const auto& p : process->resident->parameters())
        process->parameters.push_back(p.id);
    setKnownParameters(process->parameters);

    // The resident instance goes before the process ends; the module stays loaded to the end.
    std::atexit([] { process->resident.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    Session session(input);
    session.run();
    return 0;
}
