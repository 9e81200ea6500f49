/*
 * Holds the parsing and the choice behind the Linux display scale. Small readers turn environment
 * strings, the raw XSETTINGS property and the output of settings tools into optional values.
 * choose then combines whichever sources answered into one factor. None of them touches a desktop,
 * so each can be fed text or bytes directly, and an empty optional means that source gave nothing
 * usable.
 */
#include "desktop_scale.h"

#include <cmath>

namespace tarvell::desktop_scale
{
double choose(const Sources& sources)
{
    // The first source in this order that holds a positive value wins. GNOME's setting counts even
    // at 0 (it then means 1), so the DPI is used only when GNOME did not answer; for example, 144
    // dpi gives 144 / 96 = 1.5, which rounds to 2.
    const double scale = [&]
    {
        if (sources.gdkScale && *sources.gdkScale > 0)
            return (double)*sources.gdkScale;
        if (sources.windowScalingFactor && *sources.windowScalingFactor > 0)
            return (double)*sources.windowScalingFactor;
        if (sources.ubuntuScale && *sources.ubuntuScale > 0.0)
            return *sources.ubuntuScale;
        if (sources.gnomeScale)
            return *sources.gnomeScale > 0.0 ? *sources.gnomeScale : 1.0;
        return std::round(sources.dpi / 96.0);
    }();
    // GDK_DPI_SCALE multiplies whichever scale won; GDK_SCALE 2 with GDK_DPI_SCALE 1.25 gives 2.5.
    const double textScale = sources.gdkDpiScale && *sources.gdkDpiScale > 0.0 ? *sources.gdkDpiScale : 1.0;
    // A DPI of 0 (no display found) or anything under 48 rounds to 0, and that falls back to 1
    // here.
    return (scale <= 0.1 ? 1.0 : scale) * textScale;
}

std::optional<int> gdkScaleFromEnvironment(const juce::String& value)
{
    if (value.isEmpty())
        return std::nullopt;
    // getIntValue reads the leading integer and gives 0 when there is none, so "abc" becomes 1,
    // "1.5" becomes 1 and "12" becomes 8.
    return juce::jlimit(1, 8, value.trimStart().getIntValue());
}

std::optional<double> gdkDpiScaleFromEnvironment(const juce::String& value)
{
    const double scale = value.trimStart().getDoubleValue();
    // Non-empty text that does not start with a number reads as 0 and is dropped along with
    // negative values.
    if (value.isEmpty() || !std::isfinite(scale) || scale <= 0.0)
        return std::nullopt;
    return scale;
}

std::optional<int> windowScalingFactorFromXSettings(const void* data, size_t size)
{
    // Byte order, 3 pad bytes, serial, number of settings; then per setting: type, pad, name
    // length, name padded to 4, serial, and the value (an integer; a length-prefixed string
    // padded to 4; or four 16-bit colour channels).
    const auto* bytes = static_cast<const juce::uint8*>(data);
    size_t pos = 0;
    if (bytes == nullptr || size < 12)
        return std::nullopt;
    // A first byte of 1 means big-endian; any other value is read as little-endian.
    const bool bigEndian = bytes[0] == 1;
    const auto card16 = [&](size_t at) -> juce::uint32
    {
        return bigEndian ? juce::ByteOrder::bigEndianShort(bytes + at)
                         : juce::ByteOrder::littleEndianShort(bytes + at);
    };
    const auto card32 = [&](size_t at) -> juce::uint32
    {
        return bigEndian ? juce::ByteOrder::bigEndianInt(bytes + at)
                         : juce::ByteOrder::littleEndianInt(bytes + at);
    };
    // Rounds a length up to a multiple of 4, so 5 becomes 8 and 8 stays 8.
    const auto padded = [](size_t n) { return (n + 3) & ~(size_t)3; };

    const auto count = card32(8);
    pos = 12;
    for (juce::uint32 i = 0; i < count; ++i)
    {
        // pos never passes size, so size - pos cannot wrap, and each check guards the reads that
        // follow it.
        if (size - pos < 4)
            return std::nullopt;
        const auto type = bytes[pos];
        const size_t nameLength = card16(pos + 2);
        pos += 4;
        if (size - pos < padded(nameLength) + 4)
            return std::nullopt;
        const juce::String name(reinterpret_cast<const char*>(bytes + pos), nameLength);
        pos += padded(nameLength) + 4; // name, serial

        size_t valueLength = 0;
        if (type == 0)
            valueLength = 4;
        else if (type == 1)
        {
            if (size - pos < 4)
                return std::nullopt;
            // A string value is its 4-byte length followed by the text padded to 4, so a 5-byte
            // string takes 4 + 8 = 12 bytes.
            valueLength = 4 + padded(card32(pos));
        }
        else if (type == 2)
            valueLength = 8;
        else
            return std::nullopt;
        if (size - pos < valueLength)
            return std::nullopt;

        // Only an integer-typed entry with exactly this name answers, and the first match returns
        // at once.
        if (type == 0 && name == "Gdk/WindowScalingFactor")
            return (int)card32(pos);
        pos += valueLength;
    }
    return std::nullopt;
}

std::optional<double> ubuntuScaleFromDconf(const juce::String& output)
{
    // dconf prints single-quoted keys; swapping the quotes for double quotes lets the JSON parser
    // read the dictionary.
    const auto parsed = juce::JSON::parse(output.trim().replaceCharacter('\'', '"'));
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || object->getProperties().isEmpty())
        return std::nullopt;

    std::optional<double> eighths;
    for (const auto& entry : object->getProperties())
    {
        // A non-numeric value, or two monitors with different values, rejects the whole setting;
        // {'eDP-1': 16, 'HDMI-1': 16} gives 16 / 8 = 2.0.
        if (!entry.value.isInt() && !entry.value.isInt64() && !entry.value.isDouble())
            return std::nullopt;
        const double value = entry.value;
        if (eighths && *eighths != value)
            return std::nullopt;
        eighths = value;
    }
    // eighths is set here because the empty case returned earlier.
    return *eighths / 8.0;
}

std::optional<double> gnomeScaleFromGsettings(const juce::String& output)
{
    // "uint32 2": the type, then the value.
    const auto tokens = juce::StringArray::fromTokens(output, true);
    // The value token may hold only digits and dots, so a signed or other text value gives
    // nothing, while "uint32 2" yields 2.0.
    if (tokens.size() < 2 || tokens[1].isEmpty() || !tokens[1].containsOnly("0123456789."))
        return std::nullopt;
    return tokens[1].getDoubleValue();
}
} // namespace tarvell::desktop_scale
