#include "state_block.h"

#include "float_compare.h"
#include "parameters.h"
#include "serialise_double.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace tarvell
{
namespace
{
constexpr std::uint32_t kMagic = 0x21324356; // "VC2!" in little-endian byte order
constexpr int kHeaderSize = 8;               // magic + text length
const char* const kTag = "MYPLUGINSETTINGS";

// A settings block holds one element. The parser recurses once per nested element, so
// a text crafted with thousands of nested tags would exhaust the host thread's stack;
// no block this plug-in ever wrote comes anywhere near this many.
constexpr int kMaxElementStarts = 256;

//==============================================================================
// The parser and the framework's string class assume well-formed UTF-8: a truncated
// multi-byte sequence makes them step over the terminating zero. Malformed sequences are
// therefore replaced with U+FFFD before the text is parsed; well-formed text is unchanged.
int wellFormedSequenceLength(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;

    int length = 0;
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

    if (end - p < length || p[1] < secondMin || p[1] > secondMax)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

std::string toWellFormedUtf8(const unsigned char* begin, const unsigned char* end)
{
    static constexpr char replacement[] = "\xef\xbf\xbd";

    std::string result;
    result.reserve(static_cast<size_t>(end - begin));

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
            result.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
            p += length;
        }
    }
    return result;
}

bool isWellFormedUtf8(const unsigned char* begin, const unsigned char* end) noexcept
{
    for (const unsigned char* p = begin; p < end;)
    {
        const int length = wellFormedSequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

bool startsWithIgnoringCase(const char* text, size_t length, const char* upperCasePrefix) noexcept
{
    for (size_t i = 0; upperCasePrefix[i] != 0; ++i)
    {
        if (i >= length)
            return false;
        const char c = text[i];
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != upperCasePrefix[i])
            return false;
    }
    return true;
}

bool isHexDigit(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Texts the framework's parser must not see: deep nesting (it recurses per element), a DTD
// that declares entities (it expands them recursively without a limit), a processing
// instruction inside an element followed by text (it never gets past it), and a hexadecimal
// character reference cut off by the end of the text (it steps over the terminating zero).
// The last can also hide in "&<...;", which the parser reads as markup of its own, cut
// before the semicolon.
bool isSafeForParser(const char* text, size_t length) noexcept
{
    size_t digitsStart = length;
    while (digitsStart > 0 && isHexDigit(text[digitsStart - 1]))
        --digitsStart;
    if (digitsStart >= 3 && text[digitsStart - 3] == '&' && text[digitsStart - 2] == '#' &&
        (text[digitsStart - 1] == 'x' || text[digitsStart - 1] == 'X'))
        return false;

    int elementStarts = 0;
    for (size_t i = 0; i + 1 < length; ++i)
    {
        if (text[i] == '&' && text[i + 1] == '<')
            return false;
        if (text[i] != '<')
            continue;

        const char next = text[i + 1];
        if (next == '!')
        {
            if (startsWithIgnoringCase(text + i + 1, length - (i + 1), "!ENTITY"))
                return false;
        }
        else if (next == '?')
        {
            if (elementStarts > 0)
                return false;
        }
        else if (next != '/' && ++elementStarts > kMaxElementStarts)
            return false;
    }
    return true;
}

//==============================================================================
// The framework's number reader adds up the exponent digits in an int, which overflows
// (undefined behaviour) for an exponent of ten or more digits. Any exponent that long gives
// infinity or zero, and so does 999999999, which it can add up safely: the exponent is
// shortened to that before the text is read.
juce::String withBoundedExponent(const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;

    bool pointFound = false;
    while (p.isDigit() || (!pointFound && *p == '.'))
    {
        pointFound = pointFound || *p == '.';
        ++p;
    }

    if (*p != 'e' && *p != 'E')
        return text;
    ++p;
    if (*p == '-' || *p == '+')
        ++p;

    const auto digitsStart = p;
    while (*p == '0')
        ++p;
    int significantDigits = 0;
    for (auto digit = p; digit.isDigit(); ++digit)
        ++significantDigits;

    if (significantDigits < 10)
        return text;

    // The reader stops after the exponent's digits, so whatever follows is left out; copying
    // it would re-encode characters, and the parser can produce code points past U+10FFFF
    // (from a character reference) that the framework's string class sizes wrongly.
    return juce::String(text.getCharPointer(), digitsStart) + "999999999";
}

double readNumber(const juce::String& text)
{
    const juce::String bounded = withBoundedExponent(text);
    auto characters = bounded.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue(characters);
}

// The host-notifying change, without a gesture around it.
void setAndNotify(juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    parameter.setValue(normalisedValue);
    parameter.sendValueChangedMessageToListeners(normalisedValue);
}

void applySwitch(juce::AudioParameterBool& parameter, const juce::XmlElement& element, const char* attribute)
{
    const bool current = parameter.get();
    double number = current ? 1.0 : 0.0;

    if (element.hasAttribute(attribute))
        number = readNumber(element.getStringAttribute(attribute));

    // Not-a-number and infinities are non-zero: they switch on.
    const bool wanted = number != 0.0;
    if (wanted != current)
        setAndNotify(parameter, wanted ? 1.0f : 0.0f);
}

void applyContinuous(juce::AudioParameterFloat& parameter, const juce::XmlElement& element,
                     const char* attribute)
{
    const float current = parameter.get();
    float candidate = current;

    if (element.hasAttribute(attribute))
    {
        const double number = readNumber(element.getStringAttribute(attribute));
        if (std::isnan(number))
            return; // would pass the range clamp untouched and poison the value
        candidate = narrowToFloat(number);
    }

    if (approximatelyEqual(candidate, current))
        return;

    setAndNotify(parameter, parameter.convertTo0to1(candidate));
}
} // namespace

//==============================================================================
void writeStateBlock(const StateParameters& parameters, juce::MemoryBlock& destination)
{
    juce::XmlElement element(kTag);
    for (int row = 0; row < parameterCount; ++row)
    {
        const char* const attribute = parameterTable[row].id;
        if (parameterTable[row].kind == ParameterKind::onOff)
            element.setAttribute(attribute, switchAt(parameters, row).get() ? "1" : "0");
        else
            element.setAttribute(attribute,
                                 serialiseDouble(static_cast<double>(continuousAt(parameters, row).get())));
    }

    juce::AudioProcessor::copyXmlToBinary(element, destination);
}

std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < kHeaderSize + 1)
        return nullptr;

    const auto* bytes = static_cast<const unsigned char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != kMagic)
        return nullptr;

    const auto textLength = static_cast<std::int32_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (textLength <= 0)
        return nullptr;

    // Cut to the bytes present; a zero byte ends the text early.
    const int available = std::min(textLength, sizeInBytes - kHeaderSize);
    const unsigned char* const textBegin = bytes + kHeaderSize;
    const auto* zero =
        static_cast<const unsigned char*>(std::memchr(textBegin, 0, static_cast<size_t>(available)));
    const unsigned char* const textEnd = zero != nullptr ? zero : textBegin + available;

    // A block of hundreds of megabytes is damage, not settings: running out of memory
    // while copying or parsing it must not take the host down.
    try
    {
        juce::String text;
        if (isWellFormedUtf8(textBegin, textEnd))
        {
            const auto* begin = reinterpret_cast<const char*>(textBegin);
            const auto length = static_cast<size_t>(textEnd - textBegin);
            if (!isSafeForParser(begin, length))
                return nullptr;
            text = juce::String::fromUTF8(begin, static_cast<int>(length));
        }
        else
        {
            const std::string repaired = toWellFormedUtf8(textBegin, textEnd);
            if (repaired.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
                !isSafeForParser(repaired.data(), repaired.size()))
                return nullptr;
            text = juce::String::fromUTF8(repaired.data(), static_cast<int>(repaired.size()));
        }

        return juce::XmlDocument(text).getDocumentElement();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void readStateBlock(const StateParameters& parameters, const void* data, int sizeInBytes)
{
    const auto element = parseStateBlock(data, sizeInBytes);
    if (element == nullptr || !element->getTagName().equalsIgnoreCase(kTag))
        return;

    // Row by row, each on its own: a missing or unreadable attribute leaves only its parameter.
    for (int row = 0; row < parameterCount; ++row)
    {
        const char* const attribute = parameterTable[row].id;
        if (parameterTable[row].kind == ParameterKind::onOff)
            applySwitch(switchAt(parameters, row), *element, attribute);
        else
            applyContinuous(continuousAt(parameters, row), *element, attribute);
    }
}
} // namespace tarvell
