#include "fuzz_host.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tarvell::fuzzhost
{
using namespace Steinberg;

namespace
{
bool sameId(const TUID a, const TUID b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

std::vector<Vst::ParamID>& knownParameters()
{
    static std::vector<Vst::ParamID> ids;
    return ids;
}

// The interface asked for, if `object` offers it as `I`: the usual queryInterface answer.
template <class I, class Object> tresult answer(Object* object, void** obj)
{
    *obj = static_cast<I*>(object);
    object->addRef();
    return kResultOk;
}

tresult noInterface(void** obj)
{
    *obj = nullptr;
    return kNoInterface;
}
} // namespace

void fail(const char* format, ...)
{
    std::fputs("host check failed: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

tresult checkResult(const char* call, tresult result)
{
    switch (result)
    {
        case kNoInterface:
        case kResultOk:
        case kResultFalse:
        case kInvalidArgument:
        case kNotImplemented:
        case kInternalError:
        case kNotInitialized:
        case kOutOfMemory:
            return result;
        default:
            fail("%s answered %d, which is no VST3 result code", call, static_cast<int>(result));
    }
}

void setKnownParameters(std::vector<Vst::ParamID> ids)
{
    knownParameters() = std::move(ids);
}

bool isKnownParameter(Vst::ParamID id)
{
    const auto& ids = knownParameters();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

//==============================================================================
ComPtr<Stream> Stream::create(std::vector<std::uint8_t> bytes, StreamBehaviour behaviour)
{
    return ComPtr<Stream>::adopt(new Stream(std::move(bytes), behaviour));
}

tresult PLUGIN_API Stream::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("a stream's queryInterface got a null out pointer");
    if (sameId(iid, FUnknown::iid) || sameId(iid, IBStream::iid))
        return answer<IBStream>(this, obj);
    if (behaviour.sizeable && sameId(iid, ISizeableStream::iid))
        return answer<ISizeableStream>(this, obj);
    return noInterface(obj);
}

tresult PLUGIN_API Stream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0)
        fail("the plug-in read a negative number of bytes (%d) from a stream", static_cast<int>(numBytes));
    if (numBytes > 0 && buffer == nullptr)
        fail("the plug-in read %d bytes from a stream into a null buffer", static_cast<int>(numBytes));
    if (behaviour.readFailsAt >= 0 && cursor >= behaviour.readFailsAt)
        return kResultFalse;

    const auto size = static_cast<std::int64_t>(data.size());
    auto count = std::min<std::int64_t>(numBytes, std::max<std::int64_t>(0, size - cursor));
    if (behaviour.readChunk > 0)
        count = std::min<std::int64_t>(count, behaviour.readChunk);
    if (behaviour.readFailsAt >= 0)
        count = std::min<std::int64_t>(count, behaviour.readFailsAt - cursor);
    if (count > 0)
        std::memcpy(buffer, data.data() + cursor, static_cast<std::size_t>(count));
    cursor += count;
    if (numBytesRead != nullptr)
        *numBytesRead = behaviour.countLie < 0 ? -1
                        : count > 0            ? static_cast<int32>(count) + behaviour.countLie
                                               : 0;
    return kResultOk;
}

tresult PLUGIN_API Stream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0)
        fail("the plug-in wrote a negative number of bytes (%d) to a stream", static_cast<int>(numBytes));
    if (numBytes > 0 && buffer == nullptr)
        fail("the plug-in wrote %d bytes to a stream from a null buffer", static_cast<int>(numBytes));

    // Saved state is small: a plug-in writing a gigabyte has lost its way.
    if (cursor + numBytes > (std::int64_t{1} << 30))
        fail("the plug-in wrote past 1 GB into a stream");

    std::int64_t count = numBytes;
    bool refused = false;
    if (behaviour.writeLimit >= 0 && cursor + numBytes > behaviour.writeLimit)
    {
        refused = true;
        count = behaviour.partialWrites ? std::max<std::int64_t>(0, behaviour.writeLimit - cursor) : 0;
    }
    const auto end = static_cast<std::size_t>(cursor + count);
    if (end > data.size())
        data.resize(end);
    if (count > 0)
        std::memcpy(data.data() + cursor, buffer, static_cast<std::size_t>(count));
    cursor += count;
    if (numBytesWritten != nullptr)
        *numBytesWritten = static_cast<int32>(count);
    return refused ? kResultFalse : kResultOk;
}

tresult PLUGIN_API Stream::seek(int64 pos, int32 mode, int64* result)
{
    if (behaviour.seekFails)
        return kResultFalse;

    std::int64_t base = 0;
    switch (mode)
    {
        case kIBSeekSet:
            break;
        case kIBSeekCur:
            base = cursor;
            break;
        case kIBSeekEnd:
            base = static_cast<std::int64_t>(data.size());
            break;
        default:
            return kInvalidArgument;
    }
    if ((pos < 0 && base + pos < 0) || (pos > 0 && base > (std::int64_t{1} << 40) - pos))
        return kInvalidArgument;
    cursor = base + pos;
    if (result != nullptr)
        *result = cursor;
    return kResultOk;
}

tresult PLUGIN_API Stream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = cursor;
    return kResultOk;
}

tresult PLUGIN_API Stream::getStreamSize(int64& size)
{
    const auto actual = static_cast<int64>(data.size());
    switch (behaviour.size)
    {
        case StreamBehaviour::Size::honest:
            size = actual;
            return kResultOk;
        case StreamBehaviour::Size::larger:
            size = actual + 1 + actual / 2;
            return kResultOk;
        case StreamBehaviour::Size::smaller:
            size = actual / 2;
            return kResultOk;
        case StreamBehaviour::Size::fails:
            size = 0;
            return kResultFalse;
        case StreamBehaviour::Size::huge:
            size = std::numeric_limits<int64>::max();
            return kResultOk;
    }
    return kResultFalse;
}

tresult PLUGIN_API Stream::setStreamSize(int64 size)
{
    if (size < 0 || size > (int64{1} << 30))
        return kInvalidArgument;
    data.resize(static_cast<std::size_t>(size));
    return kResultOk;
}

//==============================================================================
ComPtr<AttributeList> AttributeList::create()
{
    return ComPtr<AttributeList>::adopt(new AttributeList());
}

tresult PLUGIN_API AttributeList::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("an attribute list's queryInterface got a null out pointer");
    if (sameId(iid, FUnknown::iid) || sameId(iid, Vst::IAttributeList::iid))
        return answer<Vst::IAttributeList>(this, obj);
    return noInterface(obj);
}

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value)
{
    if (id == nullptr)
        return kInvalidArgument;
    values[id] = Value{Value::Kind::integer, value, 0.0, {}, {}};
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value)
{
    const auto it = id != nullptr ? values.find(id) : values.end();
    if (it == values.end() || it->second.kind != Value::Kind::integer)
        return kResultFalse;
    value = it->second.integer;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value)
{
    if (id == nullptr)
        return kInvalidArgument;
    values[id] = Value{Value::Kind::floating, 0, value, {}, {}};
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value)
{
    const auto it = id != nullptr ? values.find(id) : values.end();
    if (it == values.end() || it->second.kind != Value::Kind::floating)
        return kResultFalse;
    value = it->second.floating;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const Vst::TChar* string)
{
    if (id == nullptr || string == nullptr)
        return kInvalidArgument;
    values[id] =
        Value{Value::Kind::text, 0, 0.0, std::u16string(reinterpret_cast<const char16_t*>(string)), {}};
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getString(AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    const auto it = id != nullptr ? values.find(id) : values.end();
    if (it == values.end() || it->second.kind != Value::Kind::text)
        return kResultFalse;
    const auto room = sizeInBytes / sizeof(Vst::TChar);
    if (room == 0 || string == nullptr)
        return kInvalidArgument;
    const auto& text = it->second.text;
    const auto count = std::min<std::size_t>(text.size(), room - 1);
    std::memcpy(string, text.data(), count * sizeof(Vst::TChar));
    string[count] = 0;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    if (id == nullptr || (data == nullptr && sizeInBytes > 0))
        return kInvalidArgument;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    values[id] =
        Value{Value::Kind::binary, 0, 0.0, {}, std::vector<std::uint8_t>(bytes, bytes + sizeInBytes)};
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    const auto it = id != nullptr ? values.find(id) : values.end();
    if (it == values.end() || it->second.kind != Value::Kind::binary)
        return kResultFalse;
    data = it->second.binary.data();
    sizeInBytes = static_cast<uint32>(it->second.binary.size());
    return kResultOk;
}

//==============================================================================
ComPtr<Message> Message::create()
{
    return ComPtr<Message>::adopt(new Message());
}

tresult PLUGIN_API Message::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("a message's queryInterface got a null out pointer");
    if (sameId(iid, FUnknown::iid) || sameId(iid, Vst::IMessage::iid))
        return answer<Vst::IMessage>(this, obj);
    return noInterface(obj);
}

FIDString PLUGIN_API Message::getMessageID()
{
    return withoutId ? nullptr : id.c_str();
}

void PLUGIN_API Message::setMessageID(FIDString newId)
{
    id = newId != nullptr ? newId : "";
}

Vst::IAttributeList* PLUGIN_API Message::getAttributes()
{
    return withoutAttributes ? nullptr : list.get();
}

//==============================================================================
ComPtr<Application> Application::create(bool offersMessages)
{
    return ComPtr<Application>::adopt(new Application(offersMessages));
}

tresult PLUGIN_API Application::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("the application's queryInterface got a null out pointer");
    if (sameId(iid, FUnknown::iid) || sameId(iid, Vst::IHostApplication::iid))
        return answer<Vst::IHostApplication>(this, obj);
    return noInterface(obj);
}

tresult PLUGIN_API Application::getName(Vst::String128 name)
{
    if (name == nullptr)
        fail("getName got a null text");
    const char text[] = "Fuzzing host";
    for (std::size_t i = 0; i < sizeof text; ++i)
        name[i] = static_cast<Vst::TChar>(text[i]);
    return kResultOk;
}

tresult PLUGIN_API Application::createInstance(TUID cid, TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("the application's createInstance got a null out pointer");
    *obj = nullptr;
    if (!offersMessages || cid == nullptr || iid == nullptr)
        return kResultFalse;
    if (sameId(cid, Vst::IMessage::iid) && sameId(iid, Vst::IMessage::iid))
    {
        *obj = static_cast<Vst::IMessage*>(new Message());
        return kResultOk;
    }
    if (sameId(cid, Vst::IAttributeList::iid) && sameId(iid, Vst::IAttributeList::iid))
    {
        *obj = static_cast<Vst::IAttributeList*>(new AttributeList());
        return kResultOk;
    }
    return kResultFalse;
}

//==============================================================================
ComPtr<ComponentHandler> ComponentHandler::create()
{
    return ComPtr<ComponentHandler>::adopt(new ComponentHandler());
}

uint32 PLUGIN_API ComponentHandler::release()
{
    const auto left = --refCount;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("the component handler's queryInterface got a null out pointer");
    if (sameId(iid, FUnknown::iid) || sameId(iid, Vst::IComponentHandler::iid))
        return answer<Vst::IComponentHandler>(this, obj);
    if (sameId(iid, Vst::IComponentHandler2::iid))
        return answer<Vst::IComponentHandler2>(this, obj);
    return noInterface(obj);
}

tresult PLUGIN_API ComponentHandler::beginEdit(Vst::ParamID id)
{
    if (!isKnownParameter(id))
        fail("beginEdit for parameter %u, which the controller does not list", id);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue value)
{
    if (!isKnownParameter(id))
        fail("performEdit for parameter %u, which the controller does not list", id);
    if (!(value >= 0.0 && value <= 1.0))
        fail("performEdit of parameter %u to %g, outside 0..1", id, value);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(Vst::ParamID id)
{
    if (!isKnownParameter(id))
        fail("endEdit for parameter %u, which the controller does not list", id);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32)
{
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::setDirty(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString)
{
    return kResultFalse;
}

tresult PLUGIN_API ComponentHandler::startGroupEdit()
{
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::finishGroupEdit()
{
    return kResultOk;
}

//==============================================================================
ComPtr<ConnectionProxy> ConnectionProxy::create(ComPtr<Vst::IConnectionPoint> destination)
{
    return ComPtr<ConnectionProxy>::adopt(new ConnectionProxy(std::move(destination)));
}

tresult PLUGIN_API ConnectionProxy::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("a connection proxy's queryInterface got a null out pointer");
    if (sameId(iid, FUnknown::iid) || sameId(iid, Vst::IConnectionPoint::iid))
        return answer<Vst::IConnectionPoint>(this, obj);
    return noInterface(obj);
}

tresult PLUGIN_API ConnectionProxy::connect(Vst::IConnectionPoint*)
{
    return kResultFalse; // the host connects, not the plug-in
}

tresult PLUGIN_API ConnectionProxy::disconnect(Vst::IConnectionPoint*)
{
    return kResultFalse;
}

tresult PLUGIN_API ConnectionProxy::notify(Vst::IMessage* message)
{
    if (message == nullptr)
        return kInvalidArgument;
    if (!far || depth > 4)
        return kResultFalse;
    ++depth;
    auto keep = far; // the far side may be disconnected while it handles the message
    const auto result = checkResult("notify (relayed)", keep->notify(message));
    --depth;
    return result;
}

//==============================================================================
ParameterChanges::ParameterChanges(std::vector<QueuePlan> plans, int room, bool missing)
    : capacity(room), missingQueue(missing)
{
    // Room for every queue up front: the plug-in may hold a queue while adding another.
    queues.reserve(plans.size() + static_cast<std::size_t>(std::max(0, capacity)));
    for (auto& plan : plans)
        queues.emplace_back(std::move(plan), 0);
}

void ParameterChanges::checkOutput(int32) const
{
    for (const auto& queue : queues)
    {
        if (!isKnownParameter(queue.plan.id))
            fail("process() sent back a change of parameter %u, which the controller does not list",
                 queue.plan.id);
        for (const auto& point : queue.plan.points)
        {
            if (!(point.value >= 0.0 && point.value <= 1.0))
                fail("process() sent back parameter %u at %g, outside 0..1", queue.plan.id, point.value);
            if (point.offset < 0)
                fail("process() sent back parameter %u at frame %d", queue.plan.id,
                     static_cast<int>(point.offset));
        }
    }
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("parameter changes' queryInterface got a null out pointer");
    if (sameId(iid, FUnknown::iid) || sameId(iid, Vst::IParameterChanges::iid))
    {
        *obj = static_cast<Vst::IParameterChanges*>(this);
        return kResultOk;
    }
    return noInterface(obj);
}

int32 PLUGIN_API ParameterChanges::getParameterCount()
{
    return static_cast<int32>(queues.size());
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= queues.size())
        return nullptr;
    if (missingQueue && static_cast<std::size_t>(index) + 1 == queues.size())
        return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index)
{
    for (std::size_t i = 0; i < queues.size(); ++i)
        if (queues[i].plan.id == id)
        {
            index = static_cast<int32>(i);
            return &queues[i];
        }
    if (queues.size() >= queues.capacity() || capacity <= 0)
        return nullptr;
    index = static_cast<int32>(queues.size());
    queues.emplace_back(QueuePlan{id, {}, -1}, 4);
    queues.back().plan.points.reserve(4);
    return &queues.back();
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        fail("a parameter queue's queryInterface got a null out pointer");
    if (sameId(iid, FUnknown::iid) || sameId(iid, Vst::IParamValueQueue::iid))
    {
        *obj = static_cast<Vst::IParamValueQueue*>(this);
        return kResultOk;
    }
    return noInterface(obj);
}

int32 PLUGIN_API ParameterChanges::Queue::getPointCount()
{
    return static_cast<int32>(plan.points.size());
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || static_cast<std::size_t>(index) >= plan.points.size() || index == plan.unreadablePoint)
        return kResultFalse;
    sampleOffset = plan.points[static_cast<std::size_t>(index)].offset;
    value = plan.points[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    if (static_cast<int>(plan.points.size()) >= pointCapacity)
        return kResultFalse;
    index = static_cast<int32>(plan.points.size());
    plan.points.push_back({sampleOffset, value});
    return kResultOk;
}
} // namespace tarvell::fuzzhost
