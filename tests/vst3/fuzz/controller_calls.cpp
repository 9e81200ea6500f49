// The controller: parameters, units, the processor's own queries and the component handler.

#include "session.h"

namespace tarvell::fuzzcalls
{
// Drives a slot's edit controller, unit info, the processor's fixed queries and the component
// handler from fuzz input, and checks what the plug-in writes back. As with the bus calls, every
// value is drawn before the slot's interface is looked at, so the input is read the same way
// whether or not a call happens. Where the plug-in writes into host memory, the record is followed
// by a tail filled with a known byte, and any changed byte in that tail reports a write past the
// end. Returned strings must be terminated, and value ranges are judged only for ids that
// isKnownParameter accepts.
void Session::parameterCall()
{
    auto& slot = slotAt(input.below(kSlots));
    const int what = input.below(9);
    const auto id = parameterId();
    const auto value = input.normalised();
    // The index is drawn with the parameter count of `process` as its bound.
    const auto index = input.index(static_cast<int32>(process->parameters.size()));
    const auto text = input.text();
    if (!slot.controller)
        return;
    auto& c = *slot.controller;
    trace("parameter call %d id %u value %g index %d", what, id, value, static_cast<int>(index));
    switch (what)
    {
        case 0:
        {
            const auto count = play("getParameterCount", [&] { return c.getParameterCount(); });
            if (count < 0)
                fail("getParameterCount answered %d", static_cast<int>(count));
            break;
        }
        case 1:
        {
            // The 64 bytes after the ParameterInfo are filled with 0xA5 together with it, so a
            // write past the record shows as a changed byte.
            struct
            {
                Vst::ParameterInfo info;
                std::array<std::uint8_t, 64> after;
            } guarded;
            std::memset(static_cast<void*>(&guarded), 0xA5, sizeof guarded);
            if (play("getParameterInfo", [&] { return c.getParameterInfo(index, guarded.info); }) ==
                kResultOk)
            {
                const auto& info = guarded.info;
                checkTerminated(info.title, "a parameter's title");
                checkTerminated(info.shortTitle, "a parameter's short title");
                checkTerminated(info.units, "a parameter's units");
                // This negated range test also fails a NaN default, since NaN fails both
                // comparisons.
                if (!(info.defaultNormalizedValue >= 0.0 && info.defaultNormalizedValue <= 1.0) ||
                    info.stepCount < 0)
                    fail("getParameterInfo described parameter %u with default %g and %d steps", info.id,
                         info.defaultNormalizedValue, static_cast<int>(info.stepCount));
            }
            // The tail is checked whatever the call returned, since a failing call may still have
            // written.
            for (const auto b : guarded.after)
                if (b != 0xA5)
                    fail("getParameterInfo wrote past the host's record");
            break;
        }
        case 2:
        {
            struct
            {
                Vst::String128 text;
                std::array<Vst::TChar, 32> after;
            } guarded;
            // The text is filled with non-zero units as well as the tail, so an answer with no
            // terminator is caught by checkTerminated instead of passing because of earlier zeros.
            std::fill(std::begin(guarded.text), std::end(guarded.text), Vst::TChar{0x5A5A});
            guarded.after.fill(0x5A5A);
            if (play("getParamStringByValue",
                     [&] { return c.getParamStringByValue(id, value, guarded.text); }) == kResultOk)
                checkTerminated(guarded.text, "getParamStringByValue's text");
            for (const auto u : guarded.after)
                if (u != 0x5A5A)
                    fail("getParamStringByValue wrote past the host's String128");
            break;
        }
        case 3:
        {
            // The plug-in gets the data of a copy, so the drawn text itself is left as it was.
            auto terminated = text;
            Vst::ParamValue out = 0.0;
            // Out is judged only when the call succeeds and the id is known; a NaN result fails
            // too.
            if (play("getParamValueByString",
                     [&] {
                         return c.getParamValueByString(id, reinterpret_cast<Vst::TChar*>(terminated.data()),
                                                        out);
                     }) == kResultOk &&
                isKnownParameter(id) && !(out >= 0.0 && out <= 1.0))
                fail("getParamValueByString read parameter %u's text as %g, outside 0..1", id, out);
            break;
        }
        case 4:
            play("normalizedParamToPlain", [&] { return c.normalizedParamToPlain(id, value); });
            break;
        case 5:
            play("plainParamToNormalized", [&] { return c.plainParamToNormalized(id, value); });
            break;
        // Cases 6 and 7 both set a value, which gives setting twice the weight of the other calls.
        // They then fall through, so each set is followed by reading the same id back.
        case 6:
        case 7:
            play("setParamNormalized", [&] { return c.setParamNormalized(id, value); });
            [[fallthrough]];
        // Besides the fall-through, this handles case 8, a plain read.
        default:
        {
            const auto now = play("getParamNormalized", [&] { return c.getParamNormalized(id); });
            if (isKnownParameter(id) && !(now >= 0.0 && now <= 1.0))
                fail("parameter %u reads %g, outside 0..1", id, now);
            break;
        }
    }
}

void Session::unitCall()
{
    auto& slot = slotAt(input.below(kSlots));
    const int what = input.below(10);
    const auto index = input.index(2);
    // Each id draws its own byte: below 200 it is 0, otherwise a raw int32 is read.
    const auto listId = input.byte() < 200 ? Vst::ProgramListID{0} : input.raw<int32>();
    const auto unitId = input.byte() < 200 ? Vst::UnitID{0} : input.raw<int32>();
    const auto type = mediaType();
    const auto dir = direction();
    if (!slot.units)
        return;
    auto& u = *slot.units;
    trace("unit call %d index %d list %d", what, static_cast<int>(index), static_cast<int>(listId));
    switch (what)
    {
        case 0:
            play("getUnitCount", [&] { return u.getUnitCount(); });
            break;
        case 1:
        {
            Vst::UnitInfo info{};
            if (play("getUnitInfo", [&] { return u.getUnitInfo(index, info); }) == kResultOk)
                checkTerminated(info.name, "a unit's name");
            break;
        }
        case 2:
            play("getProgramListCount", [&] { return u.getProgramListCount(); });
            break;
        case 3:
        {
            Vst::ProgramListInfo info{};
            if (play("getProgramListInfo", [&] { return u.getProgramListInfo(index, info); }) == kResultOk)
                checkTerminated(info.name, "a program list's name");
            break;
        }
        case 4:
        {
            Vst::String128 name{};
            if (play("getProgramName", [&] { return u.getProgramName(listId, index, name); }) == kResultOk)
                checkTerminated(name, "a program's name");
            break;
        }
        case 5:
        {
            Vst::String128 value{};
            // Only the "name" attribute is asked for, and the answer is not checked.
            play("getProgramInfo", [&] { return u.getProgramInfo(listId, index, "name", value); });
            break;
        }
        case 6:
            play("hasProgramPitchNames", [&] { return u.hasProgramPitchNames(listId, index); });
            break;
        case 7:
            play("selectUnit", [&] { return u.selectUnit(unitId); });
            break;
        case 8:
        {
            Vst::UnitID out = 0;
            play("getUnitByBus", [&] { return u.getUnitByBus(type, dir, index, 0, out); });
            break;
        }
        // This is case 9: a stream of as many input bytes as one drawn byte says, with a drawn
        // stream behaviour.
        default:
        {
            auto stream = MemoryStream::create(input.bytes(input.byte()), streamBehaviour());
            play("setUnitProgramData", [&] { return u.setUnitProgramData(listId, index, stream.get()); });
            break;
        }
    }
}

void Session::processorQuery()
{
    auto& slot = slotAt(input.below(kSlots));
    const int what = input.below(7);
    // The value is mostly the 32- or 64-bit sample size and otherwise a raw int32. The same value
    // serves as sample size, io mode and routing media type.
    const int32 value = input.byte() < 200
                            ? (input.below(2) == 0 ? int32{Vst::kSample32} : int32{Vst::kSample64})
                            : input.raw<int32>();
    trace("processor query %d value %d", what, static_cast<int>(value));
    if (what == 0 && slot.processor)
        play("canProcessSampleSize", [&] { return slot.processor->canProcessSampleSize(value); });
    else if (what == 1 && slot.processor)
    {
        // Any non-zero latency counts as a failure, and below any tail other than kNoTail does.
        if (play("getLatencySamples", [&] { return slot.processor->getLatencySamples(); }) != 0)
            fail("getLatencySamples answered a latency; the plug-in has none");
    }
    else if (what == 2 && slot.processor)
    {
        if (play("getTailSamples", [&] { return slot.processor->getTailSamples(); }) != Vst::kNoTail)
            fail("getTailSamples answered a tail; the plug-in has none");
    }
    else if (what == 3 && slot.component)
        play("setIoMode", [&] { return slot.component->setIoMode(value); });
    else if (what == 4 && slot.component)
    {
        Vst::RoutingInfo in{}, out{};
        in.mediaType = value;
        play("getRoutingInfo", [&] { return slot.component->getRoutingInfo(in, out); });
    }
    else if (what == 5 && slot.component)
    {
        // The TUID is followed by 16 bytes of 0xA5, checked after the call as with the parameter
        // record.
        struct
        {
            TUID id;
            std::array<std::uint8_t, 16> after;
        } guarded;
        std::memset(static_cast<void*>(&guarded), 0xA5, sizeof guarded);
        play("getControllerClassId", [&] { return slot.component->getControllerClassId(guarded.id); });
        for (const auto b : guarded.after)
            if (b != 0xA5)
                fail("getControllerClassId wrote past the host's TUID");
    }
    else if (what == 6 && slot.contextRequirements)
        play("getProcessContextRequirements",
             [&] { return slot.contextRequirements->getProcessContextRequirements(); });
}

void Session::setComponentHandler()
{
    auto& slot = slotAt(input.below(kSlots));
    // A byte from 200 up passes null in place of the session's handler.
    const bool none = input.byte() >= 200;
    if (!slot.controller)
        return;
    trace("setComponentHandler %s", none ? "null" : "the host's");
    play("setComponentHandler",
         [&] { return slot.controller->setComponentHandler(none ? nullptr : handler.get()); });
}
} // namespace tarvell::fuzzcalls
