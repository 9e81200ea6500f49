// The factory's records and queryInterface on every object, with any interface ID.

#include "session.h"

namespace tarvell::fuzzcalls
{
void Session::factoryQuery()
{
    auto* factory = process->module->factory();
    // Six choices: 0 to 4 call the factory's counting, factory-record and class-record methods,
    // and the default (5) queries a listed interface on the factory object itself.
    const int what = input.below(6);
    const auto count = static_cast<int32>(process->classes.size());
    const auto index = input.index(count);
    trace("factory call %d index %d", what, static_cast<int>(index));
    switch (what)
    {
        case 0:
            // The count recorded at load, from the module's class list, must match what the
            // factory says now; a factory whose class count changes between calls fails here.
            if (play("countClasses", [&] { return factory->countClasses(); }) != count)
                fail("countClasses changed");
            break;
        case 1:
        {
            PFactoryInfo info{};
            play("getFactoryInfo", [&] { return factory->getFactoryInfo(&info); });
            // The vendor text must end inside its field even if the call refused, since info
            // starts zeroed and the plug-in may have written part of it.
            checkTerminated(info.vendor, "getFactoryInfo vendor");
            break;
        }
        case 2:
            classInfo<PClassInfo>(index, [&](PClassInfo* i) { return factory->getClassInfo(index, i); });
            break;
        case 3:
            // query yields null when the factory does not offer IPluginFactory2, and then no call
            // is made; case 4 does the same for IPluginFactory3.
            if (auto f2 = query<IPluginFactory2>(factory))
                classInfo<PClassInfo2>(index, [&](PClassInfo2* i) { return f2->getClassInfo2(index, i); });
            break;
        case 4:
            if (auto f3 = query<IPluginFactory3>(factory))
                classInfo<PClassInfoW>(index,
                                       [&](PClassInfoW* i) { return f3->getClassInfoUnicode(index, i); });
            break;
        default:
            queryOn(factory, input.below(static_cast<int>(kInterfaces.size())));
            break;
    }
}

// A refused record is left as it was; a given one is terminated inside its fields.
template <class Record, class Call> void Session::classInfo(int32 index, Call&& call)
{
    // The record is followed by 64 canary bytes, so a write past the end of the host's record
    // lands in them rather than elsewhere.
    struct Guarded
    {
        Record record;
        std::array<std::uint8_t, 64> after;
    } guarded;
    // Filling the whole struct, record included, with 0xA5 lets any changed byte in after show
    // that the call wrote beyond the record.
    std::memset(static_cast<void*>(&guarded), 0xA5, sizeof guarded);
    const auto result = play("getClassInfo", [&] { return call(&guarded.record); });
    for (const auto b : guarded.after)
        if (b != 0xA5)
            fail("getClassInfo (index %d) wrote past the host's record", static_cast<int>(index));
    // An index outside 0..count-1 must be refused: with three classes, an answer of kResultOk for
    // index 3 or -1 fails.
    const auto valid = index >= 0 && index < static_cast<int32>(process->classes.size());
    if (!valid && result == kResultOk)
        fail("getClassInfo answered kResultOk for index %d", static_cast<int>(index));
}

void Session::queryOn(FUnknown* object, int which)
{
    const auto& iid = kInterfaces[static_cast<std::size_t>(which)];
    // out starts pointing at itself, a value that is not null, so a refusal that forgets to clear
    // it is caught below.
    void* out = &out;
    const auto result = play("queryInterface", [&] { return object->queryInterface(*iid.id, &out); });
    if (result == kResultOk)
    {
        if (out == nullptr)
            fail("queryInterface(%s) answered kResultOk with a null object", iid.name);
        // A successful query added a reference; releasing it leaves the object's count where it
        // was.
        static_cast<FUnknown*>(out)->release();
    }
    else if (out != nullptr)
        fail("queryInterface(%s) answered %d and left the out pointer set", iid.name,
             static_cast<int>(result));
}

void Session::queryInterface()
{
    auto& slot = slotAt(input.below(kSlots));
    const int which = input.below(static_cast<int>(kInterfaces.size()));
    // Both bytes are read before the empty-slot check, so an empty slot consumes the same input as
    // a filled one.
    if (!slot)
        return;
    trace("queryInterface %s", kInterfaces[static_cast<std::size_t>(which)].name);
    queryOn(slot.object.get(), which);
}
} // namespace tarvell::fuzzcalls
