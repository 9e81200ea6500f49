// The plug-in as a host's scanner sees the built bundle: factory and class records, class
// IDs, parameter IDs and the refusals. These values are how hosts find the plug-in again in
// saved projects, so they are compared with fixed expectations, never with the build's own
// settings; only the maker's web and mail addresses are build settings.

#include "host/vst3_host.h"
#include "host/loaded_bundle.h"

#include <pluginterfaces/base/iplugincompatibility.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace
{
using namespace tarvell::vst3host;
using Steinberg::kResultOk;
using Steinberg::Vst::ParameterInfo;

// Fixed expectations for the strings every class record must report. They are literals rather than
// build settings, so a change to the build's own name, vendor or version fails here instead of
// passing along with it.
const std::string kVendor = "KESTO-AUDIO";
const std::string kName = "Tarvell";
const std::string kVersion = "1.0.0";
const std::string kSubCategories = "Fx|Dynamics|Mastering";
// The SDK inside the framework package this is built against.
const std::string kSdkVersion = "VST 3.7.2";

// Accepts only a literal of sixteen characters plus its terminator, so an ID of the wrong length
// does not compile; memcpy copies id.size() bytes from it.
ClassId bytes(const char (&text)[17])
{
    ClassId id{};
    std::memcpy(id.data(), text, id.size());
    return id;
}

// The two trailing \0 count among the sixteen ID bytes, so the last two bytes of each ID are zero,
// as the name-tail check further down also requires.
const ClassId kEffectId = bytes("VSTEslgtarvell\0\0");
const ClassId kControllerId = bytes("VSEEslgtarvell\0\0");
// Written byte by byte rather than through bytes(), since its first eight bytes are not printable
// characters.
const ClassId kCompatibilityId{0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D,
                               'M',  'a',  'n',  'u',  'E',  's',  'l',  'g'};

// The factory takes IDs as sixteen chars.
const char* tuid(const ClassId& id)
{
    // Only reinterprets the ClassId's bytes, so the pointer is good only while id lives; the file
    // passes it only namespace-level constants.
    return reinterpret_cast<const char*>(id.data());
}

// Each test reaches the loaded bundle through the inherited module member and does its own set-up
// on top of it.
class IdentityFactory : public tarvell::test::LoadedBundle
{
};

TEST_F(IdentityFactory, FactoryRecordNamesTheMakerWithASecureSiteAndUnicodeFlag)
{
    // Zeroed first, so a field the call leaves unwritten reads as empty text rather than stale
    // bytes.
    Steinberg::PFactoryInfo info{};
    ASSERT_EQ(module->factory()->getFactoryInfo(&info), kResultOk);

    EXPECT_EQ(fieldText(info.vendor), kVendor);
    EXPECT_EQ(fieldText(info.url), TARVELL_EXPECTED_WEBSITE);
    EXPECT_EQ(fieldText(info.email), TARVELL_EXPECTED_EMAIL);
    EXPECT_TRUE(std::regex_match(fieldText(info.url), std::regex(R"(https://[A-Za-z0-9.-]+)")))
        << "secure scheme and the domain alone: " << fieldText(info.url);
    EXPECT_TRUE(std::regex_match(fieldText(info.email), std::regex(R"([^@\s]+@[A-Za-z0-9.-]+\.[A-Za-z]+)")))
        << fieldText(info.email);
    EXPECT_EQ(info.flags, 16); // Unicode records, nothing else

    // A null out-pointer must be refused with kInvalidArgument and never written through.
    EXPECT_EQ(module->factory()->getFactoryInfo(nullptr), Steinberg::kInvalidArgument);
}

TEST_F(IdentityFactory, ListsTheThreeClassesInAllThreeRecordKinds)
{
    struct Expected
    {
        const char* category;
        ClassId id;
        const char* subCategories;
    };
    // Records are compared by index, so the factory must list the effect, then the controller,
    // then the compatibility class; only the compatibility class has no sub-categories.
    const Expected expected[] = {
        {"Audio Module Class", kEffectId, kSubCategories.c_str()},
        {"Component Controller Class", kControllerId, kSubCategories.c_str()},
        {"Plugin Compatibility Class", kCompatibilityId, ""},
    };

    // Both the factory's own count and the number of records read back must be three.
    ASSERT_EQ(module->factory()->countClasses(), 3);
    const auto records = module->classes();
    ASSERT_EQ(records.size(), 3u);

    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE("class index " + std::to_string(i));
        const auto& r = records[i];
        // ASSERT ends the test at the first failed query, since that record's fields would not
        // have been filled in.
        ASSERT_EQ(r.infoResult, kResultOk);
        ASSERT_EQ(r.info2Result, kResultOk);
        ASSERT_EQ(r.infoWResult, kResultOk);

        // hexText puts the received ID into the failure message, because its raw bytes need not be
        // printable.
        EXPECT_EQ(classIdOf(r.info.cid), expected[i].id) << hexText(classIdOf(r.info.cid));
        EXPECT_EQ(fieldText(r.info.category), expected[i].category);
        EXPECT_EQ(fieldText(r.info.name), kName);
        // 0x7FFFFFFF is the SDK's cardinality for any number of instances.
        EXPECT_EQ(r.info.cardinality, 0x7FFFFFFF);

        EXPECT_EQ(classIdOf(r.info2.cid), expected[i].id);
        EXPECT_EQ(fieldText(r.info2.category), expected[i].category);
        EXPECT_EQ(fieldText(r.info2.name), kName);
        EXPECT_EQ(r.info2.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(r.info2.classFlags, 0u); // neither distributable nor simple mode
        EXPECT_EQ(fieldText(r.info2.subCategories), expected[i].subCategories);
        EXPECT_EQ(fieldText(r.info2.vendor), kVendor);
        EXPECT_EQ(fieldText(r.info2.version), kVersion);
        EXPECT_EQ(fieldText(r.info2.sdkVersion), kSdkVersion);

        EXPECT_EQ(classIdOf(r.infoW.cid), expected[i].id);
        EXPECT_EQ(fieldText(r.infoW.category), expected[i].category);
        // The wide record holds name, vendor, version and SDK version as UTF-16, so those go
        // through utf8; category and sub-categories are compared through fieldText as in the other
        // two kinds.
        EXPECT_EQ(utf8(r.infoW.name), kName);
        EXPECT_EQ(r.infoW.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(r.infoW.classFlags, 0u);
        EXPECT_EQ(fieldText(r.infoW.subCategories), expected[i].subCategories);
        EXPECT_EQ(utf8(r.infoW.vendor), kVendor);
        EXPECT_EQ(utf8(r.infoW.version), kVersion);
        EXPECT_EQ(utf8(r.infoW.sdkVersion), kSdkVersion);
    }
}

TEST_F(IdentityFactory, ClassIdsSpellTheVst2IdAndTheLowerCasedName)
{
    const auto records = module->classes();
    ASSERT_EQ(records.size(), 3u);

    // Taken from the records rather than the constants, so this checks what the factory reports;
    // index 0 is the effect and 1 the controller, the order the previous test requires.
    const auto effect = classIdOf(records[0].info2.cid);
    const auto controller = classIdOf(records[1].info2.cid);
    const std::uint8_t effectHead[] = {'V', 'S', 'T', 'E', 's', 'l', 'g'};
    const std::uint8_t controllerHead[] = {'V', 'S', 'E', 'E', 's', 'l', 'g'};
    // Bytes 7 to 15, seven letters and two zero bytes, are the same for both classes, so the two
    // IDs differ only at byte 2 of the head ('T' against 'E').
    const std::uint8_t nameTail[] = {'t', 'a', 'r', 'v', 'e', 'l', 'l', 0, 0};

    EXPECT_EQ(std::memcmp(effect.data(), effectHead, 7), 0) << hexText(effect);
    EXPECT_EQ(std::memcmp(controller.data(), controllerHead, 7), 0) << hexText(controller);
    EXPECT_EQ(std::memcmp(effect.data() + 7, nameTail, 9), 0) << hexText(effect);
    EXPECT_EQ(std::memcmp(controller.data() + 7, nameTail, 9), 0) << hexText(controller);

    // The component names that same controller class.
    auto component = module->create<Steinberg::Vst::IComponent>(records[0].info2.cid);
    ASSERT_TRUE(component);
    Steinberg::TUID named{};
    ASSERT_EQ(component->getControllerClassId(named), kResultOk);
    EXPECT_EQ(classIdOf(named), kControllerId);
}

TEST_F(IdentityFactory, CreateInstanceRefusesUnknownClassesAndMissingInterfaces)
{
    struct Case
    {
        const char* what;
        ClassId classId;
        const Steinberg::FUID& interfaceId;
    };
    // Only the last byte differs, and it is one of the trailing zeros, so the factory must compare
    // all sixteen bytes to refuse this ID.
    auto changed = kEffectId;
    changed[15] = 1;
    // Each case pairs a class ID with an interface that class does not provide, or names a class
    // the factory does not list; every case must give kNoInterface.
    const Case cases[] = {
        {"all-zero ID", ClassId{}, Steinberg::Vst::IComponent::iid},
        {"effect ID with one byte changed", changed, Steinberg::Vst::IComponent::iid},
        {"compatibility ID asked for a component", kCompatibilityId, Steinberg::Vst::IComponent::iid},
        {"effect asked for a controller", kEffectId, Steinberg::Vst::IEditController::iid},
        {"controller asked for a component", kControllerId, Steinberg::Vst::IComponent::iid},
    };

    // The out-pointer starts at a live address, so the test can tell that a refusal writes null
    // into it rather than leaving it alone.
    int marker = 0;
    void* noClassOut = &marker;
    // A null class ID is an invalid argument, a different result from the kNoInterface given for
    // an ID the factory does not know.
    EXPECT_EQ(module->createRaw(nullptr, Steinberg::Vst::IComponent::iid, &noClassOut),
              Steinberg::kInvalidArgument);
    EXPECT_EQ(noClassOut, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Steinberg::TUID cid{};
        // createRaw takes a TUID, so the ID's sixteen bytes are copied into one.
        std::memcpy(cid, c.classId.data(), sizeof cid);
        int sentinel = 0;
        void* out = &sentinel;
        EXPECT_EQ(module->createRaw(cid, c.interfaceId, &out), Steinberg::kNoInterface);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(IdentityFactory, CompatibilityObjectDeclaresNoReplacedClasses)
{
    // The interface ID as the later SDKs publish it: 4AFD4B6A-35D7C240-A5C31414-FB7D15E6.
    const ClassId published{0x4A, 0xFD, 0x4B, 0x6A, 0x35, 0xD7, 0xC2, 0x40,
                            0xA5, 0xC3, 0x14, 0x14, 0xFB, 0x7D, 0x15, 0xE6};
    // Compares the ID that the SDK headers compiled into this test give IPluginCompatibility with
    // the published value, so a header carrying another ID fails here before the object is
    // queried.
    EXPECT_EQ(classIdOf(Steinberg::IPluginCompatibility::iid), published);

    auto compatibility = module->create<Steinberg::IPluginCompatibility>(tuid(kCompatibilityId));
    ASSERT_TRUE(compatibility);
    // As a VST3 object it must also answer the base FUnknown query.
    EXPECT_TRUE(compatibility.query<Steinberg::FUnknown>());

    auto stream = MemoryStream::create();
    ASSERT_EQ(compatibility->getCompatibilityJSON(stream.get()), kResultOk);
    const std::string written(stream->bytes().begin(), stream->bytes().end());
    // An empty JSON array: the object declares no classes that this one replaces.
    EXPECT_EQ(written, "[]");
}

TEST_F(IdentityFactory, HostParameterListEndsWithTheFrameworkBypass)
{
    std::string error;
    // On failure create fills error, which the assertion prints.
    auto plugin = PluginInstance::create(*module, &error);
    ASSERT_NE(plugin, nullptr) << error;

    struct Expected
    {
        Steinberg::Vst::ParamID id;
        const char* title;
        Steinberg::int32 stepCount;
        double defaultValue;
        Steinberg::int32 flags;
    };
    // Host order is the three plug-in parameters and then the bypass. Defaults are normalized,
    // e.g. Amount's 0.7 on a continuous range (stepCount 0), while stepCount 1 marks an on/off
    // switch.
    const Expected expected[] = {
        {0x501247A1, "Enable", 1, 1.0, ParameterInfo::kCanAutomate},
        {0x30292554, "Beat", 1, 0.0, ParameterInfo::kCanAutomate},
        {0x302E1757, "Amount", 0, 0.7, ParameterInfo::kCanAutomate},
        {0x62797073, "Bypass", 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
    };

    const auto parameters = plugin->parameters();
    ASSERT_EQ(parameters.size(), std::size(expected));
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE("host index " + std::to_string(i));
        const auto& p = parameters[i];
        EXPECT_EQ(p.id, expected[i].id);
        EXPECT_EQ(p.title, expected[i].title);
        EXPECT_EQ(p.stepCount, expected[i].stepCount);
        // Compared within 1e-6 rather than exactly, since defaults are normalized doubles.
        EXPECT_NEAR(p.defaultNormalized, expected[i].defaultValue, 1e-6);
        EXPECT_EQ(p.flags, expected[i].flags); // no program-change, no read-only, bypass only on the last
        EXPECT_EQ(p.unitId, Steinberg::Vst::kRootUnitId);
        // The controller's current value straight after creation must equal the default, so no
        // stored state has been applied over it.
        EXPECT_NEAR(plugin->parameterValue(p.id), expected[i].defaultValue, 1e-6);
    }
}

TEST_F(IdentityFactory, AudioOnlyBusesAndSinglePrecisionOnly)
{
    std::string error;
    auto plugin = PluginInstance::create(*module, &error);
    ASSERT_NE(plugin, nullptr) << error;
    using namespace Steinberg::Vst;

    // No event buses in either direction, so the plug-in takes and gives no note events.
    EXPECT_EQ(plugin->component()->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(plugin->component()->getBusCount(kEvent, kOutput), 0);
    EXPECT_EQ(plugin->component()->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(plugin->component()->getBusCount(kAudio, kOutput), 1);

    ASSERT_NE(plugin->processor(), nullptr);
    EXPECT_EQ(plugin->processor()->canProcessSampleSize(kSample32), Steinberg::kResultTrue);
    EXPECT_EQ(plugin->processor()->canProcessSampleSize(kSample64), Steinberg::kResultFalse);

    // A double-precision setup must be refused, matching canProcessSampleSize; the same setup with
    // kSample32 is then accepted, showing the refusal comes from the sample size alone.
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(plugin->processor()->setupProcessing(setup), kResultOk);
    setup.symbolicSampleSize = kSample32;
    EXPECT_EQ(plugin->processor()->setupProcessing(setup), kResultOk);
}

TEST_F(IdentityFactory, OneRootUnitWithOneFactoryProgram)
{
    std::string error;
    auto plugin = PluginInstance::create(*module, &error);
    ASSERT_NE(plugin, nullptr) << error;

    // IUnitInfo is a separate interface on the controller, reached by query; a controller without
    // it fails the ASSERT.
    auto units = ComPtr<Steinberg::Vst::IEditController>::share(plugin->controller())
                     .query<Steinberg::Vst::IUnitInfo>();
    ASSERT_TRUE(units);

    ASSERT_EQ(units->getUnitCount(), 1);
    Steinberg::Vst::UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, Steinberg::Vst::kRootUnitId);
    EXPECT_EQ(utf8(unit.name), "Root Unit");

    // Exactly one program list, holding exactly one program whose name is empty.
    ASSERT_EQ(units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(utf8(list.name), "Factory Presets");
    EXPECT_EQ(list.programCount, 1);

    Steinberg::Vst::String128 programName{};
    // Asked by the reported list.id, not a fixed number, so the test does not depend on how the
    // list is numbered.
    ASSERT_EQ(units->getProgramName(list.id, 0, programName), kResultOk);
    EXPECT_EQ(utf8(programName), "");
}
} // namespace
