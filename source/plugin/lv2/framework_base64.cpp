/*
 * Converts a block of bytes to and from the framework's count-prefixed, six-bit text. Encoding
 * writes the decimal byte count and a dot, then one alphabet character for each six bits, taking
 * each byte's bits from least significant up. Decoding reads the count with `readCount`, makes a
 * zeroed block of that size, then fills it bit by bit from each character that `valueOf` accepts,
 * stopping when the block is full or at a NUL. The two functions share no state.
 */
#include "framework_base64.h"

#include <algorithm>

namespace tarvell::lv2
{
namespace
{
// A character's position in this string is its six-bit value: '.' is 0, 'A' is 1, 'a' is 27, '0'
// is 53 and '+' is 63. `valueOf` is the inverse of this table.
constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// Characters from '+' to 'z' that are not in the alphabet read as 0, as the framework's table has
// them; any other character is skipped.
int valueOf(char c) noexcept
{
    if (c < '+' || c > 'z')
        return -1;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 1;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 27;
    if (c >= '0' && c <= '9')
        return c - '0' + 53;
    if (c == '+')
        return 63;
    // '.' reaches this line too, and 0 is its right value.
    return 0;
}

// The leading integer of the count, as the framework's string-to-int reads it: optional
// whitespace, an optional sign, digits; anything else ends it.
long long readCount(std::string_view text) noexcept
{
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || (text[p] >= 9 && text[p] <= 13)))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+'))
        negative = text[p++] == '-';
    long long value = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p)
        value = std::min(value * 10 + (text[p] - '0'), 1LL << 40);
    return negative ? -value : value;
}
} // namespace

std::string toFrameworkBase64(const unsigned char* data, std::size_t size)
{
    std::string text = std::to_string(size);
    text += '.';
    // This rounds bits divided by six up to a whole character: 3 bytes are 24 bits and need 4
    // characters, while 1 byte is 8 bits and needs (8+5)/6 = 2.
    const std::size_t characters = (size * 8 + 5) / 6;
    for (std::size_t i = 0; i < characters; ++i)
    {
        int value = 0;
        for (int bit = 0; bit < 6; ++bit)
        {
            const std::size_t position = i * 6 + static_cast<std::size_t>(bit);
            // Bit position p is bit p%8 of byte p/8. Bits beyond the last byte read as 0, which
            // pads the final character with zeros.
            if (position / 8 < size && (data[position / 8] >> (position % 8) & 1) != 0)
                value |= 1 << bit;
        }
        text += kAlphabet[value];
    }
    return text;
}

std::optional<std::vector<unsigned char>> fromFrameworkBase64(std::string_view text, std::size_t maximumSize)
{
    const auto dot = text.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;

    const long long count = readCount(text.substr(0, dot));
    if (count > static_cast<long long>(maximumSize))
        return std::nullopt;
    // A count of zero or less gives an empty block.
    std::vector<unsigned char> block(count > 0 ? static_cast<std::size_t>(count) : 0u, 0);

    std::size_t position = 0;
    for (const char c : text.substr(dot + 1))
    {
        if (c == '\0')
            break;
        const int value = valueOf(c);
        if (value < 0)
            continue;
        // `position` counts bits across all characters, so each character continues where the
        // previous one stopped. Every bit is set or cleared explicitly.
        for (int bit = 0; bit < 6; ++bit, ++position)
        {
            if (position / 8 >= block.size())
                break;
            const auto mask = static_cast<unsigned char>(1u << (position % 8));
            if ((value >> bit & 1) != 0)
                block[position / 8] |= mask;
            else
                block[position / 8] &= static_cast<unsigned char>(~mask);
        }
        // Once the block is full, the remaining characters are ignored, which drops any bits past
        // the count.
        if (position / 8 >= block.size())
            break;
    }
    return block;
}
} // namespace tarvell::lv2
