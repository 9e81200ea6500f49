// The four embedded panel pictures: complete PNG files with the pixel formats the editor relies
// on, decoding through the image cache to the panel's sizes, opaque, and fitting each other.
#include "look_and_feel_images.h"
#include "support/case_name.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// One embedded picture, with the size and PNG colour type its header must give.
struct Picture
{
    const char* name;
    const char* data;
    int size;
    int width, height;
    int pngColourType; // 6: 8-bit RGBA, 2: 8-bit RGB
};

// Order matters: the knob-strip and switch tests below pick entries by index, 0 the strip, 1 the
// background, 2 beat, 3 power.
const Picture pictures[] = {
    {"knob_strip", BinaryData::temp1, BinaryData::temp1Size, 264, 17160, 6},
    {"background", BinaryData::temp2, BinaryData::temp2Size, 360, 580, 2},
    {"beat_lit", BinaryData::temp3, BinaryData::temp3Size, 51, 73, 6},
    {"power_lit", BinaryData::temp4, BinaryData::temp4Size, 51, 76, 6},
};

juce::uint32 bigEndian32(const unsigned char* p)
{
    // Reads a four-byte big-endian integer, the byte order of PNG chunk lengths and header fields.
    return ((juce::uint32)p[0] << 24) | ((juce::uint32)p[1] << 16) | ((juce::uint32)p[2] << 8) | p[3];
}

juce::Image decode(const Picture& p)
{
    return juce::ImageCache::getFromMemory(p.data, p.size);
}

// Where each picture sits on the 360 x 580 background; the power rectangle matches its switch size
// 51 x 76 and the knob square is one 264 x 264 strip frame.
const juce::Rectangle<int> knobBounds{48, 140, 264, 264};
const juce::Rectangle<int> powerBounds{51, 61, 51, 76};
const juce::Rectangle<int> beatBounds{50, 437, 51, 73};

class EmbeddedPicture : public ::testing::TestWithParam<Picture>
{
};

// The byte count handed to the cache is the whole file: signature, chunks, and IEND last.
TEST_P(EmbeddedPicture, IsExactlyOneCompletePngFile)
{
    const auto& p = GetParam();
    const auto* bytes = reinterpret_cast<const unsigned char*>(p.data);
    // The smallest file with a signature, an IHDR chunk (12 + 13 bytes) and an IEND chunk (12
    // bytes).
    ASSERT_GT(p.size, 8 + 25 + 12);
    ASSERT_EQ(std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8), 0);

    size_t pos = 8;
    std::string last;
    // Each chunk is a four-byte length, a four-byte type, the data and a four-byte CRC, hence 12 +
    // length to reach the next; the walk stops at IEND or when fewer than 12 bytes remain.
    while (pos + 12 <= (size_t)p.size)
    {
        const auto length = bigEndian32(bytes + pos);
        last.assign(reinterpret_cast<const char*>(bytes + pos + 4), 4);
        pos += 12 + length;
        if (last == "IEND")
            break;
    }
    EXPECT_EQ(last, "IEND");
    // Ending exactly at the array's size means no bytes follow IEND and none of the file was cut
    // off.
    EXPECT_EQ(pos, (size_t)p.size) << "the array must end with the IEND chunk";
}

TEST_P(EmbeddedPicture, HeaderGivesSizeAndEightBitPixelFormatWithoutInterlace)
{
    const auto& p = GetParam();
    // IHDR must be the first chunk: after its length and type come width, height, bit depth,
    // colour type, compression, filter and interlace at offsets 8, 12, 16, 17, 18, 19 and 20.
    const auto* ihdr = reinterpret_cast<const unsigned char*>(p.data) + 8;
    ASSERT_EQ(std::memcmp(ihdr + 4, "IHDR", 4), 0);
    EXPECT_EQ(bigEndian32(ihdr + 8), (juce::uint32)p.width);
    EXPECT_EQ(bigEndian32(ihdr + 12), (juce::uint32)p.height);
    EXPECT_EQ(ihdr[16], 8) << "bit depth";
    EXPECT_EQ(ihdr[17], p.pngColourType) << "colour type";
    EXPECT_EQ(ihdr[20], 0) << "interlace method";
}

TEST_P(EmbeddedPicture, DecodesThroughTheImageCacheOpaqueAtItsSize)
{
    const auto& p = GetParam();
    const auto image = decode(p);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), p.width);
    EXPECT_EQ(image.getHeight(), p.height);
    // Only RGBA files (colour type 6) decode with an alpha channel; the RGB background decodes
    // without one.
    EXPECT_EQ(image.hasAlphaChannel(), p.pngColourType == 6);

    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    // Even the pictures with alpha may not have a single pixel below full opacity.
    int translucent = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            translucent += data.getPixelColour(x, y).getAlpha() != 255 ? 1 : 0;
    EXPECT_EQ(translucent, 0);
}

TEST_P(EmbeddedPicture, CacheHandsOutTheSameDecodedImageForTheSameBytes)
{
    const auto& p = GetParam();
    const auto first = decode(p);
    const auto second = decode(p);
    // Image equality compares the shared pixel data, so equality here means the cache decoded the
    // bytes once.
    EXPECT_TRUE(first == second) << "decoded once, shared afterwards";
}

INSTANTIATE_TEST_SUITE_P(Panel, EmbeddedPicture, ::testing::ValuesIn(pictures), tarvell::test::CaseName{});

// Every knob frame is drawn opaque over the background: around the knob itself (the caption,
// the scale's surroundings, the panel surface) it must be the background, pixel for pixel.
TEST(KnobStrip, EveryFrameMatchesTheBackgroundAroundTheKnob)
{
    const auto strip = decode(pictures[0]);
    const auto background = decode(pictures[1]);
    // Four 20-pixel bands along the top, bottom, left and right of a 264 square; the side bands
    // leave out the corners the top and bottom bands already cover.
    constexpr int band = 20;
    const juce::Rectangle<int> bands[] = {{0, 0, 264, band},
                                          {0, 264 - band, 264, band},
                                          {0, band, band, 264 - 2 * band},
                                          {264 - band, band, band, 264 - 2 * band}};

    // The strip holds 65 frames of 264 rows (17160 / 264); frame k starts at row 264 k, frame 44
    // at row 11616 for example, and is compared with the background at the knob's place.
    for (int k = 0; k < 65; ++k)
        for (const auto& b : bands)
            EXPECT_EQ(lnf_test::countDifferentPixels(strip, b.translated(0, 264 * k), background,
                                                     b + knobBounds.getPosition()),
                      0)
                << "frame " << k << ", band at " << b.toString();
}

TEST(KnobStrip, ConsecutiveFramesShowDifferentPositions)
{
    const auto strip = decode(pictures[0]);
    // Each frame is compared with the one above it; equal neighbours would make a value step show
    // no change.
    for (int k = 1; k < 65; ++k)
        EXPECT_GT(lnf_test::countDifferentPixels(strip, {0, 264 * (k - 1), 264, 264}, strip,
                                                 {0, 264 * k, 264, 264}),
                  0)
            << "frames " << k - 1 << " and " << k;
}

// A lit picture replaces its switch exactly: its edge is the background's edge there, and
// inside it shows something the background does not.
TEST(LitSwitches, MeetTheBackgroundAtTheirEdgesAndLightUpInside)
{
    const auto background = decode(pictures[1]);
    const struct
    {
        const Picture& picture;
        juce::Rectangle<int> bounds;
    } switches[] = {{pictures[2], beatBounds}, {pictures[3], powerBounds}};

    for (const auto& s : switches)
    {
        const auto lit = decode(s.picture);
        // The lit picture must be exactly the size of its switch's rectangle.
        ASSERT_EQ(lit.getBounds(), s.bounds.withZeroOrigin()) << s.picture.name;
        const int w = lit.getWidth(), h = lit.getHeight();
        // One-pixel strips along the four edges.
        const juce::Rectangle<int> edges[] = {{0, 0, w, 1}, {0, h - 1, w, 1}, {0, 0, 1, h}, {w - 1, 0, 1, h}};
        for (const auto& e : edges)
            EXPECT_EQ(lnf_test::countDifferentPixels(lit, e, background, e + s.bounds.getPosition()), 0)
                << s.picture.name << " edge " << e.toString();
        // More than 50 differing pixels inside shows the picture is not just a copy of the
        // background.
        EXPECT_GT(lnf_test::countDifferentPixels(lit, lit.getBounds(), background, s.bounds), 50)
            << s.picture.name;
    }
}

} // namespace
