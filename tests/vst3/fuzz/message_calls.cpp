// Messages, the channel context, views, the controller's extra interfaces and the
// compatibility record.

#include "session.h"

namespace tarvell::fuzzcalls
{
void Session::notify()
{
    // The whole message is built from the input before the slot check, so an empty slot consumes
    // the same bytes.
    auto& slot = slotAt(input.below(kSlots));
    // Kind 1 sends no attribute list, kind 2 no message ID, kind 3 a null message; kinds 0 and 4
    // to 7 send the message as built.
    const int kind = input.below(8);
    auto message = Message::create();
    static const char* const ids[] = {"", "JuceVST3EditController", "Tarvell", "TextMessage"};
    message->setMessageID(ids[input.below(4)]);
    message->withoutAttributes = kind == 1;
    message->withoutId = kind == 2;
    const int attributes = input.below(4);
    static const char* const keys[] = {"JuceVST3EditController", "value", "", "Text"};
    for (int a = 0; a < attributes; ++a)
    {
        const int k = input.below(4);
        const int type = input.below(4);
        auto& list = message->attributes();
        // The framework's private key never carries a made-up integer (see the top of this file).
        if (type == 0 && k != 0)
            list.setInt(keys[k], input.raw<std::int64_t>());
        else if (type == 1)
            list.setFloat(keys[k], input.normalised());
        else if (type == 2)
        {
            const auto t = input.text();
            list.setString(keys[k], reinterpret_cast<const Vst::TChar*>(t.c_str()));
        }
        else
        {
            // The next byte gives the length, 0 to 255, of the binary value.
            const auto b = input.bytes(input.byte());
            list.setBinary(keys[k], b.data(), static_cast<uint32>(b.size()));
        }
    }
    if (!slot.connection)
        return;
    trace("notify kind %d with %d attributes", kind, attributes);
    play("notify", [&] { return slot.connection->notify(kind == 3 ? nullptr : message.get()); });
}

void Session::channelContext()
{
    auto& slot = slotAt(input.below(kSlots));
    // Bytes 224 to 255, 32 of the 256 values, send a null list instead of the one built below.
    const bool none = input.byte() >= 224;
    auto list = AttributeList::create();
    const int entries = input.below(6);
    for (int e = 0; e < entries; ++e)
    {
        using namespace Vst::ChannelContext;
        // Five choices; case 3 stores a float under the colour key, which case 1 stores as an
        // integer, and the default covers choice 4.
        switch (input.below(5))
        {
            case 0:
            {
                const auto t = input.text();
                list->setString(kChannelNameKey, reinterpret_cast<const Vst::TChar*>(t.c_str()));
                break;
            }
            case 1:
                list->setInt(kChannelColorKey, input.raw<std::int64_t>());
                break;
            case 2:
                list->setInt(kChannelNameLengthKey, input.raw<std::int64_t>());
                break;
            case 3:
                list->setFloat(kChannelColorKey, input.normalised());
                break;
            default:
                list->setInt(kChannelIndexKey, input.raw<std::int64_t>());
                break;
        }
    }
    if (!slot.infoListener)
        return;
    trace("setChannelContextInfos with %d entries%s", entries, none ? ", null list" : "");
    play("setChannelContextInfos",
         [&] { return slot.infoListener->setChannelContextInfos(none ? nullptr : list.get()); });
}

void Session::createView()
{
    auto& slot = slotAt(input.below(kSlots));
    // The names are close to "editor" but never equal to it, which keeps the editor itself out;
    // null and the empty name are sent too.
    static const char* const names[] = {nullptr, "", "Editor", "editor ", "editorX", "edit", "parameters"};
    const char* name = names[input.below(7)];
    if (!slot.controller)
        return;
    trace("createView %s", name != nullptr ? name : "(null)");
    auto* view = play("createView", [&] { return slot.controller->createView(name); });
    // None of these names may produce a view, so any view that is not null fails.
    if (view != nullptr)
        fail("createView(\"%s\") made a view", name != nullptr ? name : "(null)");
}

void Session::controllerExtras()
{
    auto& slot = slotAt(input.below(kSlots));
    const int what = input.below(4);
    // The arguments are read before the branch, so each choice of what consumes the same bytes.
    const auto a = input.raw<int32>();
    const auto b = input.raw<std::int16_t>();
    const auto cc = input.raw<std::int16_t>();
    trace("controller extra %d", what);
    // Each choice runs only if the slot offers its interface; otherwise the operation does
    // nothing.
    if (what == 0 && slot.controller2)
        play("setKnobMode", [&] { return slot.controller2->setKnobMode(a); });
    else if (what == 1 && slot.controller2)
        play("openHelp", [&] { return slot.controller2->openHelp(static_cast<TBool>(true)); });
    else if (what == 2 && slot.controller2)
        play("openAboutBox", [&] { return slot.controller2->openAboutBox(static_cast<TBool>(true)); });
    else if (what == 3 && slot.midiMapping)
    {
        Vst::ParamID id = 0;
        // The parameter ID is checked only when the call succeeds; on a refusal, id keeps its
        // starting 0 unchecked.
        if (play("getMidiControllerAssignment",
                 [&] { return slot.midiMapping->getMidiControllerAssignment(a, b, cc, id); }) == kResultOk &&
            !isKnownParameter(id))
            fail("getMidiControllerAssignment named parameter %u, which the controller does not list", id);
    }
}

void Session::compatibility()
{
    auto& slot = slotAt(input.below(kSlots));
    // As in channelContext, bytes 224 and above send null in place of the stream.
    const bool none = input.byte() >= 224;
    const auto behaviour = streamBehaviour();
    if (!slot.compatibility)
        return;
    auto stream = MemoryStream::create({}, behaviour);
    trace("getCompatibilityJSON%s", none ? " (null stream)" : "");
    const auto result =
        play("getCompatibilityJSON",
             [&] { return slot.compatibility->getCompatibilityJSON(none ? nullptr : stream.get()); });
    // A success counts as writing nothing only when the behaviour's writeLimit is negative and the
    // stream holds no bytes.
    if (result == kResultOk && behaviour.writeLimit < 0 && stream->bytes().empty())
        fail("getCompatibilityJSON succeeded and wrote nothing");
}
} // namespace tarvell::fuzzcalls
