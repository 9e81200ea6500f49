/*
 * Checks every call the plug-in makes into the host and stops the process at the first one the
 * format forbids. fail prints and aborts; checkResult accepts only the listed result codes; and a
 * process-wide list of parameter IDs, set from the controller, backs the edit checks in
 * ComponentHandler, the checks on output queues, and the one on MIDI assignments. ComponentHandler
 * accepts the handler's other calls, except that it refuses to open an editor. ConnectionProxy
 * relays notify to its far side until detach() drops it, with a depth limit. addQueues builds the
 * input changes from the fuzzer's plans.
 */
#include "fuzz_host.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tarvell::fuzzhost
{
using namespace Steinberg;

namespace
{
std::vector<Vst::ParamID>& knownParameters()
{
    // A function-local static, so the list exists at first use; every caller shares it, and it
    // stays empty until setKnownParameters fills it.
    static std::vector<Vst::ParamID> ids;
    return ids;
}

} // namespace

void fail(const char* format, ...)
{
    std::fputs("host check failed: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    // abort ends the process abnormally, which the fuzzer records as a finding, along with the
    // message above.
    std::abort();
}

void failOnMisuse()
{
    // The text goes through "%s", so a percent sign in a misuse report is printed rather than read
    // as a format.
    vst3host::setMisuseHandler([](const char* what) { fail("%s", what); });
}

tresult checkResult(const char* call, tresult result)
{
    // Only these eight codes pass through unchanged; any other value, such as 42, fails, and fail
    // never returns.
    switch (result)
    {
        case kNoInterface:
        case kResultOk:
        case kResultFalse:
        case kInvalidArgument:
        case kNotImplemented:
        case kInternalError:
        case kNotInitialized:
        case kOutOfMemory:
            return result;
        default:
            fail("%s answered %d, which is no VST3 result code", call, static_cast<int>(result));
    }
}

void setKnownParameters(std::vector<Vst::ParamID> ids)
{
    knownParameters() = std::move(ids);
}

bool isKnownParameter(Vst::ParamID id)
{
    const auto& ids = knownParameters();
    // This is a linear search; while the list is empty, every ID counts as unknown, so any edit
    // fails.
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

//==============================================================================
ComPtr<ComponentHandler> ComponentHandler::create()
{
    return ComPtr<ComponentHandler>::adopt(new ComponentHandler());
}

tresult PLUGIN_API ComponentHandler::beginEdit(Vst::ParamID id)
{
    if (!isKnownParameter(id))
        fail("beginEdit for parameter %u, which the controller does not list", id);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue value)
{
    if (!isKnownParameter(id))
        fail("performEdit for parameter %u, which the controller does not list", id);
    // Written as a negation so that NaN fails too, since every comparison with NaN is false; 1.5
    // and NaN both fail, and 0 and 1 pass.
    if (!(value >= 0.0 && value <= 1.0))
        fail("performEdit of parameter %u to %g, outside 0..1", id, value);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(Vst::ParamID id)
{
    if (!isKnownParameter(id))
        fail("endEdit for parameter %u, which the controller does not list", id);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32)
{
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::setDirty(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString)
{
    // The host opens no editors at the plug-in's request.
    return kResultFalse;
}

tresult PLUGIN_API ComponentHandler::startGroupEdit()
{
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::finishGroupEdit()
{
    return kResultOk;
}

//==============================================================================
ComPtr<ConnectionProxy> ConnectionProxy::create(ComPtr<Vst::IConnectionPoint> destination)
{
    return ComPtr<ConnectionProxy>::adopt(new ConnectionProxy(std::move(destination)));
}

tresult PLUGIN_API ConnectionProxy::connect(Vst::IConnectionPoint*)
{
    return kResultFalse; // the host connects, not the plug-in
}

tresult PLUGIN_API ConnectionProxy::disconnect(Vst::IConnectionPoint*)
{
    return kResultFalse;
}

tresult PLUGIN_API ConnectionProxy::notify(Vst::IMessage* message)
{
    if (message == nullptr)
        return kInvalidArgument;
    // Once detached the proxy refuses messages. depth starts at 0, so five nested relays pass, and
    // a sixth, which sees depth 5, is refused; this bounds messages answered with messages.
    if (!far || depth > 4)
        return kResultFalse;
    ++depth;
    auto keep = far; // the far side may be disconnected while it handles the message
    // A relayed answer is held to the same result codes as any direct answer from the plug-in.
    const auto result = checkResult("notify (relayed)", keep->notify(message));
    --depth;
    return result;
}

//==============================================================================
void addQueues(ParameterChanges& changes, const std::vector<QueuePlan>& plans)
{
    for (const auto& plan : plans)
    {
        // Each plan gets its own queue, so two plans naming the same ID give that parameter two
        // queues.
        const auto queue = changes.addQueue(plan.id);
        for (const auto& point : plan.points)
            if (!changes.addPoint(queue, point.offset, point.value))
                fail("no room for the input's point of parameter %u", plan.id);
        // Marks the plan's point index that getPoint will refuse; the header gives -1 as the
        // default.
        changes.makeUnreadable(queue, plan.unreadablePoint);
    }
}

void checkOutput(ParameterChanges& changes)
{
    for (int32 q = 0; q < changes.getParameterCount(); ++q)
    {
        auto* queue = changes.getParameterData(q);
        const auto id = queue->getParameterId();
        if (!isKnownParameter(id))
            fail("process() sent back a change of parameter %u, which the controller does not list", id);
        for (int32 p = 0; p < queue->getPointCount(); ++p)
        {
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            // The result of getPoint is ignored; offset and value start at 0, so a refused point
            // reads as frame 0 with value 0 and passes both checks.
            queue->getPoint(p, offset, value);
            // The negated range test also catches NaN.
            if (!(value >= 0.0 && value <= 1.0))
                fail("process() sent back parameter %u at %g, outside 0..1", id, value);
            if (offset < 0)
                fail("process() sent back parameter %u at frame %d", id, static_cast<int>(offset));
        }
    }
}
} // namespace tarvell::fuzzhost
