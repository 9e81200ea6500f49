// process(): blocks of any length, sample size and bus layout, parameter changes in and out, a
// process context, and the checks on what the plug-in did with the host's buffers.

#include "session.h"

namespace tarvell::fuzzcalls
{
//==============================================================================
// Host-side audio buffers for one process() call: every channel in a block of its own between
// canary zones, and the tables and bus records that point at them.
template <class Sample> class BlockBuffers
{
public:
    // The plan for one bus: a channel count of zero or less makes no blocks but still reaches the
    // plug-in as numChannels, nullTable hands over a null channel array, nullChannel nulls that
    // one channel pointer, and silenceFlags is passed on as given.
    struct Bus
    {
        int channels = 0;
        bool nullTable = false;
        int nullChannel = -1;
        std::uint64_t silenceFlags = 0;
    };

    // A canary no sample the plug-in writes is likely to equal (a NaN with a payload).
    static Sample canary()
    {
        if constexpr (sizeof(Sample) == 4)
        {
            const std::uint32_t bits = 0x7FA5A5A5u;
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        else
        {
            const std::uint64_t bits = 0x7FF5A5A5A5A5A5A5ull;
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
    }

    static bool isCanary(Sample s)
    {
        const Sample c = canary();
        // Compared bit for bit because the canary is a NaN, and a NaN never compares equal to
        // itself with ==.
        return std::memcmp(&s, &c, sizeof s) == 0;
    }

    // Builds every channel block first (inputs, then outputs with the chosen aliasing), then the
    // per-bus pointer tables, then the AudioBusBuffers records that point at those tables, and
    // finally snapshots tables and records so check() can tell whether process() altered them. An
    // aliasing value outside 1..4 gives every channel a block of its own.
    BlockBuffers(int frames, const std::vector<Bus>& inputs, const std::vector<Bus>& outputs, int aliasing)
        : numFrames(std::max(0, frames)), inputPlans(inputs), outputPlans(outputs)
    {
        for (const auto& bus : inputs)
            inputChannels.push_back(makeChannels(bus));
        for (std::size_t b = 0; b < outputs.size(); ++b)
        {
            std::vector<int> chans;
            for (int c = 0; c < std::max(0, outputs[b].channels); ++c)
            {
                // 1: in place, output channel on the input channel of the same bus and number;
                // 2: every output channel on one block; 3: crossed, output channel c on input c+1.
                int shared = -1;
                // Example for mode 3 with two input and two output channels on bus 0: output 0
                // shares input block 1, while output 1 finds no input 2 and gets a new block.
                if (aliasing == 1 && b < inputChannels.size() &&
                    c < static_cast<int>(inputChannels[b].size()))
                    shared = inputChannels[b][static_cast<std::size_t>(c)];
                else if (aliasing == 2)
                    shared = firstOutput;
                else if (aliasing == 3 && b < inputChannels.size() &&
                         c + 1 < static_cast<int>(inputChannels[b].size()))
                    shared = inputChannels[b][static_cast<std::size_t>(c + 1)];
                // When the mode finds no matching input channel, shared stays -1 and a new block
                // is made; in mode 2 the first output channel also lands here, because firstOutput
                // is still -1.
                chans.push_back(shared >= 0 ? shared : newBlock());
                if (firstOutput < 0)
                    firstOutput = chans.back();
            }
            outputChannels.push_back(std::move(chans));
        }
        // Two input channels on one block (a host feeding mono to both sides).
        if (aliasing == 4 && !inputChannels.empty() && inputChannels[0].size() >= 2)
            inputChannels[0][1] = inputChannels[0][0];

        // Aliasing 4 rewires input channel 1 only after the outputs are placed, so the block it
        // replaces is no longer an input block: it gets the marker value but keeps its guards
        // checked.
        for (const auto* sides : {&inputChannels, &outputChannels})
        {
            const bool isInput = sides == &inputChannels;
            const auto& plans = isInput ? inputPlans : outputPlans;
            auto& tables = isInput ? inputTables : outputTables;
            for (std::size_t b = 0; b < sides->size(); ++b)
            {
                std::vector<Sample*> table;
                for (std::size_t c = 0; c < (*sides)[b].size(); ++c)
                    table.push_back(static_cast<int>(c) == plans[b].nullChannel ? nullptr
                                                                                : start((*sides)[b][c]));
                tables.push_back(std::move(table));
            }
        }
        for (const auto* tables : {&inputTables, &outputTables})
        {
            const bool isInput = tables == &inputTables;
            const auto& plans = isInput ? inputPlans : outputPlans;
            auto& records = isInput ? inputBuses : outputBuses;
            for (std::size_t b = 0; b < tables->size(); ++b)
            {
                Vst::AudioBusBuffers record{};
                record.numChannels = plans[b].channels;
                record.silenceFlags = plans[b].silenceFlags;
                // An empty table or a nullTable plan gives a null array while numChannels keeps
                // the planned count, so a plan of -1 channels reaches the plug-in as numChannels
                // -1 with no buffers. The const_cast only drops the const that comes from reaching
                // the table through a const pointer.
                auto** channels = (*tables)[b].empty() || plans[b].nullTable
                                      ? nullptr
                                      : const_cast<Sample**>((*tables)[b].data());
                // In the SDK's AudioBusBuffers the 32- and 64-bit pointers share storage, so only
                // the one matching Sample is set.
                if constexpr (sizeof(Sample) == 4)
                    record.channelBuffers32 = channels;
                else
                    record.channelBuffers64 = channels;
                records.push_back(record);
            }
        }
        // These copies are what check() compares against after the call.
        savedInputTables = inputTables;
        savedOutputTables = outputTables;
        savedInputBuses = inputBuses;
        savedOutputBuses = outputBuses;
    }

    // No buses means a null array rather than a pointer into an empty vector.
    Vst::AudioBusBuffers* inputs() { return inputBuses.empty() ? nullptr : inputBuses.data(); }
    Vst::AudioBusBuffers* outputs() { return outputBuses.empty() ? nullptr : outputBuses.data(); }

    // Fills the blocks the plug-in reads (inputs) with `signal`, the others with a finite marker.
    template <class Signal> void fill(Signal&& signal)
    {
        // Only frames between the guards are written. The signal's first argument is the block
        // index, not a channel number; a block shared by an input and an output counts as input.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (int f = 0; f < numFrames; ++f)
                blocks[i][static_cast<std::size_t>(kGuardFrames + f)] =
                    isInputBlock(i) ? signal(static_cast<int>(i), f) : static_cast<Sample>(0.125);
        // An output aliased onto an input may overwrite it, so only input blocks that no output
        // shares are copied whole, guards included, for check() to compare later.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (isInputBlock(i) && !isOutputBlock(i))
                inputCopies.emplace_back(i, blocks[i]);
    }

    // Whether every sample the plug-in may read is finite and not huge.
    bool inputsTame() const
    {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (int f = 0; f < numFrames; ++f)
            {
                const auto v = static_cast<double>(blocks[i][static_cast<std::size_t>(kGuardFrames + f)]);
                // The negated <= makes a NaN, for which every comparison is false, count as not
                // tame; output blocks hold the finite marker, so they never fail here.
                if (!(std::abs(v) <= kLargestCheckedInput))
                    return false;
            }
        return true;
    }

    // Fails at the first fault in this order: guard zones, finite output, untouched inputs,
    // unchanged tables, unchanged bus records.
    void check(const char* what, bool expectFinite) const
    {
        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            const auto& block = blocks[i];
            // g counts guard samples from the outer edge inward, so a changed value at g 15, just
            // before frame 0, reports one sample written before the start.
            for (int g = 0; g < kGuardFrames; ++g)
            {
                if (!isCanary(block[static_cast<std::size_t>(g)]))
                    fail("%s wrote %d samples before the start of a host buffer", what, kGuardFrames - g);
                if (!isCanary(block[static_cast<std::size_t>(kGuardFrames + numFrames + g)]))
                    fail("%s wrote past the end of a host buffer of %d frames (at frame %d)", what, numFrames,
                         numFrames + g);
            }
            // Finiteness is required only when the inputs were tame, and only in blocks some
            // output channel uses, including input blocks shared in place.
            if (expectFinite && isOutputBlock(i))
                for (int f = 0; f < numFrames; ++f)
                    if (!std::isfinite(
                            static_cast<double>(block[static_cast<std::size_t>(kGuardFrames + f)])))
                        fail("%s gave a non-finite sample (frame %d of %d) for finite input", what, f,
                             numFrames);
        }
        for (const auto& [i, copy] : inputCopies)
            if (std::memcmp(copy.data(), blocks[i].data(), copy.size() * sizeof(Sample)) != 0)
                fail("%s wrote into the host's input buffer", what);
        if (inputTables != savedInputTables || outputTables != savedOutputTables)
            fail("%s changed the host's channel tables", what);
        // Comparing channelBuffers32 covers the 64-bit pointer too, as they share storage; output
        // silenceFlags are left out because the plug-in reports output silence there, while input
        // flags must stay as the host set them.
        const auto sameRecords = [](const std::vector<Vst::AudioBusBuffers>& a,
                                    const std::vector<Vst::AudioBusBuffers>& b, bool outputs)
        {
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i].numChannels != b[i].numChannels || a[i].channelBuffers32 != b[i].channelBuffers32 ||
                    (!outputs && a[i].silenceFlags != b[i].silenceFlags))
                    return false;
            return true;
        };
        if (!sameRecords(inputBuses, savedInputBuses, false) ||
            !sameRecords(outputBuses, savedOutputBuses, true))
            fail("%s changed the host's bus records", what);
    }

private:
    // A plan of zero or fewer channels yields no blocks.
    std::vector<int> makeChannels(const Bus& bus)
    {
        std::vector<int> chans;
        for (int c = 0; c < std::max(0, bus.channels); ++c)
            chans.push_back(newBlock());
        return chans;
    }

    // The returned index is the block's position in blocks, which is what the channel lists store
    // and start() resolves.
    int newBlock()
    {
        blocks.emplace_back(static_cast<std::size_t>(numFrames + 2 * kGuardFrames), canary());
        return static_cast<int>(blocks.size() - 1);
    }

    Sample* start(int block) { return blocks[static_cast<std::size_t>(block)].data() + kGuardFrames; }

    // A block counts as read only through a channel the plug-in can reach: not the nulled channel
    // and not on a bus whose table is null.
    bool isInputBlock(std::size_t i) const
    {
        for (std::size_t b = 0; b < inputChannels.size(); ++b)
            for (std::size_t c = 0; c < inputChannels[b].size(); ++c)
                if (static_cast<std::size_t>(inputChannels[b][c]) == i &&
                    static_cast<int>(c) != inputPlans[b].nullChannel && !inputPlans[b].nullTable)
                    return true;
        return false;
    }

    bool isOutputBlock(std::size_t i) const
    {
        for (const auto& bus : outputChannels)
            for (const auto block : bus)
                if (static_cast<std::size_t>(block) == i)
                    return true;
        return false;
    }

    int numFrames;
    std::vector<Bus> inputPlans, outputPlans;
    // Owns all sample memory; the channel lists hold indices into it and the tables hold pointers
    // from start().
    std::vector<std::vector<Sample>> blocks;
    int firstOutput = -1;
    std::vector<std::vector<int>> inputChannels, outputChannels;
    std::vector<std::vector<Sample*>> inputTables, outputTables, savedInputTables, savedOutputTables;
    std::vector<Vst::AudioBusBuffers> inputBuses, outputBuses, savedInputBuses, savedOutputBuses;
    // Pairs of block index and whole-block copy, made by fill().
    std::vector<std::pair<std::size_t, std::vector<Sample>>> inputCopies;
};

//==========================================================================
int Session::frames(int announced)
{
    // One selector byte picks the case by s % 12, and some cases read more bytes; for example
    // announced 512, s 7 and a following byte of 3 give 512 × 5 = 2560 frames. Every non-negative
    // result is then clamped to kMaxBlockFrames and to the frames left in the budget, so once
    // framesPlayed reaches kFrameBudget every later block has 0 frames.
    const auto s = input.byte();
    const long max = std::max(1, announced);
    long n = 0;
    switch (s % 12)
    {
        case 0:
            n = 0;
            break;
        case 1:
            n = 1;
            break;
        case 2:
            n = input.byte();
            break;
        case 3:
            n = max - 1;
            break;
        case 4:
        case 5:
            n = max;
            break;
        case 6:
            n = max + 1;
            break;
        case 7:
            n = max * (2 + input.below(8)); // up to nine times the announced length
            break;
        case 8:
            n = input.raw<std::uint16_t>();
            break;
        case 9:
            n = max + input.byte();
            break;
        case 10:
            n = 64 * (1 + input.below(64));
            break;
        default:
            n = s >= 240 ? input.raw<int32>() : 512;
            // Only s 251 is at least 240 with s % 12 equal to 11, so a raw int32 is read only
            // then; a negative one skips the clamps and is played as is.
            if (n < 0)
                return static_cast<int>(n); // refused before any buffer is touched
            break;
    }
    n = std::min<long>(n, kMaxBlockFrames);
    n = std::min<long>(n, std::max<long>(0, kFrameBudget - framesPlayed));
    return static_cast<int>(n);
}

int32 Session::offset(int numSamples)
{
    // Below 160 the offset stays inside the block, e.g. numSamples 100 and s 150 give 50; an empty
    // block always gets 0 here. Higher bytes give boundary and out-of-range offsets.
    const auto s = input.byte();
    if (s < 160)
        return numSamples > 0 ? static_cast<int32>(s % numSamples) : 0;
    switch (s % 8)
    {
        case 0:
            return numSamples - 1;
        case 1:
            return numSamples;
        case 2:
            return -1;
        case 3:
            return kIntMin;
        case 4:
            return kIntMax;
        case 5:
            return numSamples + 1;
        case 6:
            return static_cast<int32>(input.raw<std::uint16_t>());
        default:
            return input.raw<int32>();
    }
}

Vst::ParamID Session::parameterId()
{
    // Below 200 a known parameter is picked by index; otherwise, or when none are known, one of
    // the unknown or extreme ids follows.
    const auto s = input.byte();
    const auto& known = process->parameters;
    if (s < 200 && !known.empty())
        return known[s % known.size()];
    switch (s % 5)
    {
        case 0:
            return 0xFFFFFFFFu;
        case 1:
            return 0x7FFFFFFFu;
        case 2:
            return 0;
        case 3:
            return known.empty() ? 1 : known.back() + 1;
        default:
            return input.raw<std::uint32_t>();
    }
}

std::vector<QueuePlan> Session::queues(int numSamples)
{
    std::vector<QueuePlan> list;
    // Up to six queues with up to eight points each; ids are drawn independently, so two queues
    // may carry the same one.
    const int count = input.below(7);
    for (int q = 0; q < count; ++q)
    {
        QueuePlan plan;
        plan.id = parameterId();
        const int points = input.below(9);
        for (int p = 0; p < points; ++p)
        {
            const auto at = offset(numSamples);
            plan.points.push_back({at, input.normalised()});
        }
        // Read even when there are no points, so the bytes after it come from the same place
        // either way; byte 230 with four points marks point 2.
        const auto unreadable = input.byte();
        if (unreadable >= 224 && points > 0)
            plan.unreadablePoint = unreadable % points;
        list.push_back(std::move(plan));
    }
    return list;
}

void Session::processContext(Vst::ProcessContext& context)
{
    // The state bits are arbitrary, so the flags saying which fields are valid may disagree with
    // the values set below.
    context.state = input.raw<std::uint32_t>();
    static constexpr double rates[] = {48000.0, 44100.0, 0.0, -1.0, kNaN, kInf, 1e-300, 1e300};
    context.sampleRate = rates[input.below(8)];
    context.projectTimeSamples = input.raw<std::int64_t>();
    context.systemTime = input.raw<std::int64_t>();
    context.continousTimeSamples = input.raw<std::int64_t>();
    // The same table feeds the position, cycle and tempo fields, mixing plausible values with
    // zero, negative, NaN, infinite and extreme ones.
    static constexpr double musical[] = {0.0, 1.0, 120.0, -4.0, kNaN, kInf, -kInf, 1e300, 1e-300};
    context.projectTimeMusic = musical[input.below(9)];
    context.barPositionMusic = musical[input.below(9)];
    context.cycleStartMusic = musical[input.below(9)];
    context.cycleEndMusic = musical[input.below(9)];
    context.tempo = musical[input.below(9)];
    static constexpr int32 signature[] = {4, 3, 0, -1, kIntMin, kIntMax, 7, 16};
    context.timeSigNumerator = signature[input.below(8)];
    context.timeSigDenominator = signature[input.below(8)];
    context.samplesToNextClock = signature[input.below(8)];
    context.frameRate.framesPerSecond = input.raw<std::uint32_t>();
    context.frameRate.flags = input.raw<std::uint32_t>();
    context.smpteOffsetSubframes = signature[input.below(8)];
}

// Plain data filled by Session::signal(); at() gives one sample for a block and frame.
struct Signal
{
    int kind;
    double amplitude;
    double step;
    std::uint32_t seed;
    int oddFrame;

    double at(int channel, int frame) const
    {
        // The 7 × channel term shifts the sine's phase from one block to the next.
        const double x = frame + 7.0 * channel;
        switch (kind)
        {
            case 0:
                return 0.0;
            case 1:
                return amplitude;
            case 2:
                return amplitude * std::sin(step * x);
            case 3:
            {
                // Deterministic noise from seed, frame and channel; dividing by 2147483648 and
                // subtracting 1 maps h into -1 up to just below 1, so h 0 gives -amplitude.
                std::uint32_t h = seed ^ static_cast<std::uint32_t>(frame) * 2654435761u ^
                                  static_cast<std::uint32_t>(channel) * 40503u;
                h ^= h >> 15;
                h *= 2246822519u;
                h ^= h >> 13;
                return amplitude * (static_cast<double>(h) / 2147483648.0 - 1.0);
            }
            case 4:
                return frame % 256 == 0 ? amplitude : 0.0;
            case 5:
                return frame % 2 == 0 ? amplitude : -amplitude;
            case 6:
                // 1e-40 lies below the normal float range, so only the float path gets subnormals;
                // as double it stays an ordinary small value.
                return 1e-40 * (frame % 3); // subnormal floats
            default:
                // below(10) sends kinds 7, 8 and 9 here, kind 9 giving 3e38, finite but near the
                // float maximum. oddFrame is 0..255, so a block of at most oddFrame frames never
                // gets the odd sample and is pure sine.
                if (frame == oddFrame)
                    return kind == 7 ? kNaN : kind == 8 ? kInf : 3.0e38;
                return amplitude * std::sin(step * x);
        }
    }
};

Signal Session::signal()
{
    static constexpr double amplitudes[] = {1.0, 0.5, 1e-3, 10.0, 1e3, 1e6, 1e-30, 0.99};
    Signal sig{};
    sig.kind = input.below(10);
    sig.amplitude = amplitudes[input.below(8)];
    // A byte from 0 to 255 gives a step from 0.001 to 6.376 radians per frame.
    sig.step = 0.001 + input.byte() / 40.0;
    sig.seed = input.raw<std::uint32_t>();
    sig.oddFrame = input.byte();
    return sig;
}

template <class Sample> void Session::playBlock(Slot& slot, int32 sampleSize)
{
    const int numSamples = frames(slot.announcedMaxFrames);
    const int numInputs = input.below(4);
    const int numOutputs = input.below(4);
    // Asks for bus 0 of that direction whatever bus is being planned, falls back to 2 channels
    // when the call fails, and caps the count at kMaxChannels.
    const auto layoutChannels = [&](Vst::BusDirection dir)
    {
        Vst::SpeakerArrangement arr = 0;
        if (play("getBusArrangement", [&] { return slot.processor->getBusArrangement(dir, 0, arr); }) !=
            kResultOk)
            return 2;
        return std::min(kMaxChannels, Vst::SpeakerArr::getChannelCount(arr));
    };
    const auto busPlan = [&](Vst::BusDirection dir)
    {
        typename BlockBuffers<Sample>::Bus bus;
        static constexpr int counts[] = {0, 1, 2, 3, kMaxChannels, -1};
        const auto c = input.byte();
        // Below 176 the plug-in's own layout is followed; above it a fixed count, including 0 and
        // -1.
        bus.channels = c < 176 ? layoutChannels(dir) : counts[c % 6];
        const auto nulls = input.byte();
        bus.nullTable = nulls >= 240;
        // Bytes 200..239 null channel nulls % 3, e.g. 205 nulls channel 1; on a bus with fewer
        // channels this nulls nothing.
        bus.nullChannel = nulls >= 200 && nulls < 240 ? nulls % 3 : -1;
        bus.silenceFlags = input.byte() >= 200 ? input.raw<std::uint64_t>() : 0;
        return bus;
    };
    std::vector<typename BlockBuffers<Sample>::Bus> ins, outs;
    for (int b = 0; b < numInputs; ++b)
        ins.push_back(busPlan(Vst::kInput));
    for (int b = 0; b < numOutputs; ++b)
        outs.push_back(busPlan(Vst::kOutput));
    // Values 5..7 reach the buffers as 0, no aliasing, while the trace shows the raw value.
    const int aliasing = input.below(8);
    const auto sig = signal();

    const int changesKind = input.below(4);
    // Queue bytes are read only when input changes will be passed.
    const auto plans = changesKind == 0 ? std::vector<QueuePlan>{} : queues(numSamples);
    ParameterChanges inputChanges(static_cast<int>(plans.size()));
    addQueues(inputChanges, plans);
    inputChanges.hidesLastQueue = changesKind == 3;
    const int outputKind = input.below(4);
    // Kind 0 passes no output changes, and kind 1 builds the object with 0 instead of 8 as its
    // first argument.
    ParameterChanges outputChanges(outputKind == 1 ? 0 : 8, 4);
    const bool withContext = input.flag();
    Vst::ProcessContext context{};
    if (withContext)
        processContext(context);
    static constexpr int32 modes[] = {Vst::kRealtime, Vst::kRealtime, Vst::kPrefetch, Vst::kOffline};
    const auto mode = input.byte();
    const auto nullBusArrays = input.byte();

    BlockBuffers<Sample> buffers(numSamples, ins, outs, aliasing > 4 ? 0 : aliasing);
    buffers.fill([&](int block, int f) { return static_cast<Sample>(sig.at(block, f)); });

    Vst::ProcessData data{};
    // Below 240 the table is used, realtime on two of its four entries; from 240 the byte itself
    // is the mode.
    data.processMode = mode < 240 ? modes[mode % 4] : static_cast<int32>(mode);
    data.symbolicSampleSize = sampleSize;
    data.numSamples = numSamples;
    data.numInputs = numInputs;
    data.numOutputs = numOutputs;
    // Bytes 250 and 251 null one array while numInputs and numOutputs keep their counts.
    data.inputs = nullBusArrays == 250 ? nullptr : buffers.inputs();
    data.outputs = nullBusArrays == 251 ? nullptr : buffers.outputs();
    data.inputParameterChanges = changesKind == 0 ? nullptr : &inputChanges;
    data.outputParameterChanges = outputKind == 0 ? nullptr : &outputChanges;
    data.processContext = withContext ? &context : nullptr;
    const auto sent = data;

    trace("process %d frames (announced %d), sample size %d, %d in, %d out, aliasing %d, signal %d x %g, "
          "changes %d, context %d",
          numSamples, slot.announcedMaxFrames, static_cast<int>(sampleSize), numInputs, numOutputs, aliasing,
          sig.kind, sig.amplitude, changesKind, withContext ? 1 : 0);
    // Taken before the call, since an in-place output may overwrite the input samples.
    const bool tame = buffers.inputsTame();
    play("process", [&] { return slot.processor->process(data); });
    // A negative length adds nothing to the frames played.
    framesPlayed += std::max(0, numSamples);

    // Counts, bus arrays, sample size and context pointer must come back as sent; processMode and
    // the parameter change pointers are not compared.
    if (data.numSamples != sent.numSamples || data.numInputs != sent.numInputs ||
        data.numOutputs != sent.numOutputs || data.inputs != sent.inputs || data.outputs != sent.outputs ||
        data.symbolicSampleSize != sent.symbolicSampleSize || data.processContext != sent.processContext)
        fail("process() changed the host's ProcessData");
    buffers.check("process()", tame);
    if (outputKind != 0)
        checkOutput(outputChanges);
}

void Session::processBlock()
{
    // Both bytes are read before the processor check, so an empty slot consumes the same bytes as
    // a filled one.
    auto& slot = slotAt(input.below(kSlots));
    const auto size = input.byte();
    if (!slot.processor)
        return;
    // Mostly what was announced; sometimes the other precision, or nonsense.
    const int32 announced = slot.announcedSampleSize;
    // For example announced kSample32 and byte 210 give kSample64 and double buffers; a byte of
    // 240 or more is neither size and takes the float path.
    const int32 sampleSize = size < 200   ? announced
                             : size < 240 ? (announced == Vst::kSample64 ? Vst::kSample32 : Vst::kSample64)
                                          : static_cast<int32>(size);
    if (sampleSize == Vst::kSample64)
        playBlock<double>(slot, sampleSize);
    else
        playBlock<float>(slot, sampleSize);
}
} // namespace tarvell::fuzzcalls
