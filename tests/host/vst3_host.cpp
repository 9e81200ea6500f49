#include "vst3_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace tarvell::vst3host
{
using namespace Steinberg;

namespace
{
void setError(std::string* error, std::string text)
{
    if (error != nullptr)
        *error = std::move(text);
}

// Interface IDs arrive as raw TUIDs; compare all sixteen bytes.
bool sameId(const TUID a, const TUID b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}
} // namespace

//==============================================================================
ClassId classIdOf(const TUID tuid)
{
    ClassId id{};
    std::memcpy(id.data(), tuid, id.size());
    return id;
}

std::string hexText(const ClassId& id)
{
    std::string out;
    char digits[3];
    for (auto b : id)
    {
        std::snprintf(digits, sizeof digits, "%02X", b);
        out += digits;
    }
    return out;
}

//==============================================================================
MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes, bool isSizeable)
    : data(std::move(bytes)), sizeable(isSizeable)
{
}

ComPtr<MemoryStream> MemoryStream::create(std::vector<std::uint8_t> bytes, bool sizeable)
{
    return ComPtr<MemoryStream>::adopt(new MemoryStream(std::move(bytes), sizeable));
}

tresult PLUGIN_API MemoryStream::queryInterface(const TUID interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    if (sameId(interfaceId, FUnknown::iid) || sameId(interfaceId, IBStream::iid))
        *obj = static_cast<IBStream*>(this);
    else if (sizeable && sameId(interfaceId, ISizeableStream::iid))
        *obj = static_cast<ISizeableStream*>(this);
    else
    {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API MemoryStream::addRef()
{
    return ++refCount;
}

uint32 PLUGIN_API MemoryStream::release()
{
    const auto left = --refCount;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr))
        return kInvalidArgument;

    const auto size = static_cast<std::int64_t>(data.size());
    const auto available = std::max<std::int64_t>(0, size - cursor);
    const auto count = std::min<std::int64_t>(numBytes, available);
    if (count > 0)
        std::memcpy(buffer, data.data() + cursor, static_cast<std::size_t>(count));
    cursor += count;

    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr))
        return kInvalidArgument;

    // State blocks are small; a write far past any sane size is the plug-in's fault, not ours.
    constexpr std::int64_t maxSize = std::int64_t{1} << 30;
    if (cursor > maxSize - numBytes)
        return kOutOfMemory;

    const auto end = static_cast<std::size_t>(cursor) + static_cast<std::size_t>(numBytes);
    if (end > data.size())
        data.resize(end);
    if (numBytes > 0)
        std::memcpy(data.data() + cursor, buffer, static_cast<std::size_t>(numBytes));
    cursor += numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    std::int64_t base = 0;
    switch (mode)
    {
        case kIBSeekSet:
            base = 0;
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

    // Past the end is allowed (reads then return nothing); before the start is not.
    if ((pos < 0 && base + pos < 0) || (pos > 0 && base > std::numeric_limits<std::int64_t>::max() - pos))
        return kInvalidArgument;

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

tresult PLUGIN_API MemoryStream::getStreamSize(int64& size)
{
    size = static_cast<int64>(data.size());
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize(int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    data.resize(static_cast<std::size_t>(size));
    return kResultOk;
}

//==============================================================================
HostContext::HostContext(std::string hostName) : name(std::move(hostName)) {}

ComPtr<HostContext> HostContext::create(std::string name)
{
    return ComPtr<HostContext>::adopt(new HostContext(std::move(name)));
}

tresult PLUGIN_API HostContext::queryInterface(const TUID interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    if (sameId(interfaceId, FUnknown::iid) || sameId(interfaceId, Vst::IHostApplication::iid))
    {
        *obj = static_cast<Vst::IHostApplication*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API HostContext::addRef()
{
    return ++refCount;
}

uint32 PLUGIN_API HostContext::release()
{
    const auto left = --refCount;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API HostContext::getName(Vst::String128 out)
{
    if (out == nullptr)
        return kInvalidArgument;

    // ASCII name: each byte becomes one UTF-16 unit.
    std::size_t i = 0;
    for (; i < name.size() && i < 127; ++i)
        out[i] = static_cast<Vst::TChar>(static_cast<unsigned char>(name[i]));
    out[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostContext::createInstance(TUID, TUID, void** obj)
{
    if (obj != nullptr)
        *obj = nullptr;
    return kResultFalse;
}

//==============================================================================
ParameterChanges::Queue::Queue(int maxPoints) : capacity(static_cast<std::size_t>(maxPoints))
{
    points.reserve(capacity);
}

void ParameterChanges::Queue::reset(Vst::ParamID newId)
{
    id = newId;
    points.clear();
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface(const TUID interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (sameId(interfaceId, FUnknown::iid) || sameId(interfaceId, Vst::IParamValueQueue::iid))
    {
        *obj = static_cast<Vst::IParamValueQueue*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

int32 PLUGIN_API ParameterChanges::Queue::getPointCount()
{
    return static_cast<int32>(points.size());
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || static_cast<std::size_t>(index) >= points.size())
        return kInvalidArgument;
    sampleOffset = points[static_cast<std::size_t>(index)].offset;
    value = points[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    if (points.size() >= capacity)
        return kResultFalse;
    index = static_cast<int32>(points.size());
    points.push_back({sampleOffset, value});
    return kResultOk;
}

ParameterChanges::ParameterChanges(int maxParameters, int maxPointsPerParameter)
{
    // Built in place: a copied queue would not keep its reserved room.
    queues.reserve(static_cast<std::size_t>(maxParameters));
    for (int i = 0; i < maxParameters; ++i)
        queues.emplace_back(maxPointsPerParameter);
}

void ParameterChanges::clear()
{
    used = 0;
}

bool ParameterChanges::add(Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
    int32 index = 0;
    auto* queue = addParameterData(id, index);
    int32 pointIndex = 0;
    return queue != nullptr && queue->addPoint(sampleOffset, value, pointIndex) == kResultOk;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (sameId(interfaceId, FUnknown::iid) || sameId(interfaceId, Vst::IParameterChanges::iid))
    {
        *obj = static_cast<Vst::IParameterChanges*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

int32 PLUGIN_API ParameterChanges::getParameterCount()
{
    return static_cast<int32>(used);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= used)
        return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index)
{
    for (std::size_t i = 0; i < used; ++i)
        if (queues[i].getParameterId() == id)
        {
            index = static_cast<int32>(i);
            return &queues[i];
        }
    if (used >= queues.size())
        return nullptr;
    queues[used].reset(id);
    index = static_cast<int32>(used);
    return &queues[used++];
}

//==============================================================================
ProcessBuffers::ProcessBuffers(int channels, int maxFrames)
    : channelCount(channels), frameCapacity(maxFrames),
      inputSamples(static_cast<std::size_t>(channels * maxFrames)),
      outputSamples(static_cast<std::size_t>(channels * maxFrames))
{
    for (int ch = 0; ch < channels; ++ch)
    {
        inputPointers.push_back(inputSamples.data() + ch * maxFrames);
        outputPointers.push_back(outputSamples.data() + ch * maxFrames);
    }
}

Vst::ProcessData& ProcessBuffers::block(int frames)
{
    inputBus = {};
    inputBus.numChannels = channelCount;
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus = {};
    outputBus.numChannels = channelCount;
    outputBus.channelBuffers32 = outputPointers.data();

    processData = {};
    processData.processMode = Vst::kRealtime;
    processData.symbolicSampleSize = Vst::kSample32;
    processData.numSamples = std::min(frames, frameCapacity);
    processData.numInputs = 1;
    processData.numOutputs = 1;
    processData.inputs = &inputBus;
    processData.outputs = &outputBus;
    processData.inputParameterChanges = &inputChanges;
    processData.outputParameterChanges = &outputChanges;
    outputChanges.clear();
    return processData;
}

//==============================================================================
std::string Module::moduleFileFor(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec))
        return path;
    return vst3module::bundleBinary(vst3module::bundleFolder(path)).string();
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error)
{
    std::string reason;
    std::unique_ptr<Module> module(new Module());
    module->loaded = vst3module::LoadedModule::load(moduleFileFor(path), reason);
    if (module->loaded == nullptr)
    {
        setError(error, reason);
        return nullptr;
    }

    module->pluginFactory = ComPtr<IPluginFactory>::adopt(module->loaded->factory());
    if (!module->pluginFactory)
    {
        setError(error, "GetPluginFactory returned no factory");
        return nullptr;
    }

    module->hostContext = HostContext::create();
    if (auto factory3 = module->pluginFactory.query<IPluginFactory3>())
        factory3->setHostContext(module->hostContext.get());

    return module;
}

Module::~Module()
{
    // The factory goes before the module's exit call; the module is closed last.
    pluginFactory.reset();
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
    TUID effectId{};
    if (!module.findClass(kVstAudioEffectClass, effectId))
    {
        setError(error, "the factory lists no \"" kVstAudioEffectClass "\"");
        return nullptr;
    }

    std::unique_ptr<PluginInstance> instance(new PluginInstance());
    auto* host = static_cast<Vst::IHostApplication*>(module.host().get());

    instance->componentPtr = module.create<Vst::IComponent>(effectId);
    if (!instance->componentPtr || instance->componentPtr->initialize(host) != kResultOk)
    {
        setError(error, "the component could not be created and initialised");
        return nullptr;
    }
    instance->processorPtr = instance->componentPtr.query<Vst::IAudioProcessor>();

    // A single-object plug-in is its own controller; otherwise the component names its class.
    instance->controllerPtr = instance->componentPtr.query<Vst::IEditController>();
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
        if (instance->componentConnection && instance->controllerConnection)
        {
            instance->componentConnection->connect(instance->controllerConnection.get());
            instance->controllerConnection->connect(instance->componentConnection.get());
        }
    }

    instance->syncController();
    return instance;
}

PluginInstance::~PluginInstance()
{
    if (componentConnection && controllerConnection)
    {
        componentConnection->disconnect(controllerConnection.get());
        controllerConnection->disconnect(componentConnection.get());
    }
    componentConnection.reset();
    controllerConnection.reset();

    if (controllerPtr && !controllerIsComponent)
        controllerPtr->terminate();
    controllerPtr.reset();
    processorPtr.reset();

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
    return r == kResultOk ? stream->bytes() : std::vector<std::uint8_t>{};
}

tresult PluginInstance::syncController()
{
    tresult r = kResultOk;
    auto stream = MemoryStream::create(getState(&r));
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
    auto arrangement = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    auto result = processorPtr->setBusArrangements(&arrangement, 1, &arrangement, 1);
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
    processorPtr->setProcessing(false);
    componentPtr->setActive(false);
}
} // namespace tarvell::vst3host
