// The objects' life: created by the factory, released, initialised with one host context or
// another, terminated, connected and disconnected directly or through the host's proxies.

#include "session.h"

namespace tarvell::fuzzcalls
{
void Session::create()
{
    const int s = input.below(kSlots);
    const auto classCount = static_cast<int>(process->classes.size());
    // classCount + 2 choices: one of the listed classes, 16 raw input bytes (classCount), or a
    // listed class with one byte changed (classCount + 1).
    const int classChoice = input.below(classCount + 2);
    tarvell::vst3host::ClassId cid{};
    if (classChoice < classCount)
        cid = process->classes[static_cast<std::size_t>(classChoice)];
    else if (classChoice == classCount)
        for (auto& b : cid)
            b = input.byte();
    else
    {
        // std::max keeps the bound of below at 1 or more even if no classes were listed.
        cid = process->classes[static_cast<std::size_t>(input.below(std::max(1, classCount)))];
        // OR-ing with 1 makes the mask non-zero, so the chosen byte always changes; an input byte
        // of 0x00 still flips the lowest bit.
        cid[static_cast<std::size_t>(input.below(16))] ^= static_cast<std::uint8_t>(input.byte() | 1);
    }

    // One choice past the listed interfaces means 16 raw input bytes are used as the interface ID.
    const int iidChoice = input.below(static_cast<int>(kInterfaces.size()) + 1);
    TUID iid{};
    if (iidChoice < static_cast<int>(kInterfaces.size()))
    {
        const TUID& known = *kInterfaces[static_cast<std::size_t>(iidChoice)].id;
        std::memcpy(iid, known, sizeof(TUID));
    }
    else
        for (auto& b : iid)
            b = static_cast<char>(input.byte());

    trace("createInstance slot %d class %d interface %d", s, classChoice, iidChoice);
    // The slot's old object, with its connections undone, goes before the call, so the slot ends
    // empty if createInstance refuses.
    release(s);
    void* out = &out; // a refused call must clear it
    const auto result =
        play("createInstance",
             [&]
             {
                 return process->module->factory()->createInstance(reinterpret_cast<FIDString>(cid.data()),
                                                                   reinterpret_cast<FIDString>(iid), &out);
             });
    if (result != kResultOk)
    {
        if (out != nullptr)
            fail("createInstance answered %d and left the out pointer set", static_cast<int>(result));
        return;
    }
    if (out == nullptr)
        fail("createInstance answered kResultOk with a null object");
    slotAt(s).take(static_cast<FUnknown*>(out));
}

void Session::release(int s)
{
    auto& slot = slotAt(s);
    if (!slot)
        return;
    trace("release slot %d", s);
    // The host undoes every connection of the object first (see the top of this file).
    for (auto it = links.begin(); it != links.end();)
        if (it->from == s || it->toSlot == s)
        {
            undo(*it);
            it = links.erase(it);
        }
        else
            ++it;
    // The object is dropped only after every connection naming it is undone, so neither side is
    // left holding the other.
    slot.drop();
}

void Session::undo(Link& link)
{
    auto& from = slotAt(link.from);
    // Disconnect is called only while the from slot still has a connection point. The proxy is
    // then detached, so messages it receives later are refused rather than relayed.
    if (from.connection)
        play("disconnect", [&] { return from.connection->disconnect(link.to.get()); });
    if (link.proxy)
        link.proxy->detach();
}

void Session::initialize()
{
    auto& slot = slotAt(input.below(kSlots));
    // The context byte is read before the empty-slot check, keeping input consumption the same
    // either way.
    const int context = input.below(4);
    if (!slot.base)
        return;
    trace("initialize with context %d", context);
    // 0 and 1: an application with and without messages; 2: none; 3: something else.
    ComPtr<HostContext> application;
    if (context < 2)
        application = HostContext::create("Fuzzing host", context == 0);
    FUnknown* host = nullptr;
    if (application)
        host = static_cast<Vst::IHostApplication*>(application.get());
    else if (context == 3)
        host = static_cast<Vst::IComponentHandler*>(handler.get());
    // Nothing tracks state, so repeated initialisation and initialisation after terminate are sent
    // as they come.
    play("initialize", [&] { return slot.base->initialize(host); });
}

void Session::terminate()
{
    auto& slot = slotAt(input.below(kSlots));
    if (!slot.base)
        return;
    trace("terminate");
    play("terminate", [&] { return slot.base->terminate(); });
}

void Session::connect()
{
    const int a = input.below(kSlots), b = input.below(kSlots);
    const int mode = input.below(3);
    auto& from = slotAt(a);
    auto& to = slotAt(b);
    if (!from.connection)
        return;
    trace("connect slot %d to slot %d, mode %d", a, b, mode);
    // Mode 2, or a target slot without a connection point, sends connect(nullptr); nothing is
    // recorded, since there is nothing to undo.
    if (mode == 2 || !to.connection)
    {
        play("connect (null)", [&] { return from.connection->connect(nullptr); });
        return;
    }
    Link link{a, b, {}, {}};
    if (mode == 1)
    {
        // In mode 1 the plug-in is given the proxy, not the target, so what it sends passes
        // through ConnectionProxy::notify to the target's connection point.
        link.proxy = ConnectionProxy::create(to.connection);
        link.to = ComPtr<Vst::IConnectionPoint>::share(link.proxy.get());
    }
    else
        link.to = to.connection;
    // Recorded before the call: what the plug-in keeps of it is undone even if it refuses.
    links.push_back(link);
    play("connect", [&] { return from.connection->connect(link.to.get()); });
}

void Session::disconnect()
{
    const int a = input.below(kSlots);
    // A choice below 128 with at least one link of this slot undoes one of them; choice 5 with two
    // links picks the second (5 % 2 = 1). Otherwise slot choice % kSlots is named.
    const int choice = input.byte();
    auto& from = slotAt(a);
    if (!from.connection)
        return;
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < links.size(); ++i)
        if (links[i].from == a)
            mine.push_back(i);
    if (choice < 128 && !mine.empty())
    {
        trace("disconnect slot %d, its connection %d", a, choice % static_cast<int>(mine.size()));
        const auto i = mine[static_cast<std::size_t>(choice) % mine.size()];
        // The indices in mine are still valid here, because nothing has been erased since they
        // were collected.
        undo(links[i]);
        links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    // From something it is not connected to (or nothing): the connection stays recorded.
    auto& other = slotAt(choice % kSlots);
    trace("disconnect slot %d from slot %d's connection point (or null)", a, choice % kSlots);
    // The other slot may be empty, in which case the call gets null.
    play("disconnect", [&] { return from.connection->disconnect(other.connection.get()); });
}
} // namespace tarvell::fuzzcalls
