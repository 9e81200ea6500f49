#pragma once

// The objects a VST3 host hands a plug-in, as the call-sequence fuzzer's host makes them: an
// application context that offers messages and attribute lists (or not), streams, messages and
// attribute lists, a component handler, parameter queues and connection proxies. Each can behave
// in the odd but legal ways hosts' own objects do: streams that read a few bytes at a time, lie
// about their size, refuse to seek or stop writing; queues whose points cannot be read; output
// queues that are full. Every call the plug-in makes into them is checked where the format says
// what it may pass.

#include "host/vst3_host.h"

#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvell::fuzzhost
{
using vst3host::ComPtr;

// Stops the process with a message: a host check failed.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fails unless `result` is one of the format's result codes; returns it.
Steinberg::tresult checkResult(const char* call, Steinberg::tresult result);

// The parameter IDs the controller lists; the plug-in may name no other to the host.
void setKnownParameters(std::vector<Steinberg::Vst::ParamID> ids);
bool isKnownParameter(Steinberg::Vst::ParamID id);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting for the host's objects that the plug-in may keep.
#define TARVELL_FUZZ_REFCOUNT                                                                                \
public:                                                                                                      \
    Steinberg::uint32 PLUGIN_API addRef() override                                                           \
    {                                                                                                        \
        return ++refCount;                                                                                   \
    }                                                                                                        \
    Steinberg::uint32 PLUGIN_API release() override                                                          \
    {                                                                                                        \
        const auto left = --refCount;                                                                        \
        if (left == 0)                                                                                       \
            delete this;                                                                                     \
        return left;                                                                                         \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    std::atomic<Steinberg::uint32> refCount{1};

//==============================================================================
// How a stream behaves besides holding its bytes.
struct StreamBehaviour
{
    enum class Size
    {
        honest,
        larger,  // getStreamSize answers more than there is
        smaller, // less than there is
        fails,   // getStreamSize answers an error
        huge     // an absurd size
    };

    bool sizeable = true; // offers ISizeableStream
    Size size = Size::honest;
    std::int32_t readChunk = 0;    // at most this many bytes per read; 0: all asked for
    std::int64_t readFailsAt = -1; // reads at or past this position answer kResultFalse
    std::int64_t writeLimit = -1;  // writes past this many bytes are refused
    bool partialWrites = false;    // a refused write stores what fits and says so
    bool seekFails = false;
    int countLie = 0; // a read that gives bytes says it gave this many more (-1: always says -1)

    // Whether a plug-in reading until the stream runs dry gets every byte.
    bool deliversEverything() const
    {
        return readFailsAt < 0 && !seekFails && countLie == 0 &&
               (size == Size::honest || size == Size::larger || !sizeable);
    }
};

class Stream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    static ComPtr<Stream> create(std::vector<std::uint8_t> bytes, StreamBehaviour behaviour);

    const std::vector<std::uint8_t>& bytes() const { return data; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

private:
    Stream(std::vector<std::uint8_t> bytes, StreamBehaviour b) : data(std::move(bytes)), behaviour(b) {}
    ~Stream() = default;

    std::vector<std::uint8_t> data;
    StreamBehaviour behaviour;
    std::int64_t cursor = 0;

    TARVELL_FUZZ_REFCOUNT
};

//==============================================================================
class AttributeList final : public Steinberg::Vst::IAttributeList
{
public:
    static ComPtr<AttributeList> create();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data,
                                            Steinberg::uint32& sizeInBytes) override;

private:
    friend class Application;
    AttributeList() = default;
    ~AttributeList() = default;

    struct Value
    {
        enum class Kind
        {
            integer,
            floating,
            text,
            binary
        } kind;
        Steinberg::int64 integer = 0;
        double floating = 0.0;
        std::u16string text;
        std::vector<std::uint8_t> binary;
    };
    std::map<std::string, Value> values;

    TARVELL_FUZZ_REFCOUNT
};

//==============================================================================
class Message final : public Steinberg::Vst::IMessage
{
public:
    static ComPtr<Message> create();

    AttributeList& attributes() { return *list; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID(Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override;

    bool withoutAttributes = false; // getAttributes answers null
    bool withoutId = false;         // getMessageID answers null

private:
    friend class Application;
    Message() : list(AttributeList::create()) {}
    ~Message() = default;

    std::string id;
    ComPtr<AttributeList> list;

    TARVELL_FUZZ_REFCOUNT
};

//==============================================================================
// The application context; whether it makes messages and attribute lists for the plug-in is
// the host's choice (the plug-in must manage without).
class Application final : public Steinberg::Vst::IHostApplication
{
public:
    static ComPtr<Application> create(bool offersMessages);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                                 void** obj) override;

private:
    explicit Application(bool messages) : offersMessages(messages) {}
    ~Application() = default;

    bool offersMessages;

    TARVELL_FUZZ_REFCOUNT
};

//==============================================================================
// The host's component handler. The plug-in calls it from whichever thread it likes, the
// framework's message thread among them.
class ComponentHandler final : public Steinberg::Vst::IComponentHandler,
                               public Steinberg::Vst::IComponentHandler2
{
public:
    static ComPtr<ComponentHandler> create();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

private:
    ComponentHandler() = default;
    ~ComponentHandler() = default;

    std::atomic<Steinberg::uint32> refCount{1};
};

//==============================================================================
// Stands between two connection points, as most hosts put one: what one side sends reaches the
// other through it. detach() drops the far side when the host undoes the connection.
class ConnectionProxy final : public Steinberg::Vst::IConnectionPoint
{
public:
    static ComPtr<ConnectionProxy> create(ComPtr<Steinberg::Vst::IConnectionPoint> destination);
    void detach() { far.reset(); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

private:
    explicit ConnectionProxy(ComPtr<Steinberg::Vst::IConnectionPoint> destination)
        : far(std::move(destination))
    {
    }
    ~ConnectionProxy() = default;

    ComPtr<Steinberg::Vst::IConnectionPoint> far;
    int depth = 0; // messages answered with messages stop somewhere

    TARVELL_FUZZ_REFCOUNT
};

//==============================================================================
// One point of a parameter queue, and the queue as the host fills it.
struct Point
{
    Steinberg::int32 offset = 0;
    Steinberg::Vst::ParamValue value = 0.0;
};

struct QueuePlan
{
    Steinberg::Vst::ParamID id = 0;
    std::vector<Point> points;
    Steinberg::int32 unreadablePoint = -1; // getPoint refuses this index
};

// Input and output parameter changes in one class; owned by the host (release() does nothing,
// as hosts' own are). For output, addParameterData and addPoint take up to `capacity`.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    explicit ParameterChanges(std::vector<QueuePlan> queues = {}, int capacity = 0,
                              bool missingQueue = false);

    // Checks what the plug-in handed back: known parameters, values inside 0..1.
    void checkOutput(Steinberg::int32 numSamples) const;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

private:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Queue(QueuePlan s, int capacity) : plan(std::move(s)), pointCapacity(capacity) {}

        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return plan.id; }
        Steinberg::int32 PLUGIN_API getPointCount() override;
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                               Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                               Steinberg::Vst::ParamValue value,
                                               Steinberg::int32& index) override;

        QueuePlan plan;
        int pointCapacity;
    };

    std::vector<Queue> queues;
    int capacity;
    bool missingQueue; // getParameterData answers null for the last index
};

#pragma GCC diagnostic pop
} // namespace tarvell::fuzzhost
