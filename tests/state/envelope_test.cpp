// State as a host hands it to the built bundle: IComponent::setState with VST2-compatible
// envelopes ("VstW" header, "CcnK" bank, whole "VST3" preset files) and the framework's
// private trailer. Damaged lengths anywhere in them must leave the instance as it was and
// the host running; intact ones must keep loading.

#include "host/vst3_host.h"
#include "support/case_name.h"
#include "host/loaded_bundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace tarvell::vst3host;
using Steinberg::Vst::ParameterInfo;
using Bytes = std::vector<std::uint8_t>;

//==============================================================================
void putBigEndian(Bytes& out, std::uint32_t value)
{
    // Writes the high byte first, as the VST2 envelope fields are stored.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xffu));
}

// Writes the given number of low bytes of the value, low byte first.
void putLittleEndian(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xffu));
}

void put(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void put(Bytes& out, const Bytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Concatenates the parts in the order given.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        put(out, part);
    return out;
}

constexpr std::uint32_t kVst2Id = 0x45736C67;      // "Eslg"
constexpr std::uint32_t kVersionCode = 0x00010000; // 1.0.0

// The plug-in's own block.
Bytes settingsBlock(const std::string& attributes)
{
    // The same text layout that the plug-in writes, with the attributes spliced in.
    const std::string text =
        R"(<?xml version="1.0" encoding="UTF-8"?> <MYPLUGINSETTINGS )" + attributes + "/>";
    Bytes out;
    put(out, "VC2!");
    // A 4-byte little-endian length that counts the text but not the terminator.
    putLittleEndian(out, text.size(), 4);
    put(out, text);
    out.push_back(0);
    return out;
}

// The block a successful load should apply: Enable off, Beat on, Amount 0.25.
const Bytes kChangedBlock = settingsBlock(R"(dbEnable="0" dbBeat="1" dbMain="0.25")");
// The block the instance saves by default; it is 118 bytes long.
const Bytes kDefaultBlock = settingsBlock(R"(dbEnable="1" dbBeat="0" dbMain="0.699999988079071")");

// "VstW": magic, header length (counted after the first 8 bytes), version, bypass.
Bytes vstwHeader(std::uint32_t headerLength = 8)
{
    // With the default header length of 8, the header is 16 bytes: magic, length, and then the
    // version and bypass words that the length counts.
    Bytes out;
    put(out, "VstW");
    putBigEndian(out, headerLength);
    putBigEndian(out, 1);
    putBigEndian(out, 0);
    return out;
}

// "CcnK" opaque-chunk bank: 160 bytes of header, then the chunk.
Bytes ccnkBank(const Bytes& chunk, std::uint32_t chunkSizeField)
{
    Bytes out;
    put(out, "CcnK");
    // The size field counts everything after itself: 160 header bytes minus the 8 of magic and
    // size, giving 152, plus the chunk.
    putBigEndian(out, static_cast<std::uint32_t>(152 + chunk.size()));
    put(out, "FBCh");
    putBigEndian(out, 2);
    putBigEndian(out, kVst2Id);
    putBigEndian(out, kVersionCode);
    putBigEndian(out, 0);
    // 128 zero bytes fill the space between the fixed fields and the chunk size.
    out.resize(out.size() + 128, 0);
    // Passed in separately from the chunk, so that damaged cases can state a size that does not
    // match.
    putBigEndian(out, chunkSizeField);
    put(out, chunk);
    return out;
}

Bytes ccnkBank(const Bytes& chunk)
{
    return ccnkBank(chunk, static_cast<std::uint32_t>(chunk.size()));
}

Bytes envelope(const Bytes& chunk)
{
    // The full VST2 form: 16 header bytes, then the 160-byte bank header and the chunk.
    return join({vstwHeader(), ccnkBank(chunk)});
}

// A whole .vstpreset file: header with the chunk-list offset at byte 40, the data, the list.
Bytes presetFile(const Bytes& data, std::uint64_t offsetField, std::uint64_t sizeField,
                 std::uint32_t listOffsetAdjust = 0, std::uint32_t entryCount = 1)
{
    Bytes out;
    put(out, "VST3");
    putLittleEndian(out, 1, 4);
    // Thirty-two '0' characters fill the 32 bytes after the magic and the version.
    put(out, std::string(32, '0'));
    // The list follows straight after the data, which starts at byte 48.
    const std::uint64_t listOffset = 48 + data.size();
    // The offset is written as 4 bytes, and the padding to 48 zeroes the rest of the 8-byte field;
    // listOffsetAdjust moves it for damaged cases.
    putLittleEndian(out, listOffset + listOffsetAdjust, 4);
    out.resize(48, 0);
    put(out, data);
    put(out, "List");
    putLittleEndian(out, entryCount, 4);
    // A single "Comp" entry whose 8-byte offset and size say where the data lies.
    put(out, "Comp");
    putLittleEndian(out, offsetField, 8);
    putLittleEndian(out, sizeField, 8);
    return out;
}

Bytes presetFile(const Bytes& data)
{
    // An intact file: the entry points at byte 48 and covers exactly the data.
    return presetFile(data, 48, data.size());
}

// The framework's trailer: zero, private data, its size, the identifier.
Bytes trailer(const Bytes& privateData, std::uint64_t sizeField)
{
    Bytes out;
    // The leading eight zero bytes, before the private data.
    putLittleEndian(out, 0, 8);
    put(out, privateData);
    putLittleEndian(out, sizeField, 8);
    put(out, "JUCEPrivateData");
    return out;
}

// A private data tree nested so deeply that reading it recursively exhausts any stack.
Bytes deeplyNestedTree(int depth)
{
    // Each level takes 5 bytes and announces one child, so depth levels nest a single chain.
    Bytes out;
    for (int i = 0; i < depth; ++i)
    {
        put(out, "a");
        out.push_back(0); // type "a"
        out.push_back(0); // no properties
        out.push_back(1); // one child: compressed int, one byte long...
        out.push_back(1); // ...holding 1
    }
    return out;
}

Bytes withBigEndianAt(Bytes bytes, size_t offset, std::uint32_t value)
{
    // Overwrites four bytes, high byte first, at the given offset.
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<std::uint8_t>((value >> (24 - 8 * i)) & 0xffu);
    return bytes;
}

Bytes truncated(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

//==============================================================================
class StateEnvelope : public tarvell::test::LoadedBundle
{
protected:
    // Creates a new instance and maps parameter titles to ids, filing the one flagged as bypass
    // under "Bypass". Tests call SetUp again to get a fresh instance.
    void SetUp() override
    {
        ASSERT_NE(module, nullptr);
        std::string error;
        instance = PluginInstance::create(*module, &error);
        ASSERT_NE(instance, nullptr) << error;
        for (const auto& p : instance->parameters())
            ids[p.hasFlag(ParameterInfo::kIsBypass) ? "Bypass" : p.title] = p.id;
        // All four names have to be present, or the value lookups below would throw.
        ASSERT_EQ(ids.count("Enable") + ids.count("Beat") + ids.count("Amount") + ids.count("Bypass"), 4u);
    }

    double value(const char* name)
    {
        // Syncs the controller first, so the value reflects the last setState.
        instance->syncController();
        return instance->parameterValue(ids.at(name));
    }

    void expectChanged()
    {
        // The values carried by kChangedBlock.
        EXPECT_EQ(value("Enable"), 0.0);
        EXPECT_EQ(value("Beat"), 1.0);
        EXPECT_NEAR(value("Amount"), 0.25, 1.0e-6);
    }

    std::unique_ptr<PluginInstance> instance;
    std::map<std::string, Steinberg::Vst::ParamID> ids;
};

TEST_F(StateEnvelope, SavedStateWrapsTheBlockInAVst2Envelope)
{
    const Bytes saved = instance->getState();
    const Bytes& defaults = kDefaultBlock;
    ASSERT_EQ(defaults.size(), 118u);
    // The saved state is longer than 16 header bytes, 160 bank bytes and the block, because more
    // data follows the block in the chunk.
    ASSERT_GT(saved.size(), 16u + 160u + defaults.size());

    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 16), vstwHeader());
    const Bytes bank(saved.begin() + 16, saved.begin() + 16 + 160);
    const Bytes chunk(saved.begin() + 16 + 160, saved.end());
    // The bank header is rebuilt from the saved chunk, so its size fields have to match the
    // chunk's real length.
    EXPECT_EQ(bank, truncated(ccnkBank(chunk), 160)) << "bank header";
    // The chunk begins with the plug-in's default block, byte for byte.
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 118), defaults);
}

TEST_F(StateEnvelope, IntactStateLoadsInEveryForm)
{
    struct Form
    {
        const char* name;
        Bytes bytes;
    };
    const Form forms[] = {
        {"bare block", kChangedBlock},
        {"VstW envelope", envelope(kChangedBlock)},
        {"CcnK bank alone", ccnkBank(kChangedBlock)},
        {"whole preset file", presetFile(envelope(kChangedBlock))},
    };
    // Each form is loaded through a sizeable stream and through a plain one, each time into a
    // fresh instance.
    for (const auto& form : forms)
        for (const bool sizeable : {true, false})
        {
            SetUp();
            SCOPED_TRACE(std::string(form.name) + (sizeable ? ", sizeable stream" : ", plain stream"));
            instance->setState(form.bytes, sizeable);
            expectChanged();
        }
}

TEST_F(StateEnvelope, SavedStateRoundTripsThroughAnotherInstance)
{
    instance->setState(envelope(kChangedBlock));
    const Bytes saved = instance->getState();

    auto other = PluginInstance::create(*module);
    ASSERT_NE(other, nullptr);
    other->setState(saved);
    // Saving the second instance has to give back the same bytes it was given.
    EXPECT_EQ(other->getState(), saved);
}

TEST_F(StateEnvelope, PrivateTrailerStillRestoresTheHostBypass)
{
    Bytes saved = instance->getState();
    // The trailer ends: ... "Bypass" 0 | 01 01 | marker | 00 (no children) | size | identifier,
    // where the marker is 3 for false and 2 for true.
    const size_t marker = saved.size() - 15 - 8 - 2;
    ASSERT_EQ(saved[marker], 3) << "bypass-off marker expected";
    saved[marker] = 2;

    instance->setState(saved);
    EXPECT_EQ(value("Bypass"), 1.0);
}

//==============================================================================
struct Damaged
{
    const char* name;
    Bytes bytes;
};

// Damaged lengths in every layer: the VstW header length, the bank and chunk sizes, the VST3 list
// and chunk offsets, and the trailer size.
std::vector<Damaged> damagedStates()
{
    const Bytes block = kChangedBlock;
    const Bytes full = envelope(block);
    return {
        {"VstW alone", Bytes{'V', 's', 't', 'W'}},
        {"VstW header cut", truncated(full, 10)},
        {"VstW header length far past the data", withBigEndianAt(full, 4, 0x7ffffff0)},
        {"VstW header length negative", withBigEndianAt(full, 4, 0xfffffff0)},
        {"VstW header length to the last byte",
         withBigEndianAt(full, 4, static_cast<std::uint32_t>(full.size() - 9))},
        {"VstW with a short CcnK bank", truncated(full, 16 + 40)},
        {"VstW bank cut before the chunk size", truncated(full, 16 + 158)},
        {"VstW chunk size negative", join({vstwHeader(), ccnkBank(block, 0x80000000u)})},
        {"VstW chunk size -1", join({vstwHeader(), ccnkBank(block, 0xffffffffu)})},
        {"CcnK alone", Bytes{'C', 'c', 'n', 'K'}},
        {"CcnK bank of 100 bytes", truncated(ccnkBank(block), 100)},
        {"CcnK chunk size negative", ccnkBank(block, 0x80000001u)},
        {"VST3 junk", join({Bytes{'V', 'S', 'T', '3'}, Bytes(60, 0xee)})},
        {"VST3 list offset far past the data", presetFile(full, 48, full.size(), 0x7fff0000u)},
        {"VST3 list offset negative", presetFile(full, 48, full.size(), 0x90000000u)},
        {"VST3 chunk offset negative", presetFile(full, 0xffffffffffffff00ull, 0x200)},
        {"VST3 chunk size past the data", presetFile(full, 48, 0x7fffffffffffffffull)},
        {"VST3 chunk around a broken VstW", presetFile(withBigEndianAt(full, 4, 0x7ffffff0))},

        // A damaged trailer is dropped and the data before it goes to the plug-in: these carry
        // the default settings so that any outcome but a crash leaves the instance as it was.
        {"trailer size far past the data", join({kDefaultBlock, trailer({}, 0x7fffffffffffffffull)})},
        {"trailer size one past the data",
         join({kDefaultBlock, trailer(Bytes(4, 0), 4 + kDefaultBlock.size() + 1)})},
        {"trailer holding a deeply nested tree",
         [&]
         {
             // 400000 levels make 2,000,000 bytes of tree, and its size field is exact, so only
             // the depth is hostile.
             const Bytes tree = deeplyNestedTree(400000);
             return join({kDefaultBlock, trailer(tree, tree.size())});
         }()},
        {"VstW around a trailer with a bad size", envelope(join({kDefaultBlock, trailer({}, 1ull << 40)}))},
    };
}

// Prints the name and the byte count instead of dumping the bytes.
void PrintTo(const Damaged& d, std::ostream* out)
{
    *out << d.name << " (" << d.bytes.size() << " bytes)";
}

class DamagedState : public StateEnvelope, public ::testing::WithParamInterface<Damaged>
{
};

// Captures the saved state before the damaged load, then requires the same bytes and the default
// values after it, with each stream kind in a fresh instance.
TEST_P(DamagedState, LeavesTheInstanceAsItWas)
{
    for (const bool sizeable : {true, false})
    {
        SetUp();
        SCOPED_TRACE(sizeable ? "sizeable stream" : "plain stream");
        const Bytes before = instance->getState();
        ASSERT_FALSE(before.empty());

        instance->setState(GetParam().bytes, sizeable);

        EXPECT_EQ(instance->getState(), before);
        EXPECT_EQ(value("Enable"), 1.0);
        EXPECT_EQ(value("Beat"), 0.0);
        EXPECT_NEAR(value("Amount"), 0.7, 1.0e-6);
        EXPECT_EQ(value("Bypass"), 0.0);
    }
}

// Each damaged state runs as its own test, named by CaseName.
INSTANTIATE_TEST_SUITE_P(StateEnvelope, DamagedState, ::testing::ValuesIn(damagedStates()),
                         tarvell::test::CaseName{});
} // namespace
