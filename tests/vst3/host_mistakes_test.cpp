// Host mistakes give errors, never crashes: null pointers, indexes outside their range, negative
// counts and sizes, sent to every host-facing call of the built VST3 through our dlopen host.
// Each table row names the call and the mistake; an answer other than the one expected, or a
// crash, names the row. The sanitizer stage runs these too, so a quiet read or write outside
// what the host handed over fails as well.

#include "host/vst3_host.h"
#include "host/loaded_bundle.h"

#include <pluginterfaces/base/iplugincompatibility.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
using namespace tarvell::vst3host;
using namespace Steinberg;
using Steinberg::Vst::ParamID;

// These extremes probe the sign and overflow checks on indexes, counts and frame sizes, and NaN
// and infinity probe the floating-point checks.
constexpr int32 kIntMin = std::numeric_limits<int32>::min();
constexpr int32 kIntMax = std::numeric_limits<int32>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A table row: the text printed when it fails, the call, and the expected result, which defaults
// to kInvalidArgument, so most rows give only the first two.
struct Case
{
    const char* what;
    std::function<tresult()> call;
    tresult expected = kInvalidArgument;
};

// Every row runs in order, and a mismatch does not stop the rest. The rows share one instance, so
// a row that changes state is seen by the rows after it.
void runTable(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
}

// Filled with a byte pattern; whether a refused call wrote into it shows as a changed byte.
template <class Record> struct Untouched
{
    Record record;
    // Every byte of the record, padding included, is set to one fill byte; untouched() checks each
    // byte again, so a write anywhere in the record shows.
    Untouched() { std::memset(static_cast<void*>(&record), 0xA5, sizeof record); }
    bool untouched() const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        return std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == 0xA5; });
    }
};

// Each test gets a fresh instance of the module loaded by LoadedBundle. SetUp asserts the module,
// the instance and at least one parameter, and a failed assertion here stops the test before its
// body.
class WrapperHostMistakes : public tarvell::test::LoadedBundle
{
protected:
    void SetUp() override
    {
        ASSERT_NE(module, nullptr);
        std::string error;
        plugin = PluginInstance::create(*module, &error);
        ASSERT_NE(plugin, nullptr) << error;
        parameters = plugin->parameters();
        ASSERT_FALSE(parameters.empty());
    }

    // These dereference the module's and the instance's pointers and rely on SetUp having
    // succeeded.
    IPluginFactory& factory() const { return *module->factory(); }
    Vst::IComponent& component() const { return *plugin->component(); }
    Vst::IAudioProcessor& processor() const { return *plugin->processor(); }
    Vst::IEditController& controller() const { return *plugin->controller(); }

    // Shares the object, then asks it for I; callers check the result before using it.
    template <class I> static ComPtr<I> query(FUnknown* object)
    {
        return ComPtr<FUnknown>::share(object).query<I>();
    }

    std::unique_ptr<PluginInstance> plugin;
    // A snapshot taken in SetUp; the controller test treats entry 2 as the amount and uses its
    // default.
    std::vector<ParameterRecord> parameters;
};

//==============================================================================
TEST_F(WrapperHostMistakes, Factory)
{
    auto factory2 = query<IPluginFactory2>(module->factory());
    auto factory3 = query<IPluginFactory3>(module->factory());
    // Both extended factories are needed for the getClassInfo2 and Unicode rows.
    ASSERT_TRUE(factory2 && factory3);
    const auto count = factory().countClasses();
    // Exactly three classes, so count - 1 is the last valid index and count and count + 1 are the
    // first invalid ones.
    ASSERT_EQ(count, 3);

    TUID effect{};
    ASSERT_TRUE(module->findClass("Audio Module Class", effect));
    void* out = nullptr;

    // Each row passes null where the call needs a pointer, and all of them expect the default
    // kInvalidArgument.
    std::vector<Case> cases = {
        {"createInstance, null out pointer",
         [&] { return module->createRaw(effect, Vst::IComponent::iid, nullptr); }},
        {"createInstance, null interface ID", [&] { return module->createRaw(effect, nullptr, &out); }},
        {"createInstance, null class ID",
         [&] { return module->createRaw(nullptr, Vst::IComponent::iid, &out); }},
        {"createInstance, all null", [&] { return module->createRaw(nullptr, nullptr, nullptr); }},
        {"queryInterface, null out pointer",
         [&] { return factory().queryInterface(IPluginFactory::iid, nullptr); }},
        {"queryInterface, null interface ID", [&] { return factory().queryInterface(nullptr, &out); }},
        {"getFactoryInfo, null record", [&] { return factory().getFactoryInfo(nullptr); }},
    };
    // The indexes here are valid and only the record is null, so the null check is tested apart
    // from the range check.
    for (const int32 index : {0, count - 1})
    {
        cases.push_back(
            {"getClassInfo, null record", [&, index] { return factory().getClassInfo(index, nullptr); }});
        cases.push_back(
            {"getClassInfo2, null record", [&, index] { return factory2->getClassInfo2(index, nullptr); }});
        cases.push_back({"getClassInfoUnicode, null record",
                         [&, index] { return factory3->getClassInfoUnicode(index, nullptr); }});
    }
    // Indexes below zero, at and past the count, and the two int32 extremes.
    for (const int32 index : {-1, count, count + 1, kIntMin, kIntMax})
    {
        // Refused, and the host's record left as it was.
        cases.push_back({"getClassInfo, index out of range", [&, index]
                         {
                             Untouched<PClassInfo> r;
                             const auto result = factory().getClassInfo(index, &r.record);
                             // A written record turns the result into kResultTrue, which can never
                             // match the expected kInvalidArgument, so a write fails the row even
                             // when the code returned was right.
                             return r.untouched() ? result : kResultTrue;
                         }});
        cases.push_back({"getClassInfo2, index out of range", [&, index]
                         {
                             Untouched<PClassInfo2> r;
                             const auto result = factory2->getClassInfo2(index, &r.record);
                             return r.untouched() ? result : kResultTrue;
                         }});
        cases.push_back({"getClassInfoUnicode, index out of range", [&, index]
                         {
                             Untouched<PClassInfoW> r;
                             const auto result = factory3->getClassInfoUnicode(index, &r.record);
                             return r.untouched() ? result : kResultTrue;
                         }});
    }
    runTable(cases);

    // The out pointer of a refused creation is cleared, never left dangling.
    out = &out;
    EXPECT_EQ(module->createRaw(effect, nullptr, &out), kInvalidArgument);
    EXPECT_EQ(out, nullptr);

    // The factory still works afterwards.
    EXPECT_TRUE(module->create<Vst::IComponent>(effect));
}

TEST_F(WrapperHostMistakes, CompatibilityObject)
{
    TUID id{};
    ASSERT_TRUE(module->findClass(kPluginCompatibilityClass, id));
    auto compatibility = module->create<IPluginCompatibility>(id);
    ASSERT_TRUE(compatibility);
    void* out = nullptr;
    // An interface the object lacks expects kNoInterface; the null arguments expect
    // kInvalidArgument.
    runTable({
        {"getCompatibilityJSON, null stream", [&] { return compatibility->getCompatibilityJSON(nullptr); }},
        {"queryInterface, null out pointer",
         [&] { return compatibility->queryInterface(FUnknown::iid, nullptr); }},
        {"queryInterface, null interface ID", [&] { return compatibility->queryInterface(nullptr, &out); }},
        {"queryInterface, another interface",
         [&] { return compatibility->queryInterface(Vst::IComponent::iid, &out); }, kNoInterface},
    });
}

//==============================================================================
TEST_F(WrapperHostMistakes, ComponentBusesAndIdentity)
{
    using namespace Vst;
    // Kept in locals so the rows can pass their addresses; everySpeaker has every bit set.
    auto stereo = SpeakerArr::kStereo;
    auto everySpeaker = ~SpeakerArrangement{0};
    auto none = SpeakerArr::kEmpty;
    auto surround = SpeakerArr::k51;
    void* out = nullptr;

    std::vector<Case> cases = {
        {"getControllerClassId, null ID", [&] { return component().getControllerClassId(nullptr); }},
        {"queryInterface, null out pointer",
         [&] { return component().queryInterface(IComponent::iid, nullptr); }},
        {"queryInterface, null interface ID", [&] { return component().queryInterface(nullptr, &out); }},
        {"setBusArrangements, null inputs with a count",
         [&] { return processor().setBusArrangements(nullptr, 1, &stereo, 1); }},
        {"setBusArrangements, null outputs with a count",
         [&] { return processor().setBusArrangements(&stereo, 1, nullptr, 1); }},
        {"setBusArrangements, negative input count",
         [&] { return processor().setBusArrangements(&stereo, -1, &stereo, 1); }},
        {"setBusArrangements, negative output count",
         [&] { return processor().setBusArrangements(&stereo, 1, &stereo, -1); }},
        {"setBusArrangements, more inputs than buses",
         [&]
         {
             // A count of 2 for a side that has fewer buses is a malformed call and expects
             // kInvalidArgument, whereas a well-formed but unsupported layout below expects
             // kResultFalse.
             SpeakerArrangement two[] = {stereo, stereo};
             return processor().setBusArrangements(two, 2, &stereo, 1);
         }},
        {"setBusArrangements, more outputs than buses",
         [&]
         {
             SpeakerArrangement two[] = {stereo, stereo};
             return processor().setBusArrangements(&stereo, 1, two, 2);
         }},
        // Layouts the plug-in does not take are refused, whatever bits they carry.
        {"setBusArrangements, every speaker",
         [&] { return processor().setBusArrangements(&everySpeaker, 1, &everySpeaker, 1); }, kResultFalse},
        {"setBusArrangements, no speaker", [&] { return processor().setBusArrangements(&none, 1, &none, 1); },
         kResultFalse},
        {"setBusArrangements, 5.1",
         [&] { return processor().setBusArrangements(&surround, 1, &surround, 1); }, kResultFalse},
        {"getRoutingInfo",
         [&]
         {
             // getRoutingInfo expects kNotImplemented whatever it is given.
             RoutingInfo in{}, outInfo{};
             return component().getRoutingInfo(in, outInfo);
         },
         kNotImplemented},
    };
    // Each bus row is used twice, once for getBusInfo and once for activateBus, and both expect
    // kInvalidArgument.
    struct Bus
    {
        const char* what;
        MediaType type;
        BusDirection direction;
        int32 index;
    };
    // Audio index 1 is out of range on both sides, so each side has only bus 0; there are no event
    // buses; media type 7 and -1 and direction 7 lie outside the SDK's enum values.
    const Bus buses[] = {
        {"audio input -1", kAudio, kInput, -1},
        {"audio input 1", kAudio, kInput, 1},
        {"audio output 1", kAudio, kOutput, 1},
        {"audio output INT_MAX", kAudio, kOutput, kIntMax},
        {"audio input INT_MIN", kAudio, kInput, kIntMin},
        {"event input 0 (there is none)", kEvent, kInput, 0},
        {"event output 0 (there is none)", kEvent, kOutput, 0},
        {"media type 7", 7, kInput, 0},
        {"direction 7", kAudio, 7, 0},
        {"media type -1", -1, kOutput, 0},
    };
    for (const auto& bus : buses)
    {
        // bus is captured by value because the loop variable ends with each pass; the fixture is
        // captured by reference.
        cases.push_back({bus.what, [&, bus]
                         {
                             BusInfo info{};
                             return component().getBusInfo(bus.type, bus.direction, bus.index, info);
                         }});
        cases.push_back({bus.what, [&, bus]
                         { return component().activateBus(bus.type, bus.direction, bus.index, true); }});
    }
    runTable(cases);

    // Still usable afterwards: the layouts it takes, its buses, its controller's ID.
    EXPECT_EQ(plugin->startProcessing(48000.0, 256, 1), kResultOk);
    plugin->stopProcessing();
    EXPECT_EQ(plugin->startProcessing(48000.0, 256, 2), kResultOk);
    plugin->stopProcessing();
    BusInfo info{};
    // Output bus 0 still reports two channels after the misuse.
    EXPECT_EQ(component().getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 2);
    TUID controllerId{};
    EXPECT_EQ(component().getControllerClassId(controllerId), kResultTrue);
}

TEST_F(WrapperHostMistakes, ProcessingSetup)
{
    using namespace Vst;
    // Builds a realtime, 32-bit setup in which only the frame count and the rate vary.
    const auto setup = [&](int32 maxFrames, double rate)
    {
        ProcessSetup s{kRealtime, kSample32, maxFrames, rate};
        return processor().setupProcessing(s);
    };
    // Zero or negative frames and a rate that is zero, negative, NaN or infinite are all refused;
    // INT_MAX frames is accepted.
    runTable({
        {"setupProcessing, no frames", [&] { return setup(0, 48000.0); }},
        {"setupProcessing, negative frames", [&] { return setup(-512, 48000.0); }},
        {"setupProcessing, INT_MIN frames", [&] { return setup(kIntMin, 48000.0); }},
        {"setupProcessing, rate 0", [&] { return setup(512, 0.0); }},
        {"setupProcessing, negative rate", [&] { return setup(512, -48000.0); }},
        {"setupProcessing, rate NaN", [&] { return setup(512, kNaN); }},
        {"setupProcessing, rate infinite", [&] { return setup(512, kInfinity); }},
        // Absurd but valid: taken, without preparing for two billion frames.
        {"setupProcessing, INT_MAX frames", [&] { return setup(kIntMax, 48000.0); }, kResultOk},
    });

    // After an absurd announcement a long block still goes through, all of it.
    ASSERT_EQ(plugin->startProcessing(48000.0, kIntMax, 2), kResultOk);
    // Every output sample must end up below 10 in magnitude, which also shows that the 12345 fill
    // was overwritten across all 100000 frames.
    constexpr int kFrames = 100000;
    ProcessBuffers buffers(2, kFrames);
    std::fill_n(buffers.input(0), kFrames, 0.5f);
    std::fill_n(buffers.output(0), kFrames, 12345.0f);
    EXPECT_EQ(processor().process(buffers.block(kFrames)), kResultOk);
    EXPECT_TRUE(std::all_of(buffers.output(0), buffers.output(0) + kFrames,
                            [](float v) { return std::abs(v) < 10.0f; }));
    plugin->stopProcessing();
}

//==============================================================================
TEST_F(WrapperHostMistakes, ProcessData)
{
    using namespace Vst;
    constexpr int kFrames = 256;
    ASSERT_EQ(plugin->startProcessing(48000.0, kFrames, 2), kResultOk);
    ProcessBuffers buffers(2, kFrames);
    std::fill_n(buffers.input(0), kFrames, 0.25f);
    std::fill_n(buffers.input(1), kFrames, -0.25f);

    // Each row breaks one thing of a well-formed block. What comes back: the result, and
    // whether the output buffer still holds the marker it was filled with.
    struct Row
    {
        const char* what;
        std::function<void(ProcessData&)> breakIt;
        tresult expected;
        bool outputUntouched;
    };
    // Zero-initialised, so it has no channels and null buffer tables.
    AudioBusBuffers noChannels{};
    // The first channel is a real buffer and the second is null.
    float* someNull[] = {buffers.output(0), nullptr};
    const Row rows[] = {
        {"negative frame count", [](ProcessData& d) { d.numSamples = -1; }, kInvalidArgument, true},
        {"INT_MIN frames", [](ProcessData& d) { d.numSamples = kIntMin; }, kInvalidArgument, true},
        {"negative input count", [](ProcessData& d) { d.numInputs = -1; }, kInvalidArgument, true},
        {"negative output count", [](ProcessData& d) { d.numOutputs = -1; }, kInvalidArgument, true},
        {"null inputs with a count", [](ProcessData& d) { d.inputs = nullptr; }, kInvalidArgument, true},
        {"null outputs with a count", [](ProcessData& d) { d.outputs = nullptr; }, kInvalidArgument, true},
        {"negative channel count on the input", [](ProcessData& d) { d.inputs[0].numChannels = -2; },
         kInvalidArgument, true},
        {"negative channel count on the output", [](ProcessData& d) { d.outputs[0].numChannels = kIntMin; },
         kInvalidArgument, true},
        {"64-bit buffers after a 32-bit setup", [](ProcessData& d) { d.symbolicSampleSize = kSample64; },
         kInvalidArgument, true},
        // Short of what the bus layout needs: processed on silence or left alone, never read past.
        {"no input bus", [](ProcessData& d) { d.numInputs = 0; }, kResultOk, false},
        {"no input bus, null array", [](ProcessData& d) { d.numInputs = 0, d.inputs = nullptr; }, kResultOk,
         false},
        {"no output bus", [](ProcessData& d) { d.numOutputs = 0; }, kResultOk, true},
        {"no buses at all",
         [](ProcessData& d) { d.numInputs = d.numOutputs = 0, d.inputs = d.outputs = nullptr; }, kResultOk,
         true},
        {"one channel on the stereo input", [](ProcessData& d) { d.inputs[0].numChannels = 1; }, kResultOk,
         false},
        {"one channel on the stereo output", [](ProcessData& d) { d.outputs[0].numChannels = 1; }, kResultOk,
         false},
        {"null channel table on the input", [](ProcessData& d) { d.inputs[0].channelBuffers32 = nullptr; },
         kResultOk, false},
        {"null channel table on the output", [](ProcessData& d) { d.outputs[0].channelBuffers32 = nullptr; },
         kResultOk, true},
        {"one null channel on the output", [&](ProcessData& d) { d.outputs[0].channelBuffers32 = someNull; },
         kResultOk, false},
        {"an input bus without channels", [&](ProcessData& d) { d.inputs = &noChannels; }, kResultOk, false},
        {"no parameter changes",
         [](ProcessData& d) { d.inputParameterChanges = d.outputParameterChanges = nullptr; }, kResultOk,
         false},
        {"zero frames", [](ProcessData& d) { d.numSamples = 0; }, kResultOk, true},
    };
    // The marker lies outside the |v| < 10 bound, so each sample either still holds it or was
    // written with a plausible value.
    constexpr float kMarker = 12345.0f;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Both outputs are refilled for each row, so whatever a row writes cannot leak into the
        // next row's check.
        std::fill_n(buffers.output(0), kFrames, kMarker);
        std::fill_n(buffers.output(1), kFrames, kMarker);
        auto& data = buffers.block(kFrames);
        row.breakIt(data);
        EXPECT_EQ(processor().process(data), row.expected);
        const bool untouched = std::all_of(buffers.output(0), buffers.output(0) + kFrames,
                                           [&](float v) { return v == kMarker; });
        EXPECT_EQ(untouched, row.outputUntouched);
        // Both channels are checked, including the one outputUntouched ignores: each sample must
        // be the marker or a sane value.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE(std::all_of(buffers.output(ch), buffers.output(ch) + kFrames,
                                    [&](float v) { return v == kMarker || std::abs(v) < 10.0f; }));
    }

    // Automation that is not a number is not applied: the next blocks stay finite, and every
    // setting (the host's bypass too) keeps its value, as the saved state shows.
    const auto settingsBefore = plugin->getState();
    // 1e300 is finite but far outside the normalised range of 0 to 1; the other three are not
    // numbers that can be applied.
    for (const double bad : {kNaN, kInfinity, -kInfinity, 1e300})
    {
        // The bad changes are queued before the first block and cleared after each process, so
        // blocks 2 and 3 run with no new automation.
        auto& changes = buffers.parameterChanges();
        changes.clear();
        for (const auto& p : parameters)
            changes.add(p.id, bad);
        for (int block = 0; block < 3; ++block)
        {
            EXPECT_EQ(processor().process(buffers.block(kFrames)), kResultOk);
            changes.clear();
            EXPECT_TRUE(std::all_of(buffers.output(0), buffers.output(0) + kFrames,
                                    [](float v) { return std::isfinite(v); }))
                << "after automation to " << bad;
        }
        EXPECT_EQ(plugin->getState(), settingsBefore) << "after automation to " << bad;
    }
    plugin->stopProcessing();
}

//==============================================================================
TEST_F(WrapperHostMistakes, ControllerParametersUnitsAndPrograms)
{
    using namespace Vst;
    auto units = query<IUnitInfo>(plugin->controller());
    auto componentUnits = query<IUnitInfo>(plugin->component());
    // Both the controller and the component must expose IUnitInfo.
    ASSERT_TRUE(units && componentUnits);
    const auto count = controller().getParameterCount();
    const ParamID amount = parameters[2].id;
    ProgramListInfo list{};
    // The controller's list 0 provides the program count and list ID used by the program rows for
    // both objects.
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultTrue);
    String128 text{};
    ParamValue value = 0.0;
    void* out = nullptr;

    // NaN and infinity passed to getParamStringByValue are refused as invalid, but an unknown
    // parameter expects kResultFalse.
    std::vector<Case> cases = {
        {"queryInterface, null out pointer",
         [&] { return controller().queryInterface(IEditController::iid, nullptr); }},
        {"queryInterface, null interface ID", [&] { return controller().queryInterface(nullptr, &out); }},
        {"getParamStringByValue, null text",
         [&] { return controller().getParamStringByValue(amount, 0.5, nullptr); }},
        {"getParamStringByValue, NaN",
         [&] { return controller().getParamStringByValue(amount, kNaN, text); }},
        {"getParamStringByValue, infinity",
         [&] { return controller().getParamStringByValue(amount, kInfinity, text); }},
        {"getParamStringByValue, unknown parameter",
         [&] { return controller().getParamStringByValue(0x7FFFFFFF, 0.5, text); }, kResultFalse},
        {"getParamValueByString, null text",
         [&] { return controller().getParamValueByString(amount, nullptr, value); }},
        {"setParamNormalized, NaN", [&] { return controller().setParamNormalized(amount, kNaN); }},
        {"setParamNormalized, infinity", [&] { return controller().setParamNormalized(amount, -kInfinity); }},
    };
    for (const int32 index : {-1, count, count + 1, kIntMin, kIntMax})
        cases.push_back({"getParameterInfo, index out of range", [&, index]
                         {
                             ParameterInfo info{};
                             return controller().getParameterInfo(index, info);
                         }});
    // The controller and the component both answer the unit and program calls.
    for (auto* unitInfo : {units.get(), componentUnits.get()})
    {
        const auto unitCount = unitInfo->getUnitCount();
        for (const int32 index : {-1, unitCount, kIntMin, kIntMax})
            cases.push_back({"getUnitInfo, index out of range", [=]
                             {
                                 UnitInfo info{};
                                 return unitInfo->getUnitInfo(index, info);
                             }});
        for (const int32 index : {-1, unitInfo->getProgramListCount(), kIntMin, kIntMax})
            cases.push_back({"getProgramListInfo, index out of range", [=]
                             {
                                 ProgramListInfo info{};
                                 return unitInfo->getProgramListInfo(index, info);
                             }});
        // programCount is one past the last valid program index.
        for (const int32 index : {-1, list.programCount, kIntMin, kIntMax})
            cases.push_back({"getProgramName, index out of range",
                             [=, &text] { return unitInfo->getProgramName(list.id, index, text); }});
        cases.push_back({"getProgramName, unknown list",
                         [=, &text] { return unitInfo->getProgramName(list.id + 1, 0, text); }});
        cases.push_back(
            {"getProgramName, null name", [=] { return unitInfo->getProgramName(list.id, 0, nullptr); }});
    }
    runTable(cases);

    // Nothing of it stuck: the amount keeps its value, and its text still reads.
    EXPECT_NEAR(controller().getParamNormalized(amount), parameters[2].defaultNormalized, 1e-6);
    EXPECT_EQ(controller().getParamStringByValue(amount, 0.5, text), kResultTrue);
    EXPECT_FALSE(utf8(text).empty());
}
} // namespace
