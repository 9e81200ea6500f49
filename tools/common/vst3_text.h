#pragma once

// The VST3 SDK's fixed-width text fields as std::string: 8-bit fields read up to their
// terminator and never past the field, UTF-16 fields converted to UTF-8. Shared by the
// tools and the test host that read a module's records through the interfaces alone.

#include <pluginterfaces/base/ftypes.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace tarvell::vst3text
{
inline std::string fieldText(const Steinberg::char8* field, std::size_t width)
{
    const auto* end = static_cast<const Steinberg::char8*>(std::memchr(field, 0, width));
    return std::string(field, end != nullptr ? static_cast<std::size_t>(end - field) : width);
}

template <std::size_t N> std::string fieldText(const Steinberg::char8 (&field)[N])
{
    return fieldText(field, N);
}

inline void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A UTF-16 field (String128 and the like) as UTF-8, read up to its terminator.
inline std::string utf8(const Steinberg::char16* text, std::size_t width)
{
    std::string out;
    for (std::size_t i = 0; i < width && text[i] != 0; ++i)
    {
        char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < width)
        {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

template <std::size_t N> std::string utf8(const Steinberg::char16 (&field)[N])
{
    return utf8(field, N);
}
} // namespace tarvell::vst3text
