#pragma once

// What the call-sequence fuzzer's parts share: the byte code's reader, its operations, the
// watchdog every call runs under, the slots of objects the factory made, and the session that
// plays one input (its operations are defined by group, in the *_calls.cpp files beside this).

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

namespace tarvell::fuzzcalls
{
using namespace Steinberg;
using namespace tarvell::fuzzhost;
using tarvell::vst3host::ComPtr;

inline constexpr int kSlots = 4;
inline constexpr int kMaxOperations = 200;
// Work per input stays in milliseconds: no block longer than this, and no more frames in all.
inline constexpr int kMaxBlockFrames = 32768;
inline constexpr long kFrameBudget = 1 << 18;
inline constexpr int kMaxChannels = 8;
inline constexpr std::size_t kMaxSavedStates = 8;
inline constexpr std::size_t kMaxStateBytes = 1 << 16;
inline constexpr int kGuardFrames = 16;
// Finite input up to this magnitude (120 dB over full scale) must come out finite; beyond it a
// float itself has no room left for the plug-in's boost.
inline constexpr double kLargestCheckedInput = 1e6;

inline constexpr int32 kIntMin = std::numeric_limits<int32>::min();
inline constexpr int32 kIntMax = std::numeric_limits<int32>::max();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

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
inline bool tracing = false;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void trace(const char* format, ...)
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

inline Watchdog* watchdog = nullptr;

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

inline const std::array<InterfaceId, 15> kInterfaces = {{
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
inline Process* process = nullptr;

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

// Busy-work-free signals: what the host puts in its input buffers (process_calls.cpp).
struct Signal;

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
    void create();

    void release(int s);

    void undo(Link& link);

    void initialize();

    void terminate();

    void connect();

    void disconnect();

    //==========================================================================
    void factoryQuery();

    // A refused record is left as it was; a given one is terminated inside its fields.
    template <class Record, class Call> void classInfo(int32 index, Call&& call);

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

    void queryOn(FUnknown* object, int which);

    void queryInterface();

    //==========================================================================
    Vst::MediaType mediaType();

    Vst::BusDirection direction();

    void busQuery();

    void activateBus();

    Vst::SpeakerArrangement arrangement();

    void setBusArrangements();

    void setupProcessing();

    void setActive();

    void setProcessing();

    //==========================================================================
    int frames(int announced);

    int32 offset(int numSamples);

    Vst::ParamID parameterId();

    std::vector<QueuePlan> queues(int numSamples);

    void processContext(Vst::ProcessContext& context);

    Signal signal();

    template <class Sample> void playBlock(Slot& slot, int32 sampleSize);

    void processBlock();

    //==========================================================================
    StreamBehaviour streamBehaviour();

    void getState();

    void setState();

    //==========================================================================
    void parameterCall();

    void unitCall();

    void processorQuery();

    void setComponentHandler();

    //==========================================================================
    void notify();

    void channelContext();

    void createView();

    void controllerExtras();

    void compatibility();

    Input& input;
    ComPtr<ComponentHandler> handler;
    std::array<Slot, kSlots> slots;
    std::vector<Link> links;
    std::vector<std::vector<std::uint8_t>> saved;
    long framesPlayed = 0;
};
} // namespace tarvell::fuzzcalls
