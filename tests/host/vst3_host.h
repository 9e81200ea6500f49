#pragma once

// A small VST3 host for tests: loads a built module with dlopen and talks to it only
// through the VST3 interfaces, the way a host application sees the plug-in. No framework
// code on this side, so nothing of the plug-in's own build can leak into what is checked.

#include "host_object.h"
#include "vst3_module.h"
#include "vst3_text.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvell::vst3host
{
//==============================================================================
// Owning reference to a VST3 object: releases it when it goes.
template <class T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}

    // Takes over a reference the caller already holds (a fresh object, a queried interface).
    static ComPtr adopt(T* object)
    {
        ComPtr p;
        p.object = object;
        return p;
    }

    // Adds a reference of its own.
    static ComPtr share(T* object)
    {
        if (object != nullptr)
            object->addRef();
        return adopt(object);
    }

    ComPtr(const ComPtr& other) : object(other.object)
    {
        if (object != nullptr)
            object->addRef();
    }

    ComPtr(ComPtr&& other) noexcept : object(other.object) { other.object = nullptr; }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(object, other.object);
        return *this;
    }

    ~ComPtr() { reset(); }

    void reset()
    {
        if (object != nullptr)
            object->release();
        object = nullptr;
    }

    T* get() const { return object; }
    // Hands the reference over to the caller (an out pointer the plug-in then owns).
    T* detach()
    {
        auto* out = object;
        object = nullptr;
        return out;
    }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

    // Asks the object for another interface; empty when it has none.
    template <class I> ComPtr<I> query() const
    {
        void* out = nullptr;
        if (object == nullptr || object->queryInterface(I::iid, &out) != Steinberg::kResultOk)
            return {};
        return ComPtr<I>::adopt(static_cast<I*>(out));
    }

private:
    T* object = nullptr;
};

//==============================================================================
// Text helpers for the SDK's fixed-width fields.
using vst3text::fieldText;
using vst3text::utf8;

using ClassId = std::array<std::uint8_t, 16>;

ClassId classIdOf(const Steinberg::TUID tuid);
std::string hexText(const ClassId& id); // "565354455..." for messages

//==============================================================================
// How a stream behaves besides holding its bytes. The default is an honest, sizeable stream, the
// way most hosts hand state over; the rest are the odd but legal ways hosts' own streams behave.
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

    bool sizeable = true; // offers ISizeableStream; without it a plug-in reads until the stream runs dry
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

// An IBStream over bytes in memory.
class MemoryStream final
    : public HostObject<Lifetime::counted, Steinberg::IBStream, Steinberg::ISizeableStream>
{
public:
    static ComPtr<MemoryStream> create(std::vector<std::uint8_t> bytes = {}, StreamBehaviour behaviour = {});
    static ComPtr<MemoryStream> create(std::vector<std::uint8_t> bytes, bool sizeable)
    {
        StreamBehaviour behaviour;
        behaviour.sizeable = sizeable;
        return create(std::move(bytes), behaviour);
    }

    const std::vector<std::uint8_t>& bytes() const { return data; }
    std::int64_t position() const { return cursor; }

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
    MemoryStream(std::vector<std::uint8_t> bytes, StreamBehaviour b) : data(std::move(bytes)), behaviour(b) {}
    bool offers(const Steinberg::TUID) const override { return behaviour.sizeable; }

    std::vector<std::uint8_t> data;
    StreamBehaviour behaviour;
    std::int64_t cursor = 0;
};

//==============================================================================
// An attribute list and a message, as a host makes them for the plug-in.
class AttributeList final : public HostObject<Lifetime::counted, Steinberg::Vst::IAttributeList>
{
public:
    static ComPtr<AttributeList> create();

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
    AttributeList() = default;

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

    // The value stored under `id` if it is of this kind; a value stored under `id`.
    const Value* find(AttrID id, Value::Kind kind) const;
    Steinberg::tresult store(AttrID id, Value value);
    template <class T> Steinberg::tresult read(AttrID id, Value::Kind kind, T Value::*field, T& out) const;
};

class Message final : public HostObject<Lifetime::counted, Steinberg::Vst::IMessage>
{
public:
    static ComPtr<Message> create();

    AttributeList& attributes() { return *list; }

    Steinberg::FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID(Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override;

    bool withoutAttributes = false; // getAttributes answers null
    bool withoutId = false;         // getMessageID answers null

private:
    Message() : list(AttributeList::create()) {}

    std::string id;
    ComPtr<AttributeList> list;
};

//==============================================================================
// The host's application context handed to the factory and to every instance. Whether it makes
// messages and attribute lists for the plug-in is the host's choice (the plug-in must manage
// without): by default it does not.
class HostContext final : public HostObject<Lifetime::counted, Steinberg::Vst::IHostApplication>
{
public:
    static ComPtr<HostContext> create(std::string name = "Tarvell test host", bool offersMessages = false);

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                                 void** obj) override;

private:
    HostContext(std::string hostName, bool messages) : name(std::move(hostName)), offersMessages(messages) {}

    std::string name;
    bool offersMessages;
};

//==============================================================================
// Parameter changes as a host hands them to process() (and receives them back), with all room
// reserved up front so that nothing is allocated on the audio thread: `maxParameters` queues of
// `maxPointsPerParameter` points, for the host and the plug-in alike. Owned by the host and never
// deleted through release(), as hosts do with these objects.
class ParameterChanges final : public HostObject<Lifetime::ownedByHost, Steinberg::Vst::IParameterChanges>
{
public:
    explicit ParameterChanges(int maxParameters = 16, int maxPointsPerParameter = 8);

    void clear();
    // One point for `id`, in its queue; false when the reserved room is used up.
    bool add(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, Steinberg::int32 sampleOffset = 0);
    // A queue of its own for `id` even when there is one already, as some hosts send; its index,
    // or -1 when the room is used up.
    int addQueue(Steinberg::Vst::ParamID id);
    bool addPoint(int queue, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);

    // Odd answers: getPoint refuses one point of a queue; getParameterData answers null for the
    // last queue.
    void makeUnreadable(int queue, Steinberg::int32 point);
    bool hidesLastQueue = false;

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

private:
    class Queue final : public HostObject<Lifetime::ownedByHost, Steinberg::Vst::IParamValueQueue>
    {
    public:
        explicit Queue(int maxPoints);
        void reset(Steinberg::Vst::ParamID newId);

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override;
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                               Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                               Steinberg::Vst::ParamValue value,
                                               Steinberg::int32& index) override;

        Steinberg::int32 unreadablePoint = -1;

    private:
        struct Point
        {
            Steinberg::int32 offset;
            Steinberg::Vst::ParamValue value;
        };
        Steinberg::Vst::ParamID id = 0;
        std::vector<Point> points;
        std::size_t capacity;
    };

    std::deque<Queue> queues; // a deque: built in place, never moved
    std::size_t used = 0;
};

//==============================================================================
// One input and one output audio bus of `channels` channels with room for `maxFrames`
// 32-bit samples each, and the ProcessData that points at them: laid out once, so that a
// process() call costs the host nothing. Input and output are separate buffers.
class ProcessBuffers
{
public:
    ProcessBuffers(int channels, int maxFrames);
    ProcessBuffers(const ProcessBuffers&) = delete;
    ProcessBuffers& operator=(const ProcessBuffers&) = delete;

    // The ProcessData for a well-formed block of `frames` (at most maxFrames) carrying the
    // parameter changes added since the last clear; any field a test changed is set back.
    Steinberg::Vst::ProcessData& block(int frames);

    int channels() const { return channelCount; }
    int maxFrames() const { return frameCapacity; }
    float* input(int channel) { return inputPointers[static_cast<std::size_t>(channel)]; }
    float* output(int channel) { return outputPointers[static_cast<std::size_t>(channel)]; }
    ParameterChanges& parameterChanges() { return inputChanges; }

private:
    int channelCount;
    int frameCapacity;
    std::vector<float> inputSamples, outputSamples; // channel after channel
    std::vector<float*> inputPointers, outputPointers;
    Steinberg::Vst::AudioBusBuffers inputBus{}, outputBus{};
    ParameterChanges inputChanges, outputChanges;
    Steinberg::Vst::ProcessData processData{};
};

//==============================================================================
// One class record of the factory, in all three forms the factory serves.
struct ClassRecord
{
    Steinberg::PClassInfo info{};
    Steinberg::PClassInfo2 info2{};
    Steinberg::PClassInfoW infoW{};
    Steinberg::tresult infoResult = Steinberg::kResultFalse;
    Steinberg::tresult info2Result = Steinberg::kResultFalse;
    Steinberg::tresult infoWResult = Steinberg::kResultFalse;
};

//==============================================================================
// A loaded VST3 module (vst3module::LoadedModule), its factory and the host's context.
class Module
{
public:
    // `path` is the bundle folder (Name.vst3) or the shared object inside it. Returns null
    // and fills `error` when the file does not load or lacks the entry points.
    static std::unique_ptr<Module> load(const std::string& path, std::string* error = nullptr);

    // The shared object a bundle folder holds for this machine (Contents/<arch>-linux/Name.so);
    // any other path comes back unchanged.
    static std::string moduleFileFor(const std::string& path);

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Steinberg::IPluginFactory* factory() const { return pluginFactory.get(); }
    const ComPtr<HostContext>& host() const { return hostContext; }
    void* symbol(const char* name) const;

    std::vector<ClassRecord> classes() const;

    // The ID of the first class of `category` ("Audio Module Class", ...); false if none.
    bool findClass(const char* category, Steinberg::TUID cid) const;

    // The factory's createInstance, raw: the result code and the out pointer as returned.
    Steinberg::tresult createRaw(const Steinberg::TUID cid, const Steinberg::TUID iid, void** out) const;

    template <class I> ComPtr<I> create(const Steinberg::TUID cid) const
    {
        void* out = nullptr;
        if (createRaw(cid, I::iid, &out) != Steinberg::kResultOk)
            return {};
        return ComPtr<I>::adopt(static_cast<I*>(out));
    }

private:
    Module() = default;

    std::unique_ptr<vst3module::LoadedModule> loaded;
    ComPtr<Steinberg::IPluginFactory> pluginFactory;
    ComPtr<HostContext> hostContext;
};

//==============================================================================
// One parameter as the controller lists it.
struct ParameterRecord
{
    Steinberg::Vst::ParamID id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    Steinberg::int32 stepCount = 0;
    double defaultNormalized = 0.0;
    Steinberg::Vst::UnitID unitId = 0;
    Steinberg::int32 flags = 0;

    bool hasFlag(Steinberg::int32 flag) const { return (flags & flag) != 0; }
};

//==============================================================================
// One effect instance set up the way a host does it: component and controller created
// from the factory, both initialised with the host context and connected to each other.
class PluginInstance
{
public:
    static std::unique_ptr<PluginInstance> create(const Module& module, std::string* error = nullptr);

    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    Steinberg::Vst::IComponent* component() const { return componentPtr.get(); }
    Steinberg::Vst::IEditController* controller() const { return controllerPtr.get(); }
    Steinberg::Vst::IAudioProcessor* processor() const { return processorPtr.get(); }

    // IComponent::setState with these exact bytes; the plug-in's answer comes back as is.
    Steinberg::tresult setState(const void* data, std::size_t size, bool sizeableStream = true);
    Steinberg::tresult setState(const std::vector<std::uint8_t>& bytes, bool sizeableStream = true)
    {
        return setState(bytes.data(), bytes.size(), sizeableStream);
    }

    // IComponent::getState; empty with `result` set when it fails.
    std::vector<std::uint8_t> getState(Steinberg::tresult* result = nullptr) const;

    // Hands the component's current state to the controller (IEditController::setComponentState),
    // as a host does after loading a project, so that parameterValue() reads what the
    // component now holds. Parameter changes made on the component reach the controller
    // only this way or asynchronously.
    Steinberg::tresult syncController();

    std::vector<ParameterRecord> parameters() const;
    double parameterValue(Steinberg::Vst::ParamID id) const; // normalised, from the controller
    Steinberg::tresult setParameterValue(Steinberg::Vst::ParamID id, double normalised);

    // Gets the component ready for process() as a host's engine does: both buses set to
    // `channels` channels (1 or 2) and activated, 32-bit samples at `sampleRate` with at most
    // `maxFrames` announced, then the component activated and processing. Stops at the first step the plug-in
    // refuses and returns its answer.
    Steinberg::tresult startProcessing(double sampleRate, int maxFrames, int channels);
    void stopProcessing();

private:
    PluginInstance() = default;

    ComPtr<Steinberg::Vst::IComponent> componentPtr;
    ComPtr<Steinberg::Vst::IEditController> controllerPtr;
    ComPtr<Steinberg::Vst::IAudioProcessor> processorPtr;
    ComPtr<Steinberg::Vst::IConnectionPoint> componentConnection;
    ComPtr<Steinberg::Vst::IConnectionPoint> controllerConnection;
    bool controllerIsComponent = false;
};
} // namespace tarvell::vst3host
