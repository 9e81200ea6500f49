#pragma once

// The call-sequence fuzzer's host: the dlopen host's objects (host/vst3_host.h) in their odd but
// legal forms, which the fuzzer picks per call (streams that read a few bytes at a time, lie about
// their size, refuse to seek or stop writing; queues whose points cannot be read; output queues
// that are full; an application context with or without messages), and the two objects only this
// host has: a component handler and connection proxies. Every call the plug-in makes into them is
// checked where the format says what it may pass; a forbidden one stops the process.

#include "host/vst3_host.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cstdint>
#include <vector>

namespace tarvell::fuzzhost
{
using vst3host::AttributeList;
using vst3host::ComPtr;
using vst3host::HostContext;
using vst3host::HostObject;
using vst3host::Lifetime;
using vst3host::MemoryStream;
using vst3host::Message;
using vst3host::ParameterChanges;
using vst3host::StreamBehaviour;

// Stops the process with a message: a host check failed.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes every host object stop the process at a call the format forbids, instead of refusing it.
void failOnMisuse();

// Fails unless `result` is one of the format's result codes; returns it.
Steinberg::tresult checkResult(const char* call, Steinberg::tresult result);

// The parameter IDs the controller lists; the plug-in may name no other to the host.
void setKnownParameters(std::vector<Steinberg::Vst::ParamID> ids);
bool isKnownParameter(Steinberg::Vst::ParamID id);

//==============================================================================
// One input parameter queue as the fuzzer's input describes it.
struct Point
{
    Steinberg::int32 offset = 0;
    Steinberg::Vst::ParamValue value = 0.0;
};

struct QueuePlan
{
    Steinberg::Vst::ParamID id = 0;
    std::vector<Point> points;
    Steinberg::int32 unreadablePoint = -1; // getPoint refuses this index
};

// Input changes holding exactly these queues (a parameter may have two) and no room for more.
void addQueues(ParameterChanges& changes, const std::vector<QueuePlan>& plans);

// Checks what the plug-in handed back: known parameters, values inside 0..1, frames not negative.
void checkOutput(ParameterChanges& changes);

//==============================================================================
// The host's component handler. The plug-in calls it from whichever thread it likes, the
// framework's message thread among them.
class ComponentHandler final : public HostObject<Lifetime::counted, Steinberg::Vst::IComponentHandler,
                                                 Steinberg::Vst::IComponentHandler2>
{
public:
    static ComPtr<ComponentHandler> create();

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

private:
    ComponentHandler() = default;
};

//==============================================================================
// Stands between two connection points, as most hosts put one: what one side sends reaches the
// other through it. detach() drops the far side when the host undoes the connection.
class ConnectionProxy final : public HostObject<Lifetime::counted, Steinberg::Vst::IConnectionPoint>
{
public:
    static ComPtr<ConnectionProxy> create(ComPtr<Steinberg::Vst::IConnectionPoint> destination);
    void detach() { far.reset(); }

    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

private:
    explicit ConnectionProxy(ComPtr<Steinberg::Vst::IConnectionPoint> destination)
        : far(std::move(destination))
    {
    }

    ComPtr<Steinberg::Vst::IConnectionPoint> far;
    int depth = 0; // messages answered with messages stop somewhere
};
} // namespace tarvell::fuzzhost
