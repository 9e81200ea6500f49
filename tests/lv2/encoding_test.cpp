// The LV2's state text against the framework's base64, which the first releases saved and read it
// with: the same text for any block, the same block for any text.

#include "plugin/lv2/framework_base64.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using tarvell::lv2::fromFrameworkBase64;
using tarvell::lv2::toFrameworkBase64;

TEST(FrameworkBase64, WritesTheFrameworksTextForAnyBlock)
{
    // A fixed seed draws the same blocks on every run, so a failing size reproduces. Every length
    // from empty to 299 bytes is tried.
    std::mt19937 random(3);
    for (std::size_t size = 0; size < 300; ++size)
    {
        std::vector<unsigned char> block(size);
        for (auto& byte : block)
            byte = static_cast<unsigned char>(random());
        const juce::MemoryBlock framework(block.data(), block.size());
        // Both results are compared as std::string, so any differing character fails with the
        // block's size.
        ASSERT_EQ(toFrameworkBase64(block.data(), block.size()), framework.toBase64Encoding().toStdString())
            << size << " bytes";
    }
}

TEST(FrameworkBase64, ReadsAnyTextAsTheFrameworkReadsIt)
{
    // Hand-picked texts: empty, no dot, a zero count, too few or too many characters, a space,
    // sign or letter around the count, separators, non-ASCII bytes, and a long real state. The
    // literal is split after \xa9 so that the hex escape ends there. Without the comma, it joins
    // "abcdef" into one text.
    std::vector<std::string> texts = {
        "",
        "12",
        "0.",
        "3.",
        "3.A",
        "3.AAAAAAAA",
        " 2.ZZZ",
        "+2.ab",
        "2x.abc",
        "5.ab cd\nef",
        "4.a,b-c/d:e[f",
        "4.\xc3\xa9"
        "abcdef",
        "118.VMjLgzF....O+fWarAhckI2bo8la8HRLt.iHfTlai8FYo41Y8HRUTYTK3HxO9.BOMkE"};
    std::mt19937 random(9);
    for (int i = 0; i < 5000; ++i)
    {
        // Each text is a count of 0 to 39, a dot, then up to 59 printable ASCII characters (32 to
        // 126). Most of them disagree with their count.
        std::string text = std::to_string(random() % 40) + ".";
        const int length = static_cast<int>(random() % 60);
        for (int c = 0; c < length; ++c)
            text += static_cast<char>(32 + random() % 95);
        texts.push_back(text);
    }
    for (const auto& text : texts)
    {
        juce::MemoryBlock framework;
        const bool frameworkRead = framework.fromBase64Encoding(text);
        // A limit of 1 << 20 bytes is far above any count here, so only the text decides.
        const auto ours = fromFrameworkBase64(text, 1 << 20);
        ASSERT_EQ(ours.has_value(), frameworkRead) << '"' << text << '"';
        if (ours)
        {
            const std::vector<unsigned char> expected(static_cast<const unsigned char*>(framework.getData()),
                                                      static_cast<const unsigned char*>(framework.getData()) +
                                                          framework.getSize());
            ASSERT_EQ(*ours, expected) << '"' << text << '"';
        }
    }
}

// The framework cannot read these at all (it sizes the block from the count and runs out of memory).
TEST(FrameworkBase64, RefusesACountBeyondTheLimitAndReadsANegativeOneAsEmpty)
{
    // A count of 1048576 equals the limit and still reads, while 2000000 is refused, so the limit
    // is inclusive.
    EXPECT_EQ(fromFrameworkBase64("-4.AAAA", 1 << 20), std::vector<unsigned char>{});
    EXPECT_FALSE(fromFrameworkBase64("2000000.AAAA", 1 << 20).has_value());
    EXPECT_TRUE(fromFrameworkBase64("1048576.AAAA", 1 << 20).has_value());
}
} // namespace
