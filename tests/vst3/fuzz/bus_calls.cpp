// Buses and the processing setup: bus queries and activation, arrangements, setupProcessing,
// setActive and setProcessing.

#include "session.h"

namespace tarvell::fuzzcalls
{
Vst::MediaType Session::mediaType()
{
    const auto s = input.byte();
    return s < 160 ? Vst::kAudio : s < 220 ? Vst::kEvent : static_cast<Vst::MediaType>(input.raw<int32>());
}

// A byte below 120 gives input, 120..239 output, and 240..255 reads a raw int32 as a direction
// that may be neither.
Vst::BusDirection Session::direction()
{
    const auto s = input.byte();
    return s < 120   ? Vst::kInput
           : s < 240 ? Vst::kOutput
                     : static_cast<Vst::BusDirection>(input.raw<int32>());
}

// `what` picks one of three queries; each runs only if the slot has the interface it needs, but
// the trace is written either way.
void Session::busQuery()
{
    auto& slot = slotAt(input.below(kSlots));
    const int what = input.below(3);
    const auto type = mediaType();
    const auto dir = direction();
    const auto index = input.index(1);
    trace("bus query %d type %d direction %d index %d", what, static_cast<int>(type), static_cast<int>(dir),
          static_cast<int>(index));
    if (what == 0 && slot.component)
    {
        const auto count = play("getBusCount", [&] { return slot.component->getBusCount(type, dir); });
        // A count below 0 or above 16 counts as a failure.
        if (count < 0 || count > 16)
            fail("getBusCount answered %d", static_cast<int>(count));
    }
    else if (what == 1 && slot.component)
    {
        Vst::BusInfo info{};
        if (play("getBusInfo", [&] { return slot.component->getBusInfo(type, dir, index, info); }) ==
            kResultOk)
        {
            // The bus described must match the type and direction asked for and have 0..64
            // channels; a bus that fails any of these is reported.
            if (info.channelCount < 0 || info.channelCount > 64 || info.mediaType != type ||
                info.direction != dir)
                fail("getBusInfo described a bus of %d channels, type %d, direction %d",
                     static_cast<int>(info.channelCount), static_cast<int>(info.mediaType),
                     static_cast<int>(info.direction));
            // The name must carry a terminator inside its array.
            checkTerminated(info.name, "getBusInfo's name");
        }
    }
    else if (what == 2 && slot.processor)
    {
        // The arrangement answered is not checked; only the call is played.
        Vst::SpeakerArrangement arrangement = 0;
        play("getBusArrangement", [&] { return slot.processor->getBusArrangement(dir, index, arrangement); });
    }
}

void Session::activateBus()
{
    auto& slot = slotAt(input.below(kSlots));
    const auto type = mediaType();
    const auto dir = direction();
    const auto index = input.index(1);
    // The raw byte becomes the state, so values other than 0 and 1 reach activateBus.
    const auto state = static_cast<TBool>(input.byte());
    if (!slot.component)
        return;
    trace("activateBus type %d direction %d index %d state %d", static_cast<int>(type), static_cast<int>(dir),
          static_cast<int>(index), static_cast<int>(state));
    play("activateBus", [&] { return slot.component->activateBus(type, dir, index, state); });
}

// A byte below 160 gives stereo when even and mono when odd. From 160 to 239 it indexes the table
// with s % 14, so s = 170 gives 170 % 14 = 2, kEmpty. From 240 up, a raw 64-bit arrangement is
// read.
Vst::SpeakerArrangement Session::arrangement()
{
    using namespace Vst::SpeakerArr;
    // Beside standard layouts, the table holds an LFE-only value, all bits set, and the top bit
    // alone.
    static constexpr Vst::SpeakerArrangement table[] = {
        kMono,
        kStereo,
        kEmpty,
        kStereoSurround,
        k30Cine,
        k40Music,
        k51,
        k71Cine,
        k71Music,
        kAmbi1stOrderACN,
        kStereoSide,
        Vst::kSpeakerLfe,
        ~Vst::SpeakerArrangement{0},
        Vst::SpeakerArrangement{1} << 63,
    };
    const auto s = input.byte();
    if (s < 160)
        return s % 2 == 0 ? kStereo : kMono;
    if (s < 240)
        return table[s % std::size(table)];
    return input.raw<Vst::SpeakerArrangement>();
}

void Session::setBusArrangements()
{
    auto& slot = slotAt(input.below(kSlots));
    const int numIns = input.below(4), numOuts = input.below(4);
    std::vector<Vst::SpeakerArrangement> ins, outs;
    for (int i = 0; i < numIns; ++i)
        ins.push_back(arrangement());
    for (int i = 0; i < numOuts; ++i)
        outs.push_back(arrangement());
    // Bit 0 of `nulls` passes null for the inputs and bit 1 for the outputs even when the count is
    // not zero, so the plug-in can see a null array with a non-zero count. An empty list is passed
    // as null in any case, and the trace prints nulls % 4, the two bits used.
    const auto nulls = input.byte();
    if (!slot.processor)
        return;
    trace("setBusArrangements %d in, %d out, nulls %d", numIns, numOuts, nulls % 4);
    play("setBusArrangements",
         [&]
         {
             return slot.processor->setBusArrangements(
                 (nulls & 1) != 0 || ins.empty() ? nullptr : ins.data(), numIns,
                 (nulls & 2) != 0 || outs.empty() ? nullptr : outs.data(), numOuts);
         });
}

// Each field is mostly picked from a table. For maxSamplesPerBlock, a byte b below 224 indexes the
// first 13 sizes with b % 13, so b = 30 gives index 4, which is 100. A byte from 224 to 239 gives
// one of 0, -1 and kIntMin, and 240 up reads a raw int32.
void Session::setupProcessing()
{
    auto& slot = slotAt(input.below(kSlots));
    Vst::ProcessSetup setup{};
    // The -1 entry is not one of the process modes.
    static constexpr int32 modes[] = {Vst::kRealtime, Vst::kPrefetch, Vst::kOffline, -1};
    setup.processMode = modes[input.below(4)];
    const auto size = input.byte();
    setup.symbolicSampleSize = size < 200 ? Vst::kSample32 : size < 240 ? Vst::kSample64 : input.raw<int32>();
    static constexpr int32 blocks[] = {1,    2,    16,    64,    100,     256, 512, 1024,
                                       4096, 8192, 65536, 65537, kIntMax, 0,   -1,  kIntMin};
    const auto b = input.byte();
    setup.maxSamplesPerBlock = b < 224 ? blocks[b % 13] : b < 240 ? blocks[13 + b % 3] : input.raw<int32>();
    static constexpr double rates[] = {44100.0,  48000.0,  96000.0, 192000.0, 22050.0, 8000.0,
                                       384000.0, 768000.0, 1.0,     1e-300,   1e300,   1e9,
                                       0.0,      -48000.0, kNaN,    kInf};
    const auto r = input.byte();
    // Below 224 one of the first twelve rates is used; 224..239 gives 0, -48000, NaN or infinity.
    setup.sampleRate = r < 224 ? rates[r % 12] : r < 240 ? rates[12 + r % 4] : input.raw<double>();
    if (!slot.processor)
        return;
    trace("setupProcessing mode %d size %d max %d rate %g", static_cast<int>(setup.processMode),
          static_cast<int>(setup.symbolicSampleSize), static_cast<int>(setup.maxSamplesPerBlock),
          setup.sampleRate);
    const auto result = play("setupProcessing", [&] { return slot.processor->setupProcessing(setup); });
    // The slot's announced limits change only when the setup is accepted; a rejected setup leaves
    // the earlier values in place.
    if (result == kResultOk)
    {
        slot.announcedMaxFrames = setup.maxSamplesPerBlock;
        slot.announcedSampleSize = setup.symbolicSampleSize;
    }
}

void Session::setActive()
{
    auto& slot = slotAt(input.below(kSlots));
    const auto state = input.byte();
    if (!slot.component)
        return;
    // A byte below 200 gives 0 or 1 by its parity; 200..255 passes the byte itself, so 201 arrives
    // as 201.
    const auto value = static_cast<TBool>(state < 200 ? state % 2 : state);
    trace("setActive %d", static_cast<int>(value));
    play("setActive", [&] { return slot.component->setActive(value); });
}

void Session::setProcessing()
{
    auto& slot = slotAt(input.below(kSlots));
    const auto state = input.byte();
    if (!slot.processor)
        return;
    const auto value = static_cast<TBool>(state < 200 ? state % 2 : state);
    trace("setProcessing %d", static_cast<int>(value));
    play("setProcessing", [&] { return slot.processor->setProcessing(value); });
}
} // namespace tarvell::fuzzcalls
