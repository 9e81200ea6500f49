/*
 * A test-side VST3 host that loads a plug-in module, builds its component and controller, and
 * feeds them host-made objects: memory streams, attribute lists, messages, parameter-change queues
 * and audio buffers. Module owns the loaded library, its factory and one HostContext.
 * PluginInstance asks the Module for an audio effect class, creates and initialises the parts,
 * connects them, and moves state between them through MemoryStream. StreamBehaviour,
 * ParameterChanges flags and Message flags make these objects give odd but legal answers. Plug-in
 * mistakes with arguments go through misuse(), which reports them to a process-wide handler when
 * one is set.
 */
#include "vst3_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace tarvell::vst3host
{
using namespace Steinberg;

namespace
{
// A null `error` means the caller does not want the reason; the text is then dropped.
void setError(std::string* error, std::string text)
{
    if (error != nullptr)
        *error = std::move(text);
}
} // namespace

//==============================================================================
ClassId classIdOf(const TUID tuid)
{
    // Copies the 16 bytes of the TUID so the ID can be compared, stored and printed as a value.
    ClassId id{};
    std::memcpy(id.data(), tuid, id.size());
    return id;
}

std::string hexText(const ClassId& id)
{
    std::string out;
    // Two hex digits plus the terminator that snprintf always writes.
    char digits[3];
    // Each byte becomes two uppercase hex digits, so 16 bytes give 32 characters.
    for (auto b : id)
    {
        std::snprintf(digits, sizeof digits, "%02X", b);
        out += digits;
    }
    return out;
}

//==============================================================================
namespace
{
// Shared by every thread that reports misuse; atomic so that setting a handler needs no lock.
std::atomic<MisuseHandler> misuseHandler{nullptr};
}

void setMisuseHandler(MisuseHandler handler)
{
    misuseHandler.store(handler);
}

tresult misuse(tresult answer, const char* format, ...)
{
    // With no handler set, nothing is formatted and the answer is only passed through.
    if (auto* handler = misuseHandler.load())
    {
        // Longer reports are cut to 255 characters by vsnprintf.
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        handler(text);
    }
    // Returns `answer` unchanged so that a caller can report and refuse in one `return
    // misuse(...)`.
    return answer;
}

//==============================================================================
// Saved state is small: a plug-in writing or sizing a stream past this has lost its way.
constexpr std::int64_t kMaxStreamBytes = std::int64_t{1} << 30;

namespace
{
// A read or write the plug-in asked for: a negative count or a null buffer is its mistake.
tresult checkTransfer(const char* verb, const void* buffer, int32 numBytes)
{
    if (numBytes < 0)
        return misuse(kInvalidArgument, "the plug-in %s a negative number of bytes (%d) with a stream", verb,
                      static_cast<int>(numBytes));
    // A zero-byte transfer with a null buffer is accepted, since nothing is copied.
    if (numBytes > 0 && buffer == nullptr)
        return misuse(kInvalidArgument, "the plug-in %s %d bytes with a stream and a null buffer", verb,
                      static_cast<int>(numBytes));
    return kResultOk;
}
} // namespace

ComPtr<MemoryStream> MemoryStream::create(std::vector<std::uint8_t> bytes, StreamBehaviour behaviour)
{
    return ComPtr<MemoryStream>::adopt(new MemoryStream(std::move(bytes), behaviour));
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Zeroed first so that every refusal below leaves the plug-in with a count of 0.
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (const auto refused = checkTransfer("read", buffer, numBytes); refused != kResultOk)
        return refused;
    // Once the cursor has reached the failing position, every later read fails, whatever the count
    // asked for.
    if (behaviour.readFailsAt >= 0 && cursor >= behaviour.readFailsAt)
        return kResultFalse;

    const auto size = static_cast<std::int64_t>(data.size());
    // Bytes left after the cursor, never negative: a cursor seeked past the end gives 0. For
    // example, with 10 bytes, cursor 4 and 8 asked, count is 6; readChunk 3 makes it 3;
    // readFailsAt 5 makes it 1.
    auto count = std::min<std::int64_t>(numBytes, std::max<std::int64_t>(0, size - cursor));
    if (behaviour.readChunk > 0)
        count = std::min<std::int64_t>(count, behaviour.readChunk);
    if (behaviour.readFailsAt >= 0)
        count = std::min<std::int64_t>(count, behaviour.readFailsAt - cursor);
    if (count > 0)
        std::memcpy(buffer, data.data() + cursor, static_cast<std::size_t>(count));
    // The cursor moves by what was delivered, not by what was asked, so short reads leave the rest
    // for the next call.
    cursor += count;
    // countLie -1 always reports -1; otherwise a read that delivered 1 byte with countLie 2
    // reports 3. An empty read reports 0 even when countLie is positive.
    if (numBytesRead != nullptr)
        *numBytesRead = behaviour.countLie < 0 ? -1
                        : count > 0            ? static_cast<int32>(count) + behaviour.countLie
                                               : 0;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (const auto refused = checkTransfer("wrote", buffer, numBytes); refused != kResultOk)
        return refused;
    // Written so it cannot overflow: numBytes is already known not to be negative, so the
    // subtraction stays in range.
    if (cursor > kMaxStreamBytes - numBytes)
        return misuse(kOutOfMemory, "the plug-in wrote past 1 GB into a stream");

    std::int64_t count = numBytes;
    bool refused = false;
    // The limit counts bytes from the stream's start. With writeLimit 8, cursor 6 and 5 bytes,
    // partialWrites stores 2 bytes; otherwise it stores none. Either way the write answers
    // kResultFalse.
    if (behaviour.writeLimit >= 0 && cursor + numBytes > behaviour.writeLimit)
    {
        refused = true;
        count = behaviour.partialWrites ? std::max<std::int64_t>(0, behaviour.writeLimit - cursor) : 0;
    }
    // With count 0 after a seek past the end, `end` is the cursor, so even a refused write extends
    // the data with zeros up to it.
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

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    // With seekFails set, the cursor never moves and `result` is left as the caller had it.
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

    // Past the end is allowed (reads then return nothing), up to a terabyte; before the start is not.
    if ((pos < 0 && base + pos < 0) || (pos > 0 && base > (std::int64_t{1} << 40) - pos))
        return kInvalidArgument;
    // The cursor may lie past the data; read then delivers nothing, and write fills the gap with
    // zeros.
    cursor = base + pos;
    if (result != nullptr)
        *result = cursor;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = cursor;
    return kResultOk;
}

// Only this answer is bent by behaviour.size; the bytes and the cursor are not touched.
tresult PLUGIN_API MemoryStream::getStreamSize(int64& size)
{
    const auto actual = static_cast<int64>(data.size());
    switch (behaviour.size)
    {
        case StreamBehaviour::Size::honest:
            size = actual;
            return kResultOk;
        case StreamBehaviour::Size::larger:
            // For 10 actual bytes this answers 16, and `smaller` would answer 5. The +1 keeps an
            // empty stream's answer above its real size.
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
    // Reached only if behaviour.size holds a value outside the listed cases.
    return kResultFalse;
}

tresult PLUGIN_API MemoryStream::setStreamSize(int64 size)
{
    // A negative size or one above 1 GB is refused without a report. Shrinking can leave the
    // cursor past the new end.
    if (size < 0 || size > kMaxStreamBytes)
        return kInvalidArgument;
    data.resize(static_cast<std::size_t>(size));
    return kResultOk;
}

//==============================================================================
ComPtr<AttributeList> AttributeList::create()
{
    return ComPtr<AttributeList>::adopt(new AttributeList());
}

const AttributeList::Value* AttributeList::find(AttrID id, Value::Kind kind) const
{
    // A null id never matches. A stored value of another kind is treated as missing, so getInt on
    // a float answers kResultFalse.
    const auto it = id != nullptr ? values.find(id) : values.end();
    return it != values.end() && it->second.kind == kind ? &it->second : nullptr;
}

tresult AttributeList::store(AttrID id, Value value)
{
    if (id == nullptr)
        return kInvalidArgument;
    // Keyed by a copy of the id text. Storing again under the same id replaces the earlier value,
    // whatever its kind.
    values[id] = std::move(value);
    return kResultOk;
}

template <class T> tresult AttributeList::read(AttrID id, Value::Kind kind, T Value::*field, T& out) const
{
    const auto* found = find(id, kind);
    if (found == nullptr)
        return kResultFalse;
    // `field` picks the member that matches `kind`, so one template serves getInt and getFloat.
    out = found->*field;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value)
{
    return store(id, Value{Value::Kind::integer, value, 0.0, {}, {}});
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value)
{
    return read(id, Value::Kind::integer, &Value::integer, value);
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value)
{
    return store(id, Value{Value::Kind::floating, 0, value, {}, {}});
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value)
{
    return read(id, Value::Kind::floating, &Value::floating, value);
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const Vst::TChar* string)
{
    // The text is copied up to its first zero unit; a null pointer is refused before anything is
    // stored.
    if (string == nullptr)
        return kInvalidArgument;
    return store(
        id, Value{Value::Kind::text, 0, 0.0, std::u16string(reinterpret_cast<const char16_t*>(string)), {}});
}

tresult PLUGIN_API AttributeList::getString(AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    // A missing key answers kResultFalse before the buffer is checked, so a null buffer with an
    // unknown id is not reported as invalid.
    const auto* found = find(id, Value::Kind::text);
    if (found == nullptr)
        return kResultFalse;
    // Room is counted in UTF-16 units: 10 bytes give 5 units, so at most 4 characters plus the
    // terminator. Longer text is cut, not refused.
    const auto room = sizeInBytes / sizeof(Vst::TChar);
    if (room == 0 || string == nullptr)
        return kInvalidArgument;
    const auto& text = found->text;
    const auto count = std::min<std::size_t>(text.size(), room - 1);
    std::memcpy(string, text.data(), count * sizeof(Vst::TChar));
    string[count] = 0;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* bytes, uint32 sizeInBytes)
{
    // A null pointer with zero size stores an empty binary value.
    if (bytes == nullptr && sizeInBytes > 0)
        return kInvalidArgument;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    return store(
        id, Value{Value::Kind::binary, 0, 0.0, {}, std::vector<std::uint8_t>(first, first + sizeInBytes)});
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& bytes, uint32& sizeInBytes)
{
    const auto* found = find(id, Value::Kind::binary);
    if (found == nullptr)
        return kResultFalse;
    // The pointer is into the list's own vector; storing under the same id again replaces the
    // vector it points into.
    bytes = found->binary.data();
    sizeInBytes = static_cast<uint32>(found->binary.size());
    return kResultOk;
}

//==============================================================================
ComPtr<Message> Message::create()
{
    return ComPtr<Message>::adopt(new Message());
}

FIDString PLUGIN_API Message::getMessageID()
{
    // With withoutId set, the plug-in gets null even after setMessageID.
    return withoutId ? nullptr : id.c_str();
}

void PLUGIN_API Message::setMessageID(FIDString newId)
{
    // A null id is stored as empty text, so getMessageID then answers an empty string rather than
    // null.
    id = newId != nullptr ? newId : "";
}

Vst::IAttributeList* PLUGIN_API Message::getAttributes()
{
    // The list is created with the message and lives as long as it; the plug-in gets the pointer
    // without an added reference.
    return withoutAttributes ? nullptr : list.get();
}

//==============================================================================
ComPtr<HostContext> HostContext::create(std::string name, bool offersMessages)
{
    return ComPtr<HostContext>::adopt(new HostContext(std::move(name), offersMessages));
}

tresult PLUGIN_API HostContext::getName(Vst::String128 out)
{
    if (out == nullptr)
        return misuse(kInvalidArgument, "getName got a null text");

    // ASCII name: each byte becomes one UTF-16 unit.
    std::size_t i = 0;
    // Stops at 127 units so the terminator still fits the 128-unit String128; longer names are
    // cut.
    for (; i < name.size() && i < 127; ++i)
        out[i] = static_cast<Vst::TChar>(static_cast<unsigned char>(name[i]));
    out[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostContext::createInstance(TUID cid, TUID interfaceId, void** obj)
{
    // The out pointer is cleared before any refusal below, so the plug-in never reads a stale
    // value.
    if (obj == nullptr)
        return misuse(kInvalidArgument, "the application's createInstance got a null out pointer");
    *obj = nullptr;
    // A context made without offersMessages refuses everything, which a plug-in must cope with.
    if (!offersMessages || cid == nullptr || interfaceId == nullptr)
        return kResultFalse;
    // Both the class and the interface ID must name IMessage; asking for another interface of a
    // message is refused.
    if (sameId(cid, Vst::IMessage::iid) && sameId(interfaceId, Vst::IMessage::iid))
    {
        *obj = static_cast<Vst::IMessage*>(Message::create().detach());
        return kResultOk;
    }
    if (sameId(cid, Vst::IAttributeList::iid) && sameId(interfaceId, Vst::IAttributeList::iid))
    {
        *obj = static_cast<Vst::IAttributeList*>(AttributeList::create().detach());
        return kResultOk;
    }
    return kResultFalse;
}

//==============================================================================
ParameterChanges::Queue::Queue(int maxPoints) : capacity(static_cast<std::size_t>(maxPoints))
{
    // Reserving the full capacity once means addPoint never reallocates, so no allocation happens
    // during process().
    points.reserve(capacity);
}

void ParameterChanges::Queue::reset(Vst::ParamID newId)
{
    id = newId;
    // clear keeps the reserved memory, so a reused queue still does not allocate.
    points.clear();
    // A reused queue forgets any unreadable point set on its previous use.
    unreadablePoint = -1;
}

int32 PLUGIN_API ParameterChanges::Queue::getPointCount()
{
    return static_cast<int32>(points.size());
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || static_cast<std::size_t>(index) >= points.size())
        return kInvalidArgument;
    // The point exists and is counted by getPointCount, but reading it answers kResultFalse.
    if (index == unreadablePoint)
        return kResultFalse;
    sampleOffset = points[static_cast<std::size_t>(index)].offset;
    value = points[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Beyond the reserved room a point is refused, not stored, and `index` is left as the caller
    // had it.
    if (points.size() >= capacity)
        return kResultFalse;
    index = static_cast<int32>(points.size());
    points.push_back({sampleOffset, value});
    return kResultOk;
}

ParameterChanges::ParameterChanges(int maxParameters, int maxPointsPerParameter)
{
    // Every queue is built here, in place in the deque, and none is added or removed later.
    for (int i = 0; i < maxParameters; ++i)
        queues.emplace_back(maxPointsPerParameter);
}

void ParameterChanges::clear()
{
    // Only the count of queues in use drops to zero; each queue is reset when addQueue hands it
    // out again.
    used = 0;
}

bool ParameterChanges::add(Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
    int32 index = 0;
    // Reuses the queue already holding `id`, or takes a fresh one; false when either step runs out
    // of room.
    auto* queue = addParameterData(id, index);
    int32 pointIndex = 0;
    return queue != nullptr && queue->addPoint(sampleOffset, value, pointIndex) == kResultOk;
}

int ParameterChanges::addQueue(Vst::ParamID id)
{
    // Queues are handed out in order; once all are used, -1 until clear().
    if (used >= queues.size())
        return -1;
    queues[used].reset(id);
    // Returns the index before the increment, so the first queue after clear() is 0.
    return static_cast<int>(used++);
}

bool ParameterChanges::addPoint(int queue, int32 sampleOffset, Vst::ParamValue value)
{
    int32 index = 0;
    // Only queues handed out since the last clear() take points.
    return queue >= 0 && static_cast<std::size_t>(queue) < used &&
           queues[static_cast<std::size_t>(queue)].addPoint(sampleOffset, value, index) == kResultOk;
}

void ParameterChanges::makeUnreadable(int queue, int32 point)
{
    // Out-of-range queues are ignored. A point index past the queue's points never matches, since
    // getPoint checks the range first.
    if (queue >= 0 && static_cast<std::size_t>(queue) < used)
        queues[static_cast<std::size_t>(queue)].unreadablePoint = point;
}

int32 PLUGIN_API ParameterChanges::getParameterCount()
{
    // Counts the hidden last queue too, so with hidesLastQueue a plug-in sees a count it cannot
    // fully read.
    return static_cast<int32>(used);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= used)
        return nullptr;
    // With 3 queues in use, index 2 answers null while 0 and 1 are served.
    if (hidesLastQueue && static_cast<std::size_t>(index) + 1 == used)
        return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index)
{
    // Finds the first queue for `id`; queues added twice through addQueue are never reached here
    // after the first.
    for (std::size_t i = 0; i < used; ++i)
        if (queues[i].getParameterId() == id)
        {
            index = static_cast<int32>(i);
            return &queues[i];
        }
    const auto added = addQueue(id);
    if (added < 0)
        return nullptr;
    index = added;
    return &queues[static_cast<std::size_t>(added)];
}

//==============================================================================
ProcessBuffers::ProcessBuffers(int channels, int maxFrames)
    : channelCount(channels), frameCapacity(maxFrames),
      inputSamples(static_cast<std::size_t>(channels * maxFrames)),
      outputSamples(static_cast<std::size_t>(channels * maxFrames))
{
    // Channel `ch` starts at ch * maxFrames in its buffer; with 512 frames, channel 1 starts at
    // 512. The vectors never resize, so these pointers stay valid.
    for (int ch = 0; ch < channels; ++ch)
    {
        inputPointers.push_back(inputSamples.data() + ch * maxFrames);
        outputPointers.push_back(outputSamples.data() + ch * maxFrames);
    }
}

Vst::ProcessData& ProcessBuffers::block(int frames)
{
    // Every field is rebuilt on each call, so whatever a test or the plug-in changed in the
    // previous block is undone.
    inputBus = {};
    inputBus.numChannels = channelCount;
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus = {};
    outputBus.numChannels = channelCount;
    outputBus.channelBuffers32 = outputPointers.data();

    processData = {};
    processData.processMode = Vst::kRealtime;
    processData.symbolicSampleSize = Vst::kSample32;
    // More frames than the buffers hold are clamped: 1000 asked with room for 512 gives 512.
    processData.numSamples = std::min(frames, frameCapacity);
    processData.numInputs = 1;
    processData.numOutputs = 1;
    processData.inputs = &inputBus;
    processData.outputs = &outputBus;
    processData.inputParameterChanges = &inputChanges;
    processData.outputParameterChanges = &outputChanges;
    // The plug-in's output changes start empty each block. The input changes are left alone and
    // stay until the test clears parameterChanges().
    outputChanges.clear();
    return processData;
}

//==============================================================================
std::string Module::moduleFileFor(const std::string& path)
{
    std::error_code ec;
    // is_directory with an error code answers false on any failure, so an unreadable or missing
    // path is passed on unchanged.
    if (!std::filesystem::is_directory(path, ec))
        return path;
    return vst3module::bundleBinary(vst3module::bundleFolder(path)).string();
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error)
{
    std::string reason;
    std::unique_ptr<Module> module(new Module());
    module->loaded = vst3module::LoadedModule::load(moduleFileFor(path), reason);
    // Returning null here destroys the partly built Module, so nothing loaded stays open.
    if (module->loaded == nullptr)
    {
        setError(error, reason);
        return nullptr;
    }

    // Adopts the reference the factory call returns; the Module releases it in its destructor.
    module->pluginFactory = ComPtr<IPluginFactory>::adopt(module->loaded->factory());
    if (!module->pluginFactory)
    {
        setError(error, "GetPluginFactory returned no factory");
        return nullptr;
    }

    module->hostContext = HostContext::create();
    // Only a factory that offers IPluginFactory3 gets the host context; older factories are used
    // without one.
    if (auto factory3 = module->pluginFactory.query<IPluginFactory3>())
        factory3->setHostContext(module->hostContext.get());

    return module;
}

Module::~Module()
{
    // The factory goes before the module's exit call; the module is closed last.
    pluginFactory.reset();
    // hostContext, a host-side object, is released after this body, by the member destructors,
    // once the module is closed.
    loaded.reset();
}

void* Module::symbol(const char* name) const
{
    return loaded != nullptr ? loaded->symbol(name) : nullptr;
}

std::vector<ClassRecord> Module::classes() const
{
    std::vector<ClassRecord> records;
    if (!pluginFactory)
        return records;

    // Either query may come back empty; the matching result fields then keep kResultFalse and the
    // info stays zeroed.
    auto factory2 = pluginFactory.query<IPluginFactory2>();
    auto factory3 = pluginFactory.query<IPluginFactory3>();

    const auto count = pluginFactory->countClasses();
    for (int32 i = 0; i < count; ++i)
    {
        ClassRecord r;
        r.infoResult = pluginFactory->getClassInfo(i, &r.info);
        if (factory2)
            r.info2Result = factory2->getClassInfo2(i, &r.info2);
        if (factory3)
            r.infoWResult = factory3->getClassInfoUnicode(i, &r.infoW);
        // A record is kept even when every getClassInfo call failed, so the record index matches
        // the factory's class index.
        records.push_back(r);
    }
    return records;
}

bool Module::findClass(const char* category, TUID cid) const
{
    if (!pluginFactory)
        return false;

    const auto count = pluginFactory->countClasses();
    for (int32 i = 0; i < count; ++i)
    {
        PClassInfo info{};
        // Classes whose info the factory refuses are skipped. The first match wins, and `cid` is
        // written only on success.
        if (pluginFactory->getClassInfo(i, &info) == kResultOk && fieldText(info.category) == category)
        {
            std::memcpy(cid, info.cid, sizeof(TUID));
            return true;
        }
    }
    return false;
}

tresult Module::createRaw(const TUID cid, const TUID iid, void** out) const
{
    if (!pluginFactory)
        return kInternalError;
    // The factory takes IDs as FIDString; a TUID is sixteen chars, exactly what it reads.
    return pluginFactory->createInstance(reinterpret_cast<FIDString>(cid), reinterpret_cast<FIDString>(iid),
                                         out);
}

//==============================================================================
std::unique_ptr<PluginInstance> PluginInstance::create(const Module& module, std::string* error)
{
    // Fails before any object is created when the factory lists no audio effect class.
    TUID effectId{};
    if (!module.findClass(kVstAudioEffectClass, effectId))
    {
        setError(error, "the factory lists no \"" kVstAudioEffectClass "\"");
        return nullptr;
    }

    std::unique_ptr<PluginInstance> instance(new PluginInstance());
    auto* host = static_cast<Vst::IHostApplication*>(module.host().get());

    instance->componentPtr = module.create<Vst::IComponent>(effectId);
    // On a refused initialize, the null return destroys the instance, whose destructor still calls
    // terminate on the component.
    if (!instance->componentPtr || instance->componentPtr->initialize(host) != kResultOk)
    {
        setError(error, "the component could not be created and initialised");
        return nullptr;
    }
    // May come back empty; startProcessing and stopProcessing then have no processor to call.
    instance->processorPtr = instance->componentPtr.query<Vst::IAudioProcessor>();

    // A single-object plug-in is its own controller; otherwise the component names its class.
    instance->controllerPtr = instance->componentPtr.query<Vst::IEditController>();
    // When set, the controller is not initialised a second time here, and the destructor does not
    // terminate it on its own.
    instance->controllerIsComponent = static_cast<bool>(instance->controllerPtr);
    if (!instance->controllerIsComponent)
    {
        TUID controllerId{};
        if (instance->componentPtr->getControllerClassId(controllerId) != kResultOk)
        {
            setError(error, "the component names no controller class");
            return nullptr;
        }
        instance->controllerPtr = module.create<Vst::IEditController>(controllerId);
        if (!instance->controllerPtr || instance->controllerPtr->initialize(host) != kResultOk)
        {
            setError(error, "the controller could not be created and initialised");
            return nullptr;
        }

        instance->componentConnection = instance->componentPtr.query<Vst::IConnectionPoint>();
        instance->controllerConnection = instance->controllerPtr.query<Vst::IConnectionPoint>();
        // Connected in both directions only when both sides offer IConnectionPoint; otherwise they
        // stay unconnected.
        if (instance->componentConnection && instance->controllerConnection)
        {
            instance->componentConnection->connect(instance->controllerConnection.get());
            instance->controllerConnection->connect(instance->componentConnection.get());
        }
    }

    // Its answer does not affect creation; the controller starts from the component's initial
    // state when the plug-in accepts it.
    instance->syncController();
    return instance;
}

PluginInstance::~PluginInstance()
{
    // Disconnects first, so no message crosses between the parts while they are being terminated.
    if (componentConnection && controllerConnection)
    {
        componentConnection->disconnect(controllerConnection.get());
        controllerConnection->disconnect(componentConnection.get());
    }
    componentConnection.reset();
    controllerConnection.reset();

    // A controller that is the component itself is terminated once, below, as the component.
    if (controllerPtr && !controllerIsComponent)
        controllerPtr->terminate();
    controllerPtr.reset();
    processorPtr.reset();

    // The component goes last, the reverse of creation order.
    if (componentPtr)
        componentPtr->terminate();
    componentPtr.reset();
}

tresult PluginInstance::setState(const void* data, std::size_t size, bool sizeableStream)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    auto stream = MemoryStream::create(
        std::vector<std::uint8_t>(bytes, bytes + (bytes != nullptr ? size : 0)), sizeableStream);
    return componentPtr->setState(stream.get());
}

std::vector<std::uint8_t> PluginInstance::getState(tresult* result) const
{
    auto stream = MemoryStream::create();
    const auto r = componentPtr->getState(stream.get());
    if (result != nullptr)
        *result = r;
    // On failure the partial bytes written are dropped, so an empty vector alone does not tell
    // failure from empty state.
    return r == kResultOk ? stream->bytes() : std::vector<std::uint8_t>{};
}

tresult PluginInstance::syncController()
{
    tresult r = kResultOk;
    // The state is written into one stream and read back through a fresh one whose cursor starts
    // at 0.
    auto stream = MemoryStream::create(getState(&r));
    // A refused getState stops here, and the controller is not called.
    if (r != kResultOk)
        return r;
    return controllerPtr->setComponentState(stream.get());
}

std::vector<ParameterRecord> PluginInstance::parameters() const
{
    std::vector<ParameterRecord> list;
    const auto count = controllerPtr->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        Vst::ParameterInfo info{};
        // Indices the controller refuses are skipped, so a record's position in the list may
        // differ from the controller's index.
        if (controllerPtr->getParameterInfo(i, info) != kResultOk)
            continue;

        ParameterRecord p;
        p.id = info.id;
        p.title = utf8(info.title);
        p.shortTitle = utf8(info.shortTitle);
        p.units = utf8(info.units);
        p.stepCount = info.stepCount;
        p.defaultNormalized = info.defaultNormalizedValue;
        p.unitId = info.unitId;
        p.flags = info.flags;
        list.push_back(std::move(p));
    }
    return list;
}

double PluginInstance::parameterValue(Vst::ParamID id) const
{
    return controllerPtr->getParamNormalized(id);
}

tresult PluginInstance::setParameterValue(Vst::ParamID id, double normalised)
{
    return controllerPtr->setParamNormalized(id, normalised);
}

tresult PluginInstance::startProcessing(double sampleRate, int maxFrames, int channels)
{
    // Any count other than 1 is announced as stereo, for both input and output.
    auto arrangement = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    auto result = processorPtr->setBusArrangements(&arrangement, 1, &arrangement, 1);
    // Activates the input bus and then the output bus, skipping the rest once one step fails.
    for (const auto direction : {Vst::kInput, Vst::kOutput})
        if (result == kResultOk)
            result = componentPtr->activateBus(Vst::kAudio, direction, 0, true);
    if (result != kResultOk)
        return result;

    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, maxFrames, sampleRate};
    result = processorPtr->setupProcessing(setup);
    if (result != kResultOk)
        return result;

    result = componentPtr->setActive(true);
    if (result != kResultOk)
        return result;
    // Some plug-ins answer kNotImplemented here; that is no refusal.
    result = processorPtr->setProcessing(true);
    return result == kNotImplemented ? kResultOk : result;
}

void PluginInstance::stopProcessing()
{
    // The reverse of startProcessing's last two steps; the plug-in's answers are not checked.
    processorPtr->setProcessing(false);
    componentPtr->setActive(false);
}
} // namespace tarvell::vst3host
