#pragma once

// What every object our hosts hand a plug-in shares: reference counting and the answers to
// queryInterface. Each object names the interfaces it offers; the first also answers FUnknown.

#include <pluginterfaces/base/funknown.h>

#include <atomic>
#include <cstring>

namespace tarvell::vst3host
{
inline bool sameId(const Steinberg::TUID a, const Steinberg::TUID b)
{
    return std::memcmp(a, b, sizeof(Steinberg::TUID)) == 0;
}

// A call the format forbids the plug-in to make (a null out pointer, a negative byte count).
// By default the host object refuses it with `answer`; a host that wants to stop the process at
// the first one (the call-sequence fuzzer) sets a handler, which must not return.
using MisuseHandler = void (*)(const char* what);
void setMisuseHandler(MisuseHandler handler);
Steinberg::tresult misuse(Steinberg::tresult answer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

enum class Lifetime
{
    counted,    // deleted by its last release(), as objects the plug-in may keep
    ownedByHost // release() does nothing: the host owns it (parameter changes, a test's handler)
};

// The objects are deleted only through their own release(), never through an interface pointer,
// so the interfaces' non-virtual destructors are as the SDK intends.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <Lifetime lifetime, class First, class... More> class HostObject : public First, public More...
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return misuse(Steinberg::kInvalidArgument, "queryInterface got a null out pointer");
        *obj = nullptr;
        if (interfaceId == nullptr)
            return misuse(Steinberg::kInvalidArgument, "queryInterface got a null interface ID");
        if (sameId(interfaceId, Steinberg::FUnknown::iid) || sameId(interfaceId, First::iid))
            *obj = static_cast<First*>(this);
        else
            ((*obj == nullptr && sameId(interfaceId, More::iid) && offers(interfaceId)
                  ? * obj = static_cast<More*>(this)
                  : nullptr),
             ...);
        if (*obj == nullptr)
            return otherInterface(interfaceId, obj);
        addRef();
        return Steinberg::kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override
    {
        if constexpr (lifetime == Lifetime::ownedByHost)
            return 1;
        else
            return ++refCount;
    }

    Steinberg::uint32 PLUGIN_API release() override
    {
        if constexpr (lifetime == Lifetime::ownedByHost)
            return 1;
        else
        {
            const auto left = --refCount;
            if (left == 0)
                delete this;
            return left;
        }
    }

protected:
    HostObject() = default;
    virtual ~HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    // Whether an optional interface among `More` is offered now (a stream's ISizeableStream).
    virtual bool offers(const Steinberg::TUID) const { return true; }
    // An interface handed out by another object (a frame's run loop); `obj` is null on entry.
    virtual Steinberg::tresult otherInterface(const Steinberg::TUID, void**)
    {
        return Steinberg::kNoInterface;
    }

private:
    std::atomic<Steinberg::uint32> refCount{1};
};

#pragma GCC diagnostic pop
} // namespace tarvell::vst3host
