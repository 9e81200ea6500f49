/*
 * Writes and reads the plug-in's saved state block: an 8-byte header holding a magic number and
 * the text's length, both little-endian, then an XML text with one self-closing element that
 * carries one attribute per parameter table row, then a zero byte. writeBlock formats each row
 * with numberText. readBlock checks the header, cuts the text at its stated length or at a zero
 * byte, and repairs malformed UTF-8. It then hands the text to Reader, which checks the XML
 * structure and collects the element's attributes, and parses each row's attribute with readNumber
 * into a Reading. restoredNormalised then turns one saved row into a value to apply, but only when
 * it differs from the parameter's current value.
 */
#include "saved_state.h"

#include "float_compare.h"
#include "parameter_values.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tarvell::savedstate
{
namespace
{
// The header's first four bytes; readBlock refuses any block whose first word differs.
constexpr std::uint32_t kMagic = 0x21324356; // "VC2!" in little-endian byte order
constexpr std::size_t kHeaderSize = 8;       // magic + text length
// The element's tag; it is written as is and compared ignoring case on reading.
constexpr std::string_view kTag = "MYPLUGINSETTINGS";
// Written before the element; the reader skips it as a processing instruction, so a block without
// it reads the same.
constexpr std::string_view kXmlHeader = R"(<?xml version="1.0" encoding="UTF-8"?> )";

// No block this plug-in ever wrote nests anything; a text crafted with thousands of nested tags
// is refused whole, as the framework-based reader refuses it.
constexpr int kMaxElementStarts = 256;

// Assembles four bytes, lowest first, so the header reads the same on any host byte order;
// readBlock checks for at least nine bytes before calling it.
std::uint32_t littleEndian(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The mirror of littleEndian: the lowest byte goes first, e.g. a length of 300 writes 2C 01 00 00.
void appendLittleEndian(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xffu));
}

//==============================================================================
// Malformed UTF-8 sequences read as U+FFFD, as the framework's string class would need them to;
// well-formed text is unchanged.
int wellFormedSequenceLength(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;

    // Lead bytes 0x80 to 0xc1 and 0xf5 upward start no sequence and reach the final else; 0xc0 and
    // 0xc1 could only begin overlong forms.
    int length = 0;
    // The allowed range of the second byte; it narrows only for the leads whose first continuation
    // could make an overlong form, a surrogate or a code point past U+10FFFF.
    unsigned char secondMin = 0x80, secondMax = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            secondMin = 0xa0; // overlong
        else if (lead == 0xed)
            secondMax = 0x9f; // surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            secondMin = 0x90; // overlong
        else if (lead == 0xf4)
            secondMax = 0x8f; // beyond U+10FFFF
    }
    else
        return 0;

    // A sequence cut off by the end counts as malformed. For example, E2 82 at the very end
    // returns 0 for E2, and 82 is then judged as a lead on its own, so it also becomes U+FFFD.
    if (end - p < length || p[1] < secondMin || p[1] > secondMax)
        return 0;
    // Bytes after the second need only be continuation bytes of the form 10xxxxxx.
    for (int i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

std::string toWellFormedUtf8(const unsigned char* begin, const unsigned char* end)
{
    // Each byte that starts no well-formed sequence becomes one U+FFFD, and the scan resumes at
    // the next byte, so the output can grow to three times the reserved size.
    static constexpr char replacement[] = "\xef\xbf\xbd";

    std::string result;
    result.reserve(static_cast<std::size_t>(end - begin));
    for (const unsigned char* p = begin; p < end;)
    {
        const int length = wellFormedSequenceLength(p, end);
        if (length == 0)
        {
            result.append(replacement, 3);
            ++p;
        }
        else
        {
            result.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
            p += length;
        }
    }
    return result;
}

// Encodes one code point in one to four bytes. readEntity passes only 1 to 0x10FFFF outside the
// surrogates, so the four-byte branch needs no upper check.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80)
        out += static_cast<char>(codePoint);
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xc0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xe0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | ((codePoint >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
}

bool isWhitespace(char c) noexcept
{
    // Space, plus the controls from tab to carriage return (9 to 13), which include vertical tab
    // and form feed.
    return c == ' ' || (c >= 9 && c <= 13);
}

// Letters, digits, '_', '-', ':' and '.'; any byte of a multi-byte character counts as one.
bool isIdentifierChar(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-' || u == ':' || u == '.' || u >= 0x80;
}

// Only ASCII letters are folded, so the bytes of multi-byte characters compare exactly;
// equalsIgnoringCase adds a length check on top of this.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

// Returns -1 for any character that is not a hex digit; readEntity treats that as a refusal of the
// whole block.
int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

//==============================================================================
// The XML the framework's parser accepts, as far as a block can hold it: a header, comments and
// processing instructions before the element, a DOCTYPE without declarations, one element whose
// attributes are read, and its content checked for balance. Every refusal is the whole block's.
class Reader
{
public:
    // Holds a view, not a copy: the text must outlive the Reader, because the returned tag and
    // attribute names point into it.
    explicit Reader(std::string_view textIn) : text(textIn) {}

    // The name points into the text; the value is decoded, with its entities replaced, and so it
    // is owned.
    struct Attribute
    {
        std::string_view name;
        std::string value;
    };

    // The element's tag and attributes; false when the block is not usable.
    bool read(std::string_view& tag, std::vector<Attribute>& attributes)
    {
        skipWhitespaceAndMarkup();
        if (startsWithIgnoringCase(rest(), "<!DOCTYPE"))
        {
            // Declarations would be expanded recursively by the framework's parser: refused.
            const auto end = rest().find('>');
            const auto bracket = rest().find('[');
            // A missing '[' gives npos, which is never below end, so "<!DOCTYPE a>" passes.
            // "<!DOCTYPE a [ ... ]>" has its bracket before the first '>' and is refused.
            if (end == std::string_view::npos || bracket < end)
                return false;
            pos += end + 1;
        }
        skipWhitespaceAndMarkup();
        // Past the prologue, the next character must open the element. An unterminated comment
        // left pos at the end, and that refuses the block here.
        if (failed || atEnd() || text[pos] != '<')
            return false;
        ++pos;
        // Whitespace and markup between '<' and the tag name are passed over before the name is
        // read.
        skipWhitespaceAndMarkup();
        const auto name = identifier();
        if (name.empty())
            return false;
        tag = name;

        // An element cut off after a complete attribute still yields the attributes read so far.
        switch (readAttributes(&attributes))
        {
            case Ending::selfClosed:
            case Ending::textEnded:
                return !failed;
            case Ending::contentFollows:
                return readContent();
            case Ending::malformed:
                return false;
        }
        return false;
    }

private:
    enum class Ending
    {
        selfClosed,
        contentFollows,
        textEnded, // the framework's parser keeps an element cut after a complete attribute
        malformed,
    };

    std::string_view rest() const noexcept { return text.substr(pos); }
    bool atEnd() const noexcept { return pos >= text.size(); }

    void skipWhitespace() noexcept
    {
        while (!atEnd() && isWhitespace(text[pos]))
            ++pos;
    }

    // Whitespace, comments and processing instructions; an unterminated one ends the text.
    void skipWhitespaceAndMarkup() noexcept
    {
        // Loops because markup may follow markup, such as the header and then a comment. An
        // unterminated one moves pos to the end, so every later check sees the end.
        for (;;)
        {
            skipWhitespace();
            const auto r = rest();
            std::string_view close;
            if (r.substr(0, 4) == "<!--")
                close = "-->";
            else if (r.substr(0, 2) == "<?")
                close = "?>";
            else
                return;
            // The search starts past the opener, so "<!-->" does not close itself and "<?>" is not
            // a complete instruction; both skip to the end of the text.
            const auto end = r.find(close, close == "-->" ? 4 : 2);
            if (end == std::string_view::npos)
            {
                pos = text.size();
                return;
            }
            pos += end + close.size();
        }
    }

    // Returns an empty view when pos is at a character that cannot appear in a name; digits, '-'
    // and '.' are accepted as first characters too.
    std::string_view identifier() noexcept
    {
        const auto start = pos;
        while (!atEnd() && isIdentifierChar(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }

    // An entity after '&' (pos at the '&'), appended to `out`; false when the text cannot go on.
    bool readEntity(std::string& out)
    {
        ++pos;
        const auto r = rest();
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}};
        // Named entities compare ignoring case, so "&AMP;" reads as '&'.
        for (const auto& [name, character] : named)
            if (startsWithIgnoringCase(r, name))
            {
                pos += name.size();
                out += character;
                return true;
            }

        if (!r.empty() && r[0] == '#')
        {
            ++pos;
            // The code is 64-bit and the digit counts are capped at 8 hex and 12 decimal digits,
            // so it cannot overflow before the range check: twelve nines stay under 2^40.
            std::uint64_t code = 0;
            if (!atEnd() && (text[pos] == 'x' || text[pos] == 'X'))
            {
                ++pos;
                int digits = 0;
                // The loop stops at ';' or at the end of the text; "&#x;" leaves the code at 0,
                // and the check below refuses it.
                for (; !atEnd() && text[pos] != ';'; ++pos)
                {
                    const int digit = hexValue(text[pos]);
                    if (digit < 0 || ++digits > 8)
                        return false;
                    code = code << 4 | static_cast<std::uint64_t>(digit);
                }
            }
            else if (!atEnd() && text[pos] >= '0' && text[pos] <= '9')
            {
                // A decimal reference, such as "&#65;", gives 65 and appends 'A'.
                int digits = 0;
                for (; !atEnd() && text[pos] != ';'; ++pos)
                {
                    if (text[pos] < '0' || text[pos] > '9' || ++digits > 12)
                        return false;
                    code = code * 10 + static_cast<std::uint64_t>(text[pos] - '0');
                }
            }
            else
                return false;
            if (atEnd())
                return false; // cut off by the end of the text
            ++pos;            // the semicolon
            // Zero, values past U+10FFFF and the surrogates have no UTF-8 form.
            if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
            appendUtf8(out, static_cast<std::uint32_t>(code));
            return true;
        }

        // Any other entity could only come from declarations, which are refused.
        return false;
    }

    // A quoted value, pos at the opening quote.
    bool readQuoted(std::string* value)
    {
        // With a null value the text is still checked and decoded, into a scratch string that is
        // then dropped; nested elements pass null.
        std::string scratch;
        std::string& out = value != nullptr ? *value : scratch;
        const char quote = text[pos++];
        while (!atEnd())
        {
            const char c = text[pos];
            // Only the quote that opened the value closes it; the other quote character is kept as
            // text.
            if (c == quote)
            {
                ++pos;
                return true;
            }
            if (c == '&')
            {
                if (!readEntity(out))
                    return false;
                continue;
            }
            out += c;
            ++pos;
        }
        return false; // unmatched quotes
    }

    // Each pass reads one name="value" pair, and whitespace or markup may stand around the '=' and
    // between pairs. Duplicate names are all kept in order.
    Ending readAttributes(std::vector<Attribute>* attributes)
    {
        for (;;)
        {
            skipWhitespaceAndMarkup();
            // The text ended at a boundary between pairs. A text cut inside a name or value is
            // reported as malformed instead.
            if (atEnd())
                return Ending::textEnded;
            const auto r = rest();
            if (r.substr(0, 2) == "/>")
            {
                pos += 2;
                return Ending::selfClosed;
            }
            // Safe to index because atEnd was checked above.
            if (r[0] == '>')
            {
                ++pos;
                return Ending::contentFollows;
            }
            const auto name = identifier();
            if (name.empty())
                return Ending::malformed;
            skipWhitespaceAndMarkup();
            if (atEnd() || text[pos] != '=')
                return Ending::malformed;
            ++pos;
            skipWhitespaceAndMarkup();
            if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
                return Ending::malformed;
            Attribute attribute{name, {}};
            if (!readQuoted(attributes != nullptr ? &attribute.value : nullptr))
                return Ending::malformed;
            if (attributes != nullptr)
                attributes->push_back(std::move(attribute));
        }
    }

    // Children and text up to the element's closing tag, checked and left unread.
    bool readContent()
    {
        // depth counts the open elements, the outer one included; elementStarts counts every start
        // tag seen, also counting the outer one, against kMaxElementStarts.
        int depth = 1, elementStarts = 1;
        while (depth > 0)
        {
            if (atEnd())
                return false; // unmatched tags
            const auto r = rest();
            // Entities in the content are decoded and discarded, but an invalid one still refuses
            // the block.
            if (r[0] == '&')
            {
                std::string ignored;
                if (!readEntity(ignored))
                    return false;
                continue;
            }
            if (r[0] != '<')
            {
                ++pos;
                continue;
            }
            if (r.substr(0, 2) == "</")
            {
                // Only the number of closing tags balances the content; the name inside a closing
                // tag is passed over up to its '>'.
                const auto close = r.find('>');
                if (close == std::string_view::npos)
                    return false;
                pos += close + 1;
                --depth;
            }
            else if (r.substr(0, 4) == "<!--")
            {
                const auto close = r.find("-->", 4);
                if (close == std::string_view::npos)
                    return false;
                pos += close + 3;
            }
            else if (r.substr(0, 9) == "<![CDATA[")
            {
                const auto close = r.find("]]>", 9);
                if (close == std::string_view::npos)
                    return false;
                pos += close + 3;
            }
            else if (r.substr(0, 2) == "<?" || r.substr(0, 2) == "<!")
                return false; // the framework's parser does not get past these inside an element
            else
            {
                // A start tag opens a level when it ends with '>' and adds none when self-closed.
                // Any other ending refuses the block, including a tag cut off by the end of the
                // text. For example, "<a><b/></a>" counts two starts and reaches depth 0.
                ++pos;
                if (identifier().empty() || ++elementStarts > kMaxElementStarts)
                    return false;
                const auto ending = readAttributes(nullptr);
                if (ending == Ending::contentFollows)
                    ++depth;
                else if (ending != Ending::selfClosed)
                    return false;
            }
        }
        return !failed;
    }

    std::string_view text;
    std::size_t pos = 0;
    bool failed = false;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

// The number in the C locale, whatever the process's locale is.
double parseCText(const char* text) noexcept
{
    double result = 0.0;
    const auto end = text + std::strlen(text);
    // from_chars does not consult the locale, so a locale that uses a comma as its decimal
    // separator cannot change the result.
    const auto [ptr, error] = std::from_chars(text, end, result);
    if (error == std::errc::result_out_of_range)
    {
        // from_chars leaves the value alone; the C reader's answer is infinity or zero.
        const bool negative = text[0] == '-';
        const char* e = std::strpbrk(text, "eE");
        // readNumber writes an 'e' only before the exponent, so a following '-' marks an underflow
        // ("9e-999" gives zero) and anything else an overflow ("9e999" gives infinity).
        const bool tiny = e != nullptr && e[1] == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    static_cast<void>(ptr);
    return result;
}
} // namespace

//==============================================================================
double readNumber(std::string_view text) noexcept
{
    // Reads the number leniently. It skips leading whitespace and takes an optional sign, then
    // 'nan' and 'inf' by their first three letters, or digits with at most one point and an
    // optional exponent. Whatever follows is ignored, and text without digits gives 0.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Digits beyond 18 significant ones are dropped. Before the point, each dropped digit adds one
    // to the exponent, so "123456789012345678901" keeps 18 digits with extraExponent 3.
    constexpr int maxSignificantDigits = 17 + 1; // one more for rounding

    std::size_t p = 0;
    while (p < text.size() && isWhitespace(text[p]))
        ++p;
    // Positions past the end read as '\0', which matches no case below and so ends every scan.
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };

    // Room for a sign, 18 digits, the point, 'e', the bounded exponent and the terminator.
    char buffer[maxSignificantDigits + 8 + 1] = {};
    char* write = buffer;
    bool negative = false;
    if (at(p) == '-')
    {
        negative = true;
        *write++ = '-';
        ++p;
    }
    else if (at(p) == '+')
        ++p;

    const char first = at(p);
    // Only the first three letters decide: "nan" and "NaNx" read as NaN, while "nx" reads as 0.
    if (first == 'n' || first == 'N')
    {
        const bool isNan = (at(p + 1) == 'a' || at(p + 1) == 'A') && (at(p + 2) == 'n' || at(p + 2) == 'N');
        return isNan ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    }
    if (first == 'i' || first == 'I')
    {
        const bool isInf = (at(p + 1) == 'n' || at(p + 1) == 'N') && (at(p + 2) == 'f' || at(p + 2) == 'F');
        return isInf ? (negative ? -inf : inf) : 0.0;
    }

    int significantDigits = 0, extraExponent = 0;
    bool pointFound = false, leadingZeros = false;
    for (;; ++p)
    {
        const char c = at(p);
        if (c >= '0' && c <= '9')
        {
            const int digit = c - '0';
            if (pointFound)
            {
                if (significantDigits >= maxSignificantDigits)
                    continue;
            }
            else
            {
                if (significantDigits >= maxSignificantDigits)
                {
                    ++extraExponent;
                    continue;
                }
                // Zeros before the first nonzero digit of the integer part are not written.
                // leadingZeros records that they were seen, so "000" is not taken for missing
                // digits.
                if (significantDigits == 0 && digit == 0)
                {
                    leadingZeros = true;
                    continue;
                }
            }
            *write++ = c;
            ++significantDigits;
        }
        else if (!pointFound && c == '.')
        {
            *write++ = '.';
            pointFound = true;
        }
        else
            break;
    }

    // Text with no digit at all, such as "", "abc" or ".", gives zero.
    if (!leadingZeros && significantDigits == 0)
        return 0.0;

    // The exponent is added up with a ceiling: any exponent that long gives infinity or zero.
    long long exponent = 0;
    bool hasExponent = false;
    if (at(p) == 'e' || at(p) == 'E')
    {
        std::size_t q = p + 1;
        bool positive = true;
        if (at(q) == '-' || at(q) == '+')
        {
            positive = at(q) == '+';
            ++q;
        }
        if (at(q) >= '0' && at(q) <= '9')
        {
            hasExponent = true;
            for (; at(q) >= '0' && at(q) <= '9'; ++q)
                exponent = std::min(exponent * 10 + (at(q) - '0'), 1000000000LL);
            exponent = positive ? exponent : -exponent;
        }
        else
            hasExponent = true; // "1e" and "1e+": the exponent is 0
    }
    // Continuing the 21-digit example, the exponent becomes 3 and the buffer reads
    // "123456789012345678e3".
    exponent += extraExponent;

    if (hasExponent || extraExponent > 0)
    {
        // Below -308 the result is a signed zero, and above 309 a signed infinity, whatever the
        // digits; within those bounds the exponent is written out for parseCText.
        if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
            return negative ? -0.0 : 0.0;
        if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
            return negative ? -inf : inf;
        *write++ = 'e';
        // The bounded exponent needs at most four characters, such as "-308"; the last byte of the
        // buffer stays free for the terminator.
        const auto [end, error] = std::to_chars(write, buffer + sizeof(buffer) - 1, exponent);
        static_cast<void>(error);
        write = end;
    }
    *write = '\0';
    return parseCText(buffer);
}

//==============================================================================
namespace
{
int decimalsFor(double magnitude) noexcept
{
    if (magnitude < 1.0)
    {
        if (magnitude >= 1.0e-1)
            return 16;
        if (magnitude >= 1.0e-2)
            return 17;
        if (magnitude >= 1.0e-3)
            return 18;
        if (magnitude >= 1.0e-4)
            return 19;
        // numberText sends values of 1e-5 or less to the shortest form, so only magnitudes between
        // 1e-5 and 1e-4 reach this branch.
        return 20;
    }
    if (magnitude < 1.0e1)
        return 15;
    if (magnitude < 1.0e2)
        return 14;
    if (magnitude < 1.0e3)
        return 13;
    if (magnitude < 1.0e4)
        return 12;
    if (magnitude < 1.0e5)
        return 11;
    return 10;
}
} // namespace

// Formats a value for the saved text. A zero keeps its sign as "0.0" or "-0.0". Whole numbers
// below 1e6 get one decimal. Other values strictly between 1e-5 and 1e6 use fixed notation with
// trailing zeros trimmed. Everything else, including infinity and NaN, takes the shortest form
// that reads back exactly.
std::string numberText(double value)
{
    // Enough for 20 decimals after six integer digits, or any shortest representation.
    char buffer[64];
    char* const bufferEnd = buffer + sizeof(buffer);
    const double magnitude = std::abs(value);

    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";

    if (!std::isfinite(value) || magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        const auto result = std::to_chars(buffer, bufferEnd, value);
        return std::string(buffer, result.ptr);
    }

    if (std::trunc(value) == value)
    {
        // For example, 3.0 becomes "3.0" rather than "3".
        const auto result = std::to_chars(buffer, bufferEnd, value, std::chars_format::fixed, 1);
        return std::string(buffer, result.ptr);
    }

    const auto result =
        std::to_chars(buffer, bufferEnd, value, std::chars_format::fixed, decimalsFor(magnitude));
    const char* end = result.ptr;

    // Trailing zeros go, but one digit always stays after the point.
    while (end[-1] == '0' && end[-2] != '.')
        --end;
    return std::string(static_cast<const char*>(buffer), end);
}

std::vector<unsigned char> writeBlock(const Values& values)
{
    // The rows are written in table order and named by their IDs. Switches are written as "1" or
    // "0" by the 0.5 threshold, and other rows through numberText.
    std::string text(kXmlHeader);
    text += '<';
    text += kTag;
    for (int row = 0; row < parameterCount; ++row)
    {
        text += ' ';
        text += parameterTable[row].id;
        text += "=\"";
        if (parameterTable[row].kind == ParameterKind::onOff)
            text += values.row[row] >= 0.5 ? "1" : "0";
        else
            text += numberText(values.row[row]);
        text += '"';
    }
    text += "/>";

    std::vector<unsigned char> block;
    block.reserve(kHeaderSize + text.size() + 1);
    appendLittleEndian(block, kMagic);
    // The length counts the text alone; the trailing zero byte is not included in it.
    appendLittleEndian(block, static_cast<std::uint32_t>(text.size()));
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
    return block;
}

std::optional<Reading> readBlock(const void* data, std::size_t size)
{
    // A usable block needs at least the header and one byte of text.
    if (data == nullptr || size < kHeaderSize + 1)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*>(data);
    if (littleEndian(bytes) != kMagic)
        return std::nullopt;

    // Read as signed, so a length with its top bit set counts as negative and is refused just as
    // zero is.
    const auto textLength = static_cast<std::int32_t>(littleEndian(bytes + 4));
    if (textLength <= 0)
        return std::nullopt;

    // Cut to the bytes present; a zero byte ends the text early.
    const auto available = std::min(static_cast<std::size_t>(textLength), size - kHeaderSize);
    const unsigned char* const textBegin = bytes + kHeaderSize;
    const auto* zero = static_cast<const unsigned char*>(std::memchr(textBegin, 0, available));
    const unsigned char* const textEnd = zero != nullptr ? zero : textBegin + available;

    // A block of hundreds of megabytes is damage, not settings: running out of memory while
    // reading it must not take the host down.
    try
    {
        const std::string text = toWellFormedUtf8(textBegin, textEnd);
        std::string_view tag;
        std::vector<Reader::Attribute> attributes;
        // The local text outlives tag and attributes, whose name views point into it.
        if (!Reader(text).read(tag, attributes) || !equalsIgnoringCase(tag, kTag))
            return std::nullopt;

        // The first attribute of each name counts, names compared exactly.
        Reading reading;
        // A row whose attribute is missing stays empty in the Reading; attributes that match no
        // row ID are ignored.
        for (int row = 0; row < parameterCount; ++row)
        {
            const auto found =
                std::find_if(attributes.begin(), attributes.end(),
                             [row](const auto& a) { return a.name == parameterTable[row].id; });
            if (found != attributes.end())
                reading.row[row] = readNumber(found->value);
        }
        return reading;
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }
}

// Gives the normalised value to apply to a row, or nothing when the block lacks that row or the
// parameter already holds the value. current is compared with the saved value in the row's own
// units.
std::optional<float> restoredNormalised(int row, const Reading& reading, float current) noexcept
{
    const auto& saved = reading.row[row];
    if (!saved)
        return std::nullopt;

    if (parameterTable[row].kind == ParameterKind::onOff)
    {
        // Any nonzero saved value reads as on, even 0.3; a NaN is nonzero and so reads as on too.
        const bool wanted = *saved != 0.0;
        if (wanted == (current >= 0.5f))
            return std::nullopt;
        return wanted ? 1.0f : 0.0f;
    }

    // Not a number would pass the range limit untouched and poison the value.
    if (std::isnan(*saved))
        return std::nullopt;
    const float candidate = narrowToFloat(*saved);
    // A value within float rounding of the current one gives nothing, so the caller leaves the
    // parameter as it is.
    if (approximatelyEqual(candidate, current))
        return std::nullopt;
    return normalisedFromPlain(parameterTable[row], candidate);
}
} // namespace tarvell::savedstate
