/*
 * Tests the processor's saved state block: a little-endian magic, a little-endian length field,
 * the XML settings text and a zero byte. The helpers build such blocks byte by byte, and save and
 * load go through getStateInformation and setStateInformation. ParameterLog records every value
 * and gesture notification the parameters send. Each test therefore checks both the resulting
 * values and how many notifications a restore produced. A table of malformed and odd blocks, each
 * loaded into a fresh instance, pins which blocks are rejected whole and how each attribute is
 * read.
 */
#include "processor/PluginProcessor.h"
#include "processor/state_block.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// The 38-character XML declaration that starts every block the writer produces.
const std::string kHeader = R"(<?xml version="1.0" encoding="UTF-8"?>)";
const std::string kDefaultText =
    kHeader + R"( <MYPLUGINSETTINGS dbEnable="1" dbBeat="0" dbMain="0.699999988079071"/>)";

// Writes the low byte first; for example, 109 becomes 6D 00 00 00.
void appendLittleEndian(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>((value >> shift) & 0xffu));
}

// A block as the writer lays it out: magic, length field, text, zero terminator.
Bytes block(const std::string& text, std::uint32_t lengthField, std::uint32_t magic = 0x21324356)
{
    // The layout is magic, length field, text, then the zero byte; the length field is passed in
    // separately so that damaged lengths can be built.
    Bytes bytes;
    appendLittleEndian(bytes, magic);
    appendLittleEndian(bytes, lengthField);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// An intact block: the length field counts the text but not the zero terminator.
Bytes block(const std::string& text)
{
    return block(text, static_cast<std::uint32_t>(text.size()));
}

// The tag parameter lets cases swap the element name while keeping the rest of the layout.
Bytes settings(const std::string& attributes, const std::string& tag = "MYPLUGINSETTINGS")
{
    return block(kHeader + " <" + tag + " " + attributes + "/>");
}

Bytes toBytes(const juce::MemoryBlock& memory)
{
    // Copies the whole memory block, so its size is compared as well as its content.
    const auto* begin = static_cast<const unsigned char*>(memory.getData());
    return Bytes(begin, begin + memory.getSize());
}

// Everything the parameters tell their listeners (the host's wrapper among them).
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    // One value notification: the parameter's index and the normalised value it reported.
    struct Change
    {
        int index;
        float value;
    };

    // Registers on every parameter of the processor. The log must be declared after the processor
    // so that it is destroyed first.
    explicit ParameterLog(TarvellAudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }

    // Unregisters so that the parameters do not keep a pointer to a destroyed listener.
    ~ParameterLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }

    void parameterValueChanged(int index, float value) override { changes.push_back({index, value}); }
    // Begin and end gestures are counted alike; a restore should send neither.
    void parameterGestureChanged(int, bool) override { ++gestures; }

    TarvellAudioProcessor& processor;
    std::vector<Change> changes;
    int gestures = 0;
};

void load(TarvellAudioProcessor& processor, const Bytes& bytes)
{
    // The byte count is narrowed to int, which is the size type setStateInformation takes.
    processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
}

Bytes save(TarvellAudioProcessor& processor)
{
    juce::MemoryBlock memory;
    processor.getStateInformation(memory);
    return toBytes(memory);
}

//==============================================================================
TEST(StateBlock, DefaultBlockIsByteExact)
{
    TarvellAudioProcessor processor;
    const Bytes saved = save(processor);

    // 118 bytes: 4 for the magic, 4 for the length field, 109 for the text and 1 for the
    // terminator.
    ASSERT_EQ(saved.size(), 118u);
    ASSERT_EQ(kDefaultText.size(), 109u);
    EXPECT_EQ(saved, block(kDefaultText, 109));
}

TEST(StateBlock, WriterReplacesWholeBlockContent)
{
    TarvellAudioProcessor processor;
    // The memory starts as 4096 zero bytes, so an appending writer would show up as extra bytes.
    juce::MemoryBlock memory(4096, true);
    processor.getStateInformation(memory);
    // The writer has to replace the old content and leave exactly the 118-byte block.
    EXPECT_EQ(toBytes(memory), block(kDefaultText, 109));
}

TEST(StateBlock, DefaultBlockIntoFreshInstanceSendsNothing)
{
    TarvellAudioProcessor source;
    TarvellAudioProcessor target;
    ParameterLog log(target);

    // Loading values that equal the current ones must not notify anything.
    load(target, save(source));

    EXPECT_TRUE(log.changes.empty());
    EXPECT_EQ(log.gestures, 0);
}

TEST(StateBlock, RoundTripIntoFreshInstance)
{
    TarvellAudioProcessor source;
    source.dbEnableParam->setValueNotifyingHost(0.0f);
    source.dbBeatParam->setValueNotifyingHost(1.0f);
    source.dbMainParam->setValueNotifyingHost(0.25f);
    const Bytes saved = save(source);
    // Switches are written as 0 and 1, and 0.25 is written as "0.25".
    EXPECT_EQ(saved, settings(R"(dbEnable="0" dbBeat="1" dbMain="0.25")"));

    TarvellAudioProcessor target;
    ParameterLog log(target);
    load(target, saved);

    EXPECT_FALSE(target.dbEnableParam->get());
    EXPECT_TRUE(target.dbBeatParam->get());
    EXPECT_EQ(target.dbMainParam->get(), source.dbMainParam->get());

    // Notifications come in index order, Enable, Beat and then Amount, with one for each changed
    // parameter.
    ASSERT_EQ(log.changes.size(), 3u);
    EXPECT_EQ(log.changes[0].index, 0);
    EXPECT_EQ(log.changes[0].value, 0.0f);
    EXPECT_EQ(log.changes[1].index, 1);
    EXPECT_EQ(log.changes[1].value, 1.0f);
    EXPECT_EQ(log.changes[2].index, 2);
    EXPECT_FLOAT_EQ(log.changes[2].value, 0.25f);
    EXPECT_EQ(log.gestures, 0);

    // Saving the restored instance gives the same bytes again.
    EXPECT_EQ(save(target), saved);
}

TEST(StateBlock, EveryAmountStepSurvivesARoundTrip)
{
    TarvellAudioProcessor source;
    for (int step = 0; step <= 1000; ++step)
    {
        // Covers all 1001 steps of a 0.001 grid from 0 to 1.
        source.dbMainParam->setValueNotifyingHost(static_cast<float>(step) / 1000.0f);
        // Start far away: a value within the tolerance of the current one is kept as it is.
        TarvellAudioProcessor target;
        // Steps below 500 start from 1.0 and the rest from 0.0, so the start is always at least
        // 0.5 away from the loaded value.
        target.dbMainParam->setValueNotifyingHost(step < 500 ? 1.0f : 0.0f);
        load(target, save(source));
        // Exact equality: the saved text must bring back the identical float.
        ASSERT_EQ(target.dbMainParam->get(), source.dbMainParam->get()) << "step " << step;
    }
}

// The program-state calls must produce and accept the same bytes as the whole-state calls.
TEST(StateBlock, ProgramStateIsTheSameData)
{
    TarvellAudioProcessor source;
    source.dbBeatParam->setValueNotifyingHost(1.0f);
    juce::MemoryBlock program;
    source.getCurrentProgramStateInformation(program);
    EXPECT_EQ(toBytes(program), save(source));

    TarvellAudioProcessor target;
    target.setCurrentProgramStateInformation(program.getData(), static_cast<int>(program.getSize()));
    EXPECT_TRUE(target.dbBeatParam->get());
}

//==============================================================================
// Each block goes into a fresh instance (Enable on, Beat off, Amount 0.7).
struct Case
{
    const char* name;
    Bytes bytes;
    bool enable;
    bool beat;
    float amount;
    // The number of value notifications the load is expected to send.
    int notifications;
};

// Lets the test output show the case by its name.
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

Bytes truncated(Bytes bytes, size_t size)
{
    // Shortens the bytes without touching the length field, so the field then points past the
    // data.
    bytes.resize(size);
    return bytes;
}

Bytes withoutTerminator(Bytes bytes)
{
    // Removes the zero byte, so the text runs to the very end of the data.
    bytes.pop_back();
    return bytes;
}

// Overwrites bytes 4 to 7, the length field, low byte first.
Bytes withLengthField(Bytes bytes, std::uint32_t lengthField)
{
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<size_t>(i)] = static_cast<unsigned char>((lengthField >> (8 * i)) & 0xffu);
    return bytes;
}

// Nests depth empty children inside the settings element, which also carries dbEnable="0".
Bytes nestedElements(int depth)
{
    std::string text = kHeader + R"( <MYPLUGINSETTINGS dbEnable="0">)";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return block(text + "</MYPLUGINSETTINGS>");
}

// The block the rejection cases damage: 60 text bytes end inside its element, because the
// declaration alone takes 38, and 80 bytes are 8 of fields plus 72 of text.
const Bytes kChanged = settings(R"(dbEnable="0" dbBeat="1" dbMain="0.25")");

std::vector<Case> cases()
{
    // Rejected cases keep the defaults and send nothing. Among the cases that are read, a switch
    // is on for any number other than zero, nan and infinities included, and off for non-numeric
    // text. Amount is clamped to the range 0 to 1 and snapped to the 0.001 grid. An Amount of nan
    // is ignored. An Amount within the tolerance of the current value is kept and sends no
    // notification.
    return {
        // Rejected as a whole.
        {"empty", {}, true, false, 0.7f, 0},
        {"eight bytes", truncated(kChanged, 8), true, false, 0.7f, 0},
        {"big-endian magic", block(kDefaultText, 109, 0x56433221), true, false, 0.7f, 0},
        {"zero length", withLengthField(kChanged, 0), true, false, 0.7f, 0},
        {"negative length", withLengthField(kChanged, 0xfffffff0u), true, false, 0.7f, 0},
        {"length cuts the element", withLengthField(kChanged, 60), true, false, 0.7f, 0},
        {"block cut inside the element", truncated(kChanged, 80), true, false, 0.7f, 0},
        {"other tag", settings(R"(dbEnable="0" dbBeat="1" dbMain="0.25")", "OTHERSETTINGS"), true, false,
         0.7f, 0},
        {"not xml", block("dbEnable=0 dbBeat=1"), true, false, 0.7f, 0},
        {"zero byte inside the name",
         block(kHeader + R"( <MYPLUGINSETTINGS dbEnable="0" db)" + std::string(1, '\0') + R"(Beat="1"/>)"),
         true, false, 0.7f, 0},

        // Read.
        {"length past the data", withLengthField(kChanged, 100000), false, true, 0.25f, 3},
        // The parser accepts an element that ends after a complete attribute.
        {"zero byte after an attribute",
         block(kHeader + R"( <MYPLUGINSETTINGS dbEnable="0")" + std::string(1, '\0') + R"( dbBeat="1"/>)"),
         false, false, 0.7f, 1},
        {"zero byte ends the text",
         block(kHeader + R"( <MYPLUGINSETTINGS dbEnable="0"/>)" + std::string(1, '\0') + "<junk"), false,
         false, 0.7f, 1},
        {"lower-case tag", settings(R"(dbEnable="0" dbBeat="1" dbMain="0.25")", "mypluginsettings"), false,
         true, 0.25f, 3},
        {"no header", block(R"(<MYPLUGINSETTINGS dbBeat="1"/>)"), true, true, 0.7f, 1},
        {"missing dbBeat", settings(R"(dbEnable="0" dbMain="0.25")"), false, false, 0.25f, 2},
        {"names in other case", settings(R"(DBENABLE="0" dbbeat="1" DbMain="0.25")"), true, false, 0.7f, 0},
        {"other attributes and children ignored",
         block(kHeader +
               R"( <MYPLUGINSETTINGS version="9" dbBeat="1"><dbMain>0.1</dbMain></MYPLUGINSETTINGS>)"),
         true, true, 0.7f, 1},
        {"switch 0.5 is on", settings(R"(dbBeat="0.5")"), true, true, 0.7f, 1},
        {"switch -1 is on", settings(R"(dbBeat="-1")"), true, true, 0.7f, 1},
        {"switch true is off", settings(R"(dbEnable="true")"), false, false, 0.7f, 1},
        {"switch abc is off", settings(R"(dbEnable="abc")"), false, false, 0.7f, 1},
        {"switch empty is off", settings(R"(dbEnable="")"), false, false, 0.7f, 1},
        {"switch nan is on", settings(R"(dbBeat="nan")"), true, true, 0.7f, 1},
        {"switch inf is on", settings(R"(dbBeat="-inf")"), true, true, 0.7f, 1},
        {"switch already as stored", settings(R"(dbEnable="1" dbBeat="0")"), true, false, 0.7f, 0},
        {"amount 2.5 clamps to 1", settings(R"(dbMain="2.5")"), true, false, 1.0f, 1},
        {"amount -3 clamps to 0", settings(R"(dbMain="-3")"), true, false, 0.0f, 1},
        {"amount snaps to the grid", settings(R"(dbMain="0.12345")"), true, false, 0.123f, 1},
        {"amount text reads as 0", settings(R"(dbMain="abc")"), true, false, 0.0f, 1},
        {"amount nan ignored", settings(R"(dbMain="nan")"), true, false, 0.7f, 0},
        {"amount inf clamps to 1", settings(R"(dbMain="inf")"), true, false, 1.0f, 1},
        {"amount -inf clamps to 0", settings(R"(dbMain="-inf")"), true, false, 0.0f, 1},
        {"amount 1e300 clamps to 1", settings(R"(dbMain="1e300")"), true, false, 1.0f, 1},
        {"amount with a ten-digit exponent", settings(R"(dbMain="1e0000012345678901")"), true, false, 1.0f,
         1},
        {"amount with a ten-digit negative exponent", settings(R"(dbMain=" -5.5e-99999999999")"), true, false,
         0.0f, 1},
        {"amount with a long mantissa and exponent",
         settings(R"(dbMain="25)" + std::string(40, '0') + R"(e-42")"), true, false, 0.25f, 1},
        {"amount within one float step", settings(R"(dbMain="0.70000005")"), true, false, 0.7f, 0},
        {"amount just outside the tolerance", settings(R"(dbMain="0.70001")"), true, false, 0.7f, 1},
        {"amount entity-escaped", settings(R"(dbMain="&#48;.5")"), true, false, 0.5f, 1},

        // Hostile texts.
        {"malformed utf-8 elsewhere",
         settings("note=\"\xf0\x9f\" dbBeat=\"1\" x=\"\xff\xc0\xaf\xed\xa0\x80\""), true, true, 0.7f, 1},
        {"malformed utf-8 as the last byte",
         withoutTerminator(block(kHeader + R"( <MYPLUGINSETTINGS dbBeat="1"/>)" + "\xf0")), true, true, 0.7f,
         1},
        {"a few nested children", nestedElements(20), false, false, 0.7f, 1},
        {"nesting deep enough to exhaust a stack", nestedElements(200000), true, false, 0.7f, 0},
        {"processing instruction inside the element",
         block(kHeader + R"( <MYPLUGINSETTINGS dbBeat="1"><?pi?>text</MYPLUGINSETTINGS>)"), true, false, 0.7f,
         0},
        {"processing instruction before the element", block(R"(<?pi?> <MYPLUGINSETTINGS dbBeat="1"/>)"), true,
         true, 0.7f, 1},
        {"hexadecimal reference cut off by the end", block(kHeader + R"( <MYPLUGINSETTINGS dbBeat="1">&#x3)"),
         true, false, 0.7f, 0},
        {"markup inside an entity name",
         block(kHeader + R"( <MYPLUGINSETTINGS dbBeat="1">&<a>&#x35;</MYPLUGINSETTINGS>)"), true, false, 0.7f,
         0},
        {"recursive entity declaration",
         block(R"(<!DOCTYPE MYPLUGINSETTINGS [<!ENTITY a "&&a;">]><MYPLUGINSETTINGS dbMain="&a;"/>)"), true,
         false, 0.7f, 0},
    };
}

// Parameterised over the table from cases().
struct MalformedAndOdd : ::testing::TestWithParam<Case>
{
};

TEST_P(MalformedAndOdd, GivesTheExpectedParameters)
{
    // Each case loads into a fresh instance, so its starting values are the defaults.
    const Case& c = GetParam();
    TarvellAudioProcessor processor;
    ParameterLog log(processor);

    load(processor, c.bytes);

    EXPECT_EQ(processor.dbEnableParam->get(), c.enable);
    EXPECT_EQ(processor.dbBeatParam->get(), c.beat);
    // A tolerance of 1e-6 absorbs the float rounding of grid values such as 0.123.
    EXPECT_NEAR(processor.dbMainParam->get(), c.amount, 1.0e-6f);
    EXPECT_EQ(static_cast<int>(log.changes.size()), c.notifications);
    EXPECT_EQ(log.gestures, 0);

    // Whatever the input, no parameter may be left outside the normalised range 0 to 1.
    for (auto* parameter : processor.getParameters())
    {
        EXPECT_GE(parameter->getValue(), 0.0f);
        EXPECT_LE(parameter->getValue(), 1.0f);
    }
}

// CaseName turns each case into the test's name.
INSTANTIATE_TEST_SUITE_P(StateBlock, MalformedAndOdd, ::testing::ValuesIn(cases()),
                         tarvell::test::CaseName{});

TEST(StateBlock, NullDataAndNegativeSizeAreIgnored)
{
    TarvellAudioProcessor processor;
    ParameterLog log(processor);
    // A null pointer with a plausible size, and real data with a negative size, both have to be
    // ignored.
    processor.setStateInformation(nullptr, 118);
    processor.setStateInformation(kChanged.data(), -1);
    EXPECT_TRUE(log.changes.empty());
}

// A switch missing from the block keeps the instance's current value, not the default.
TEST(StateBlock, SwitchFallbackIsTheCurrentState)
{
    TarvellAudioProcessor processor;
    processor.dbEnableParam->setValueNotifyingHost(0.0f);
    processor.dbBeatParam->setValueNotifyingHost(1.0f);
    ParameterLog log(processor);

    load(processor, settings(R"(dbMain="0.5")"));

    EXPECT_FALSE(processor.dbEnableParam->get());
    EXPECT_TRUE(processor.dbBeatParam->get());
    // Only the Amount from the block changes, so there is exactly one notification.
    EXPECT_EQ(log.changes.size(), 1u);
}
} // namespace
