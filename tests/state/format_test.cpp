/*
 * Checks the saved-state number text, its reader, the float tolerance rule and the framework-free
 * parameter values, each against fixed rows or against what the framework itself does. numberText
 * is compared with the text the framework's XML writer gives, readNumber with the framework's
 * readDoubleValue bit for bit, and ParameterValue with a parameter object built by createParameter
 * from the same table row. One test swaps the process-wide locale to a comma decimal mark and puts
 * the previous one back before its checks, so the other tests still run under the classic locale.
 */
#include "processor/PluginProcessor.h"
#include "processor/float_compare.h"
#include "processor/parameter_objects.h"
#include "processor/parameter_values.h"
#include "processor/saved_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

namespace
{
// The text the framework's XML writer gives for a double (correct only under the classic
// C++ locale, which is what these tests run with).
juce::String frameworkText(double value)
{
    // The text goes through an attribute because setAttribute with a double is where the framework
    // formats one; reading it back as a string returns that text.
    juce::XmlElement element("E");
    element.setAttribute("v", value);
    return element.getStringAttribute("v");
}

TEST(StateNumberText, ExamplesFollowTheDecimalRule)
{
    struct Row
    {
        double value;
        const char* text;
    };
    // Exact short values such as 0.5 keep one or two decimals, while floats widened to double
    // carry their binary expansion; the rows pin both shapes.
    const Row rows[] = {
        {0.0, "0.0"},
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {static_cast<double>(0.7f), "0.699999988079071"},      // 16 decimals, trailing zero removed
        {static_cast<double>(0.123f), "0.1230000033974648"},   // 16 decimals
        {static_cast<double>(0.05f), "0.05000000074505806"},   // 17 decimals
        {static_cast<double>(0.001f), "0.001000000047497451"}, // 18 decimals
        {static_cast<double>(0.999f), "0.9990000128746033"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(juce::String(tarvell::savedstate::numberText(row.value)), juce::String(row.text))
            << row.value;
}

TEST(StateNumberText, MatchesTheFrameworkForEveryStoredAmount)
{
    TarvellAudioProcessor processor;
    // Walks 1001 normalised positions, 0, 0.001 and so on up to 1, so amounts across the whole
    // range are formatted.
    for (int step = 0; step <= 1000; ++step)
    {
        processor.dbMainParam->setValueNotifyingHost(static_cast<float>(step) / 1000.0f);
        // Read back after the parameter has converted the normalised position, so the value tested
        // is one a saved state would hold.
        const double value = static_cast<double>(processor.dbMainParam->get());
        ASSERT_EQ(juce::String(tarvell::savedstate::numberText(value)), frameworkText(value))
            << "step " << step;
    }

    // A fixed seed gives the same values on every run, so a failure repeats.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(-9.9e5, 9.9e5);
    // Values from belowOne are narrowed to float and widened again below, the shape a stored float
    // amount has.
    std::uniform_real_distribution<double> belowOne(1.1e-5, 1.0);
    for (int i = 0; i < 20000; ++i)
    {
        const double a = anywhere(random);
        const double b = static_cast<double>(static_cast<float>(belowOne(random)));
        ASSERT_EQ(juce::String(tarvell::savedstate::numberText(a)), frameworkText(a)) << a;
        ASSERT_EQ(juce::String(tarvell::savedstate::numberText(b)), frameworkText(b)) << b;
    }
}

// A host may install a process-wide locale whose decimal mark is a comma.
struct CommaDecimals : std::numpunct<char>
{
    // Only the decimal mark changes; everything else comes from numpunct's defaults.
    char do_decimal_point() const override { return ','; }
};

TEST(StateNumberText, SavedBytesDoNotDependOnTheGlobalLocale)
{
    TarvellAudioProcessor processor;
    processor.dbMainParam->setValueNotifyingHost(0.25f);
    juce::MemoryBlock classic;
    processor.getStateInformation(classic);

    // std::locale::global returns the locale it replaced; the new locale owns the facet and
    // deletes it when its last copy goes.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    juce::MemoryBlock underComma;
    processor.getStateInformation(underComma);
    TarvellAudioProcessor restored;
    restored.setStateInformation(underComma.getData(), static_cast<int>(underComma.getSize()));
    // Put back before the checks, so a failure here does not leave the comma locale for later
    // tests.
    std::locale::global(previous);

    // Byte-for-byte equal: 0.25 written under the comma locale must still use a point.
    EXPECT_EQ(underComma, classic);
    EXPECT_EQ(restored.dbMainParam->get(), processor.dbMainParam->get());
}

TEST(StateAmountComparison, ToleranceRule)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float eps = std::numeric_limits<float>::epsilon();
    constexpr float tiny = std::numeric_limits<float>::min();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Row
    {
        float a, b;
        bool equal;
    };
    // The rows put the limit at about one epsilon relative to the values: 0.7 and its next float
    // match but 0.7 plus 2 x 0.7 x eps does not; 1 and 1 + eps match but 1 + 2 eps does not; near
    // zero the smallest normal float still matches; infinity equals only itself and NaN equals
    // nothing.
    const Row rows[] = {
        {0.7f, 0.7f, true},
        {0.7f, std::nextafter(0.7f, 1.0f), true},
        {0.7f, 0.7f + 2.0f * 0.7f * eps, false},
        {1.0f, 1.0f + eps, true},
        {1.0f, 1.0f + 2.0f * eps, false},
        {0.0f, tiny, true},
        {0.0f, 2.0f * tiny, false},
        {-0.0f, 0.0f, true},
        {inf, inf, true},
        {-inf, inf, false},
        {inf, std::numeric_limits<float>::max(), false},
        {nan, nan, false},
        {nan, 0.7f, false},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(tarvell::approximatelyEqual(row.a, row.b), row.equal) << row.a << " vs " << row.b;
        // Both orders are checked, so the rule must be symmetric.
        EXPECT_EQ(tarvell::approximatelyEqual(row.b, row.a), row.equal) << row.b << " vs " << row.a;
    }
}

// A double outside the float range narrowed by a plain conversion is undefined in C++, so these
// rows require a signed infinity instead.
TEST(StateAmountComparison, NarrowingBeyondTheFloatRangeGivesInfinity)
{
    EXPECT_EQ(tarvell::narrowToFloat(1.0e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(tarvell::narrowToFloat(-1.0e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(tarvell::narrowToFloat(0.25), 0.25f);
    EXPECT_TRUE(std::isnan(tarvell::narrowToFloat(std::numeric_limits<double>::quiet_NaN())));
}

//==============================================================================
// The framework-free value rules against the framework's own objects, which the VST3 and the
// Standalone store their values in: the LV2 stores the same values.
TEST(ParameterValues, StoreWhatTheFrameworksParametersStore)
{
    // Values just either side of 0, 0.5 and 1, half steps of the 0.001 grid such as 0.0005, huge
    // and infinite values, and the smallest denormal.
    std::vector<float> plains = {-1.0e30f,
                                 -2.0f,
                                 -0.0f,
                                 0.0f,
                                 0.0004999f,
                                 0.0005f,
                                 0.0015f,
                                 0.49999997f,
                                 0.5f,
                                 0.50000006f,
                                 0.7f,
                                 0.9995f,
                                 1.0f,
                                 1.0000001f,
                                 3.0f,
                                 1.0e30f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::denorm_min()};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> around(-0.1f, 1.1f);
    for (int i = 0; i < 20000; ++i)
        plains.push_back(around(random));
    for (int step = 0; step <= 1000; ++step)
        plains.push_back(static_cast<float>(step) / 1000.0f);

    for (int row = 0; row < tarvell::parameterCount; ++row)
    {
        const auto& description = tarvell::parameterTable[row];
        auto framework = tarvell::createParameter(description);
        tarvell::ParameterValue ours;
        // Both start from the description's default, which is compared before any plain value is
        // applied.
        ours.reset(description);
        ASSERT_EQ(ours.normalisedValue(), framework->getValue()) << description.id << " default";
        // Only continuous parameters are compared through get(); other kinds are checked through
        // the normalised and stored values below.
        if (auto* continuous = dynamic_cast<juce::AudioParameterFloat*>(framework.get()))
        {
            ASSERT_EQ(ours.value(), continuous->get()) << description.id << " default";
        }
        for (const float plain : plains)
        {
            // A host's plain value, as the LV2 converted it for the framework's parameter; one that
            // is not a finite number changes nothing.
            if (std::isfinite(plain))
            {
                // The framework's parameter is set only when the normalised value changes, while
                // ours receives every plain, non-finite ones included, and must end in the same
                // state.
                const float normalised = framework->convertTo0to1(plain);
                if (normalised != framework->getValue())
                    framework->setValue(normalised);
            }
            ours.setPlain(plain);
            ASSERT_EQ(ours.normalisedValue(), framework->getValue()) << description.id << " " << plain;
            // An on/off stores 1 at normalised 0.5 or above and 0 below it; other kinds store the
            // plain value the framework converts back from its normalised one.
            const float stored = description.kind == tarvell::ParameterKind::onOff
                                     ? (framework->getValue() >= 0.5f ? 1.0f : 0.0f)
                                     : framework->convertFrom0to1(framework->getValue());
            // Exact equality, not the tolerance rule.
            ASSERT_EQ(ours.value(), stored) << description.id << " " << plain;
        }
    }
}

// The number reader against the framework's, which read every saved state before it.
TEST(StateNumberText, ReadsAsTheFrameworksReaderReads)
{
    // Leading whitespace, signs without digits, partial exponents, overflow and underflow, long
    // mantissas, hex, a comma decimal and trailing junk.
    std::vector<std::string> texts = {"0.7",
                                      " 0.25",
                                      "\t-3",
                                      "+.5",
                                      "5.",
                                      ".",
                                      "-",
                                      "",
                                      "abc",
                                      "nan",
                                      "NaN",
                                      "-inf",
                                      "Infinity",
                                      "in",
                                      "1e",
                                      "1e+",
                                      "1e-",
                                      "1e300",
                                      "1e-300",
                                      "1e309",
                                      "-1e400",
                                      "0.0000001",
                                      "1234567890123456789012345",
                                      "0.12345678901234567890123",
                                      "25" + std::string(40, '0') + "e-42",
                                      "1e0000012345678901",
                                      " -5.5e-99999999999",
                                      "0x10",
                                      "1,5",
                                      "7e2x",
                                      "00000.5",
                                      "-0",
                                      "9.999999999999999999e308",
                                      "2.2250738585072014e-308"};
    std::mt19937 random(5);
    // Digits, signs, exponent letters, a space and the letters of nan and inf, so random strings
    // hit partial matches of those words.
    const std::string alphabet = "0123456789.eE+- nai";
    for (int i = 0; i < 20000; ++i)
    {
        std::string text;
        // Lengths run from 0 to 13 characters.
        const int length = static_cast<int>(random() % 14);
        for (int c = 0; c < length; ++c)
            text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const auto& text : texts)
    {
        // An exponent of ten digits or more overflows the framework's int (undefined behaviour);
        // ours gives infinity or zero there (the saved-state table has those cases).
        const auto e = text.find_first_of("eE");
        // The count runs from the 'e' to the end: "1e0000012345678901" gives 17 and is skipped,
        // while "1e309" gives 4 and is compared.
        if (e != std::string::npos && text.size() - e > 10)
            continue;
        const juce::String frameworkText(text); // alive while the reader walks it
        auto pointer = frameworkText.getCharPointer();
        // The reader advances the pointer; only the value it returns is used.
        const double framework = juce::CharacterFunctions::readDoubleValue(pointer);
        const double ours = tarvell::savedstate::readNumber(text);
        // NaN matches only by kind, as payloads and signs may differ; any other result must match
        // in every bit, so -0 against 0 or a last-bit difference fails.
        if (std::isnan(framework))
            EXPECT_TRUE(std::isnan(ours)) << '"' << text << '"';
        else
            EXPECT_EQ(std::memcmp(&ours, &framework, sizeof ours), 0)
                << '"' << text << "\": " << ours << " vs " << framework;
    }
}
} // namespace
