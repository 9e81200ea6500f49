/*
 * Turns the lettering into bytes and back: a four-byte header, then each outline in pathsOf's
 * order, each behind its byte length. Reading refuses a wrong header, a bad length or bytes left
 * over at the end.
 */
#include "lettering.h"

#include <array>
#include <cstring>

namespace art
{
namespace
{
constexpr char magic[4] = {'T', 'V', 'L', '1'};

// Both directions walk this one list, so its order is the data's layout; a path missing here is
// neither written nor read.
template <typename LetteringType> auto pathsOf(LetteringType& l)
{
    return std::array{&l.logo,   &l.tagline,  &l.powerCaption, &l.beatCaption,   &l.amountCaption, &l.weak,
                      &l.strong, &l.wordSize, &l.doubleWord,   &l.precisionWord, &l.maker};
}
} // namespace

juce::MemoryBlock Lettering::toData() const
{
    juce::MemoryOutputStream out;
    out.write(magic, sizeof(magic));
    for (const auto* path : pathsOf(*this))
    {
        juce::MemoryOutputStream one;
        path->writePathToStream(one);
        out.writeInt((int)one.getDataSize());
        out << one.getMemoryBlock();
    }
    return out.getMemoryBlock();
}

std::optional<Lettering> Lettering::fromData(const void* data, size_t size)
{
    juce::MemoryInputStream in(data, size, false);
    char header[sizeof(magic)] = {};
    if (in.read(header, (int)sizeof(header)) != (int)sizeof(header) ||
        std::memcmp(header, magic, sizeof(magic)) != 0)
        return std::nullopt;

    Lettering lettering;
    for (auto* path : pathsOf(lettering))
    {
        const auto length = in.readInt();
        // A length of zero or less, or longer than what is left, marks cut-off or foreign data.
        if (length <= 0 || length > in.getNumBytesRemaining())
            return std::nullopt;
        juce::MemoryInputStream one(static_cast<const char*>(data) + in.getPosition(), (size_t)length, false);
        path->loadPathFromStream(one);
        // Skipping by the stated length keeps the position right, however much the path reader
        // consumed.
        in.skipNextBytes(length);
    }
    if (!in.isExhausted())
        return std::nullopt;
    return lettering;
}

} // namespace art
