// Saved state through streams of every behaviour: getState, setState, and a state just saved
// loading back to the settings it holds.

#include "session.h"

namespace tarvell::fuzzcalls
{
namespace
{
// Where two byte strings first and last differ, with the text around it, for a failure message.
std::string difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    // head counts the equal bytes from the start and tail the equal bytes from the end, each
    // stopping at the shorter length; for "abcX" against "abcYZ", head is 3 and tail is 0.
    std::size_t head = 0, tail = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    while (tail < a.size() && tail < b.size() && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    // Shows up to 24 bytes on each side of a position, printing printable ASCII as it is and any
    // other byte as '.', so binary headers still fit on one line; when at is below 24 the start is
    // clamped to 0 rather than wrapping.
    const auto excerpt = [](const std::vector<std::uint8_t>& v, std::size_t at)
    {
        std::string out = "\"";
        for (auto i = at > 24 ? at - 24 : 0; i < v.size() && i < at + 24; ++i)
            out += v[i] >= 32 && v[i] < 127 ? static_cast<char>(v[i]) : '.';
        return out + "\"";
    };
    // The last difference sits at size minus (tail + 1), and min clamps it at 0; in the example
    // above that is 4 - 1 = 3 in a and 5 - 1 = 4 in b.
    return std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes; first difference " +
           excerpt(a, head) + " against " + excerpt(b, head) + ", last " +
           excerpt(a, a.size() - std::min(a.size(), tail + 1)) + " against " +
           excerpt(b, b.size() - std::min(b.size(), tail + 1));
}

//==============================================================================
// The settings a saved state holds, read from its bytes in the layout the component writes: the
// framework's VST2-compatible header ("VstW", its size 8, version 1, the bypass flag; big-endian)
// and fxBank record (160 bytes, the chunk's size at byte 156), then the chunk: the settings block
// ("VC2!", a little-endian length, one XML element with the three settings) followed by the
// framework's private data (its bypass record), kept as bytes.
struct SavedSettings
{
    // bypass is the header's big-endian word at byte 12, the three doubles are the parsed
    // attributes, and privateData is every byte after the settings text.
    std::uint32_t bypass = 0;
    double enable = 0.0, beat = 0.0, amount = 0.0;
    std::vector<std::uint8_t> privateData;
};

// Returns either a fully parsed result or nullopt; a short buffer, any header field that does not
// match, a length past the end or a missing or malformed attribute all give nullopt.
std::optional<SavedSettings> readSavedSettings(const std::vector<std::uint8_t>& bytes)
{
    // Reads four bytes with the first as most significant; every call follows the size check that
    // keeps at + 3 inside bytes.
    const auto bigEndian = [&](std::size_t at)
    {
        return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
    };
    // The chunk starts at 16 + 160 = 176, so a state needs at least 184 bytes: up to the settings
    // block's tag and its four-byte length.
    constexpr std::size_t header = 16, bank = 160, chunkStart = header + bank;
    // The size test comes first in the || chain, so the reads after it stay in range; the bank's
    // size field must equal exactly the bytes from 176 to the end.
    if (bytes.size() < chunkStart + 8 || std::memcmp(bytes.data(), "VstW", 4) != 0 || bigEndian(4) != 8 ||
        bigEndian(8) != 1 || std::memcmp(bytes.data() + header, "CcnK", 4) != 0 ||
        bigEndian(header + 156) != bytes.size() - chunkStart ||
        std::memcmp(bytes.data() + chunkStart, "VC2!", 4) != 0)
        return std::nullopt;
    SavedSettings settings;
    settings.bypass = bigEndian(12);
    // Unlike the header, this length is little-endian: bytes 10 01 00 00 give 0x110, or 272.
    const std::size_t length = static_cast<std::size_t>(bytes[chunkStart + 4]) |
                               static_cast<std::size_t>(bytes[chunkStart + 5]) << 8 |
                               static_cast<std::size_t>(bytes[chunkStart + 6]) << 16 |
                               static_cast<std::size_t>(bytes[chunkStart + 7]) << 24;
    const auto textStart = chunkStart + 8;
    // Written as a subtraction so it cannot overflow; size >= textStart already holds from the
    // check above.
    if (length > bytes.size() - textStart)
        return std::nullopt;
    const std::string text(reinterpret_cast<const char*>(bytes.data() + textStart), length);
    if (text.find("<MYPLUGINSETTINGS ") == std::string::npos)
        return std::nullopt;
    // Finds the first " name=\"" and parses a double right after it, which succeeds only if
    // from_chars read a number and the next character is the closing quote: dbMain="0.5" gives
    // 0.5, while dbMain="0.5x" fails. The leading space keeps the key from matching the tail of a
    // longer name.
    const auto attribute = [&](const char* name, double& value)
    {
        const auto key = std::string(" ") + name + "=\"";
        const auto at = text.find(key);
        if (at == std::string::npos)
            return false;
        const auto* first = text.data() + at + key.size();
        const auto* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, value);
        return error == std::errc() && end != last && *end == '"';
    };
    if (!attribute("dbEnable", settings.enable) || !attribute("dbBeat", settings.beat) ||
        !attribute("dbMain", settings.amount))
        return std::nullopt;
    // Everything after the settings text is kept whole, to be compared byte for byte.
    settings.privateData.assign(bytes.begin() + static_cast<std::ptrdiff_t>(textStart + length), bytes.end());
    return settings;
}

// Which setting of `got` differs from `expected`, or nothing. A stored amount within float rounding
// of the one the instance holds leaves the held one, so the amount may differ by that much.
std::string settingsDifference(const SavedSettings& expected, const SavedSettings& got)
{
    // Adds "name have (saved want) " for each mismatch; the test is written as !(diff <=
    // tolerance) so that a NaN on either side counts as a difference.
    std::string out;
    const auto compare = [&](const char* name, double want, double have, double tolerance)
    {
        if (!(std::abs(want - have) <= tolerance))
            out += std::string(name) + " " + std::to_string(have) + " (saved " + std::to_string(want) + ") ";
    };
    compare("bypass", expected.bypass, got.bypass, 0.0);
    compare("dbEnable", expected.enable, got.enable, 0.0);
    compare("dbBeat", expected.beat, got.beat, 0.0);
    // bypass, dbEnable and dbBeat must match exactly; the amount's tolerance is float epsilon
    // times the larger magnitude, but never below float's smallest normal, so an amount of 0.5
    // allows about 6e-8.
    compare("dbMain", expected.amount, got.amount,
            std::max(static_cast<double>(std::numeric_limits<float>::min()),
                     std::numeric_limits<float>::epsilon() *
                         std::max(std::abs(expected.amount), std::abs(got.amount))));
    if (got.privateData != expected.privateData)
        out += "the framework's private data (" + difference(expected.privateData, got.privateData) + ")";
    return out;
}

} // namespace

//==========================================================================
StreamBehaviour Session::streamBehaviour()
{
    // A first byte below 96 returns the default-constructed behaviour and consumes only that byte;
    // any other value goes on to read five more bytes, and each one sets one group of knobs.
    StreamBehaviour b;
    const auto s = input.byte();
    if (s < 96)
        return b;
    b.sizeable = (s & 1) == 0;
    static constexpr StreamBehaviour::Size sizes[] = {
        StreamBehaviour::Size::honest, StreamBehaviour::Size::larger, StreamBehaviour::Size::smaller,
        StreamBehaviour::Size::fails, StreamBehaviour::Size::huge};
    // Picks one of the five sizes, each with its own index.
    b.size = sizes[input.below(5)];
    const auto chunk = input.byte();
    // 0 for bytes below 128, otherwise 1 to 64: a byte of 200 gives 1 + 200 % 64 = 9.
    b.readChunk = chunk < 128 ? 0 : 1 + chunk % 64;
    const auto failAt = input.byte();
    // -1 for bytes below 224, otherwise 24 to 55: 230 gives 30.
    b.readFailsAt = failAt < 224 ? -1 : failAt % 200;
    const auto limit = input.byte();
    // -1 for bytes below 200, otherwise a multiple of 4 from 0 to 196: 249 gives 196, 250 gives 0.
    // partialWrites takes the low bit of the same byte.
    b.writeLimit = limit < 200 ? -1 : (limit % 50) * 4;
    b.partialWrites = (limit & 1) != 0;
    const auto seek = input.byte();
    b.seekFails = seek >= 240;
    // The seek byte's bands do not overlap: 240 and up make seeks fail, 224 to 239 give a count
    // lie of 1 to 4, 208 to 223 give -1, and anything lower gives 0.
    b.countLie = seek >= 224 && seek < 240 ? 1 + seek % 4 : seek >= 208 && seek < 224 ? -1 : 0;
    return b;
}

void Session::getState()
{
    // The slot, the side and the stream behaviour are read in this fixed order, so the same input
    // always replays the same call.
    auto& slot = slotAt(input.below(kSlots));
    const bool onController = input.flag();
    const auto behaviour = streamBehaviour();
    auto stream = MemoryStream::create({}, behaviour);
    tresult result = kResultFalse;
    if (!onController && slot.component)
    {
        trace("getState on the component");
        result = play("getState", [&] { return slot.component->getState(stream.get()); });
    }
    else if (onController && slot.controller)
    {
        trace("getState on the controller");
        result = play("getState (controller)", [&] { return slot.controller->getState(stream.get()); });
    }
    else
        return;
    // A state is kept for setState to replay only if it came from the component, was reported ok,
    // had no write limit and is not empty. Once kMaxSavedStates are held, the oldest is dropped
    // first, so saved stays bounded and in the order the states were saved.
    if (!onController && result == kResultOk && behaviour.writeLimit < 0 && !stream->bytes().empty())
    {
        if (saved.size() >= kMaxSavedStates)
            saved.erase(saved.begin());
        saved.push_back(stream->bytes());
    }
}

void Session::setState()
{
    auto& slot = slotAt(input.below(kSlots));
    // The target picks component setState (0), controller setComponentState (1) or controller
    // setState (2); the source picks raw input (0), an exact saved state (1 or 2), a mutated saved
    // state (3), an empty stream (4) or a null stream (5).
    const int target = input.below(3);
    const int source = input.below(6);
    std::vector<std::uint8_t> bytes;
    bool exactSavedState = false;
    bool nullStream = false;
    switch (source)
    {
        case 0:
            // The length comes from a raw 16-bit value, so up to 65535 bytes before the
            // kMaxStateBytes cap.
            bytes = input.bytes(std::min<std::size_t>(input.raw<std::uint16_t>(), kMaxStateBytes));
            break;
        case 1:
        case 2:
            // With nothing saved, sources 1 to 3 leave bytes empty, and exactSavedState stays
            // false.
            if (!saved.empty())
            {
                bytes = saved[static_cast<std::size_t>(input.byte()) % saved.size()];
                exactSavedState = true;
            }
            break;
        case 3:
            if (!saved.empty())
            {
                bytes = saved[static_cast<std::size_t>(input.byte()) % saved.size()];
                // at runs from 0 to size inclusive, so truncating to the full length and inserting
                // at the end are both possible.
                const auto at = static_cast<std::size_t>(input.raw<std::uint16_t>()) % (bytes.size() + 1);
                switch (input.below(4))
                {
                    case 0:
                        bytes.resize(at);
                        break;
                    case 1:
                        if (at < bytes.size())
                            bytes[at] ^= static_cast<std::uint8_t>(input.byte() | 1);
                        break;
                    case 2:
                    {
                        const auto more = input.bytes(input.byte());
                        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), more.begin(),
                                     more.end());
                        break;
                    }
                    default:
                        // The four-byte overwrite is skipped when it would run past the end.
                        if (at + 4 <= bytes.size())
                        {
                            const auto v = input.raw<std::uint32_t>();
                            std::memcpy(bytes.data() + at, &v, 4);
                        }
                        break;
                }
            }
            break;
        case 4:
            break; // empty
        default:
            nullStream = true;
            break;
    }
    const auto behaviour = streamBehaviour();
    auto stream = MemoryStream::create(bytes, behaviour);
    // The stream is built even for a null source, so the behaviour bytes are still consumed.
    auto* streamPointer = nullStream ? nullptr : static_cast<IBStream*>(stream.get());
    trace("setState target %d source %d, %zu bytes", target, source, bytes.size());

    if (target == 0 && slot.component)
    {
        const auto result = play("setState", [&] { return slot.component->setState(streamPointer); });
        // A state the plug-in saved, handed back whole, loads and saves as the same bytes.
        if (exactSavedState && behaviour.deliversEverything())
        {
            if (result != kResultOk)
                fail("setState refused (%d) a state the plug-in had saved", static_cast<int>(result));
            auto again = MemoryStream::create();
            if (play("getState", [&] { return slot.component->getState(again.get()); }) != kResultOk)
                fail("getState failed right after setState");
            // Parsed settings are compared rather than raw bytes, so the float rounding of the
            // amount is tolerated; if either side does not parse, the raw byte difference is
            // reported instead.
            const auto expected = readSavedSettings(bytes);
            const auto got = readSavedSettings(again->bytes());
            if (!expected || !got)
                fail("a saved state is not in the component's layout: %s",
                     difference(bytes, again->bytes()).c_str());
            const auto differences = settingsDifference(*expected, *got);
            if (!differences.empty())
                fail("a saved state loaded and saved again holds other settings: %s", differences.c_str());
        }
    }
    else if (target == 1 && slot.controller)
        play("setComponentState", [&] { return slot.controller->setComponentState(streamPointer); });
    else if (target == 2 && slot.controller)
        play("setState (controller)", [&] { return slot.controller->setState(streamPointer); });
}
} // namespace tarvell::fuzzcalls
