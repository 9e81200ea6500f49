/*
 * Puts the plug-in's editor into the host's X window and keeps it in step with the ports. The
 * constructor maps the URIs once, builds the editor over the window's own parameters, embeds
 * itself and asks the host for the editor's size. Host values arrive through portEvent, either on
 * a control port or as a patch:Set on the notification port, and are taken without telling
 * listeners before the editor redraws. The user's edits come back through the processor-listener
 * callbacks as port writes, with the gesture callbacks marking held rows. The hostRequestedResize
 * flag stops a size the host imposed, or one resized() set, from being sent back to the host.
 */
#include "lv2_ui_window.h"

#include "host_toolkit.h"
#include "lv2_ports.h"
#include "editor/PluginEditor.h"

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

#include <cmath>
#include <cstring>
#include <string>

namespace tarvell::lv2
{
std::optional<float> findScaleFactor(const LV2_URID_Map* map, const LV2_Options_Option* options)
{
    if (map == nullptr || options == nullptr)
        return std::nullopt;
    const auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
    const LV2_URID key = urid(LV2_UI__scaleFactor);
    // The options array ends with an entry whose key is 0 and whose value is null.
    for (const auto* option = options; option->key != 0 || option->value != nullptr; ++option)
    {
        if (option->key != key || option->value == nullptr)
            continue;
        // NaN stands for a type or size this code cannot read. The first entry with the scale key
        // decides: an Int 2 gives 2.0f, while a Double 0 or an unknown type gives nothing, even if
        // a later entry carries the same key.
        double value = std::nan("");
        if (option->type == urid(LV2_ATOM__Float) && option->size == sizeof(float))
            value = static_cast<double>(*static_cast<const float*>(option->value));
        else if (option->type == urid(LV2_ATOM__Double) && option->size == sizeof(double))
            value = *static_cast<const double*>(option->value);
        else if (option->type == urid(LV2_ATOM__Int) && option->size == sizeof(std::int32_t))
            value = *static_cast<const std::int32_t*>(option->value);
        else if (option->type == urid(LV2_ATOM__Long) && option->size == sizeof(std::int64_t))
            value = static_cast<double>(*static_cast<const std::int64_t*>(option->value));
        if (std::isfinite(value) && value > 0.0)
            return static_cast<float>(value);
        return std::nullopt;
    }
    return std::nullopt;
}

UiWindow::UiWindow(const HostSide& hostSide)
    : host(hostSide),
      floatProtocol(host.map != nullptr ? host.map->map(host.map->handle, LV2_UI__floatProtocol) : 0),
      hostScale(hostSide.scaleFactor.value_or(1.0f))
{
    if (host.map != nullptr)
    {
        const auto map = [this](const std::string& uri)
        { return host.map->map(host.map->handle, uri.c_str()); };
        urids.eventTransfer = map(LV2_ATOM__eventTransfer);
        urids.atomObject = map(LV2_ATOM__Object);
        urids.atomUrid = map(LV2_ATOM__URID);
        urids.atomFloat = map(LV2_ATOM__Float);
        urids.patchSet = map(LV2_PATCH__Set);
        urids.patchProperty = map(LV2_PATCH__property);
        urids.patchValue = map(LV2_PATCH__value);
        // Each row's property URI is the plug-in URI, ":" and the row's ID, so patchSetIn can map
        // a patch:property URID back to its row.
        for (int row = 0; row < parameterCount; ++row)
            urids.property[static_cast<std::size_t>(row)] =
                map(std::string(TARVELL_LV2_URI) + propertySeparator + parameterTable[row].id);
    }
    // The LV2 window is sized at opening and when the host's scale changes: the desktop's scale
    // is taken at opening, as the framework's LV2 window took it.
    editor = std::make_unique<TarvellAudioProcessorEditor>(
        parameters, TarvellAudioProcessorEditor::DesktopScaleRule::readAtOpening);
    // The controls show the parameters from the first picture on: the defaults until the host's
    // port events (Qtractor sends them right after instantiate, before any idle call, which is when
    // the first picture is painted), not the lit switches the editor shows until its first tick.
    editor->showParameterValues();
    parameters.addListener(this);

    const auto area = editorArea();
    setSize(area.getWidth(), area.getHeight());
    addAndMakeVisible(*editor);

    setBroughtToFrontOnMouseClick(true);
    setOpaque(true);
    setVisible(false);
    // A null host.parent was already refused by instantiate, so the window is always embedded
    // under the host's X window, with no style flags.
    addToDesktop(0, host.parent);
    editor->addComponentListener(this);
    setVisible(true);

    // The scale is applied before requestResize, so the first size the host hears is already the
    // scaled one.
    editor->setScaleFactor(hostScale);
    requestResize();
}

UiWindow::~UiWindow()
{
    // Both listeners are detached and the editor is destroyed here, while this Component still
    // exists, so that no callback reaches a window that is half gone.
    parameters.removeListener(this);
    if (editor != nullptr)
        editor->removeComponentListener(this);
    editor.reset();
}

std::pair<int, float> UiWindow::patchSetIn(std::uint32_t size, const void* buffer) const
{
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    // Without a map, eventTransfer is 0 and nothing can be read. Otherwise the buffer must hold at
    // least an object header, and the atom's declared size must fit in what follows its header.
    if (urids.eventTransfer == 0 || buffer == nullptr || size < sizeof(LV2_Atom_Object) ||
        atom->size > size - sizeof(LV2_Atom) || atom->type != urids.atomObject)
        return {-1, 0.0f};
    const auto* object = static_cast<const LV2_Atom_Object*>(buffer);
    if (object->body.otype != urids.patchSet)
        return {-1, 0.0f};

    // Walked by hand: every property must lie inside the object.
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    const auto* begin = reinterpret_cast<const char*>(&object->body);
    const auto* end = begin + object->atom.size;
    // The walk starts after the object body's id and otype. A property that is truncated rejects
    // the whole message, and a key that appears twice keeps its last value.
    for (const char* p = begin + sizeof(LV2_Atom_Object_Body); p < end;)
    {
        if (static_cast<std::size_t>(end - p) < sizeof(LV2_Atom_Property_Body))
            return {-1, 0.0f};
        const auto* body = reinterpret_cast<const LV2_Atom_Property_Body*>(p);
        const auto length = sizeof(LV2_Atom_Property_Body) + static_cast<std::size_t>(body->value.size);
        if (length > static_cast<std::size_t>(end - p))
            return {-1, 0.0f};
        if (body->key == urids.patchProperty)
            property = &body->value;
        else if (body->key == urids.patchValue)
            value = &body->value;
        // With a float value, the length is 16 + 4 = 20 bytes, which rounds up to 24.
        p += (length + 7) & ~static_cast<std::size_t>(7); // atoms are padded to 64 bits
    }
    if (property == nullptr || property->type != urids.atomUrid || property->size != sizeof(LV2_URID) ||
        value == nullptr || value->type != urids.atomFloat || value->size != sizeof(float))
        return {-1, 0.0f};

    LV2_URID which = 0;
    float number = 0.0f;
    // Each value's bytes follow its atom header, and they are copied out rather than read through
    // a cast pointer.
    std::memcpy(&which, property + 1, sizeof which);
    std::memcpy(&number, value + 1, sizeof number);
    for (int row = 0; row < parameterCount; ++row)
        if (urids.property[static_cast<std::size_t>(row)] == which)
            return {row, number};
    // A URID that belongs to no row yields -1, and the message is ignored.
    return {-1, 0.0f};
}

void UiWindow::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    // The plug-in's own notice of a value that changed other than through its port.
    if (port == notifications && format != 0 && format == urids.eventTransfer)
    {
        // takePortValue also refuses NaN, and the editor redraws only when a value was actually
        // taken.
        const auto [row, value] = patchSetIn(size, buffer);
        if (row >= 0 && !held[static_cast<std::size_t>(row)] &&
            parameters.takePortValue(parameterPort(row), value) && editor != nullptr)
            editor->showParameterValues();
        return;
    }

    const int row = rowOfPort(port);
    // Without a map, floatProtocol is 0, so only format 0 passes.
    if (row < 0 || (format != 0 && format != floatProtocol) || size != sizeof(float) || buffer == nullptr ||
        held[static_cast<std::size_t>(row)])
        return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof(value));
    if (parameters.takePortValue(port, value) && editor != nullptr)
        editor->showParameterValues();
}

int UiWindow::resizeFromHost(int width, int height)
{
    // The flag keeps componentMovedOrResized from sending this size back as a new request. The
    // host's units are multiplied by its toolkit scale: 400 × 300 at scale 2 becomes 800 × 600
    // pixels.
    const juce::ScopedValueSetter<bool> scope(hostRequestedResize, true);
    const int scale = hostToolkitScale();
    setSize(width * scale, height * scale);
    return 0;
}

std::uint32_t UiWindow::getOptions(LV2_Options_Option* options)
{
    if (host.map == nullptr || options == nullptr)
        return LV2_OPTIONS_ERR_UNKNOWN;
    const LV2_URID key = host.map->map(host.map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = host.map->map(host.map->handle, LV2_ATOM__Float);
    // A request is filled only when the host supplied a scale at instantiate. The value then
    // points into host, which lives as long as this window. The call reports success even when
    // nothing was filled.
    for (auto* option = options; option->key != 0; ++option)
        if (option->context == LV2_OPTIONS_INSTANCE && option->subject == 0 && option->key == key &&
            host.scaleFactor)
        {
            option->type = floatType;
            option->size = sizeof(float);
            option->value = &*host.scaleFactor;
        }
    return LV2_OPTIONS_SUCCESS;
}

std::uint32_t UiWindow::setOptions(const LV2_Options_Option* options)
{
    if (host.map == nullptr || options == nullptr)
        return LV2_OPTIONS_ERR_UNKNOWN;
    const LV2_URID key = host.map->map(host.map->handle, LV2_UI__scaleFactor);
    for (const auto* option = options; option->key != 0; ++option)
    {
        if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->key != key)
            continue;
        // The option is copied next to an empty terminator, so findScaleFactor reads this entry
        // alone. A value that is not a positive finite number leaves the current scale unchanged.
        const LV2_Options_Option one[] = {*option, {}};
        if (const auto scale = findScaleFactor(host.map, one))
        {
            host.scaleFactor = scale;
            hostScale = *scale;
            editor->setScaleFactor(hostScale);
            requestResize();
        }
    }
    return LV2_OPTIONS_SUCCESS;
}

void UiWindow::resized()
{
    const juce::ScopedValueSetter<bool> scope(hostRequestedResize, true);
    if (editor == nullptr)
        return;

    // suil's embedding in a GTK 3 host resizes this X window to the host's allocation, which is in
    // the host's logical pixels: the fixed-size editor keeps its own size in X pixels.
    if (!editor->isResizable() && hostToolkitScale() > 1)
    {
        const auto wanted = editorArea();
        if (getWidth() != wanted.getWidth() || getHeight() != wanted.getHeight())
        {
            setSize(wanted.getWidth(), wanted.getHeight());
            if (auto* peer = getPeer())
                describeFixedSizeInHostUnits(*peer, getWidth(), getHeight(), hostToolkitScale());
        }
        return;
    }

    // Otherwise the editor fills the window, with the window's bounds converted into the editor's
    // coordinates, which its scale may transform.
    const auto localArea = editor->getLocalArea(this, getLocalBounds());
    editor->setBoundsConstrained({localArea.getWidth(), localArea.getHeight()});
}

void UiWindow::paint(juce::Graphics& g)
{
    // The window is opaque, so it must paint every pixel, including any area the editor does not
    // cover.
    g.fillAll(juce::Colours::black);
}

void UiWindow::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    // Only a size change that the editor made on its own, such as a new scale, is reported to the
    // host.
    if (!hostRequestedResize && wasResized)
        requestResize();
}

void UiWindow::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    // The editor edits on the message thread, which is the host's UI thread, where the write
    // function may be called.
    JUCE_ASSERT_MESSAGE_THREAD
    const float plain = parameters.portValueOf(index, value);
    host.write(host.controller, parameterPort(index), sizeof(plain), 0, &plain);
}

void UiWindow::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    touch(index, true);
}

void UiWindow::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    touch(index, false);
}

void UiWindow::touch(int row, bool grabbed)
{
    JUCE_ASSERT_MESSAGE_THREAD
    held[static_cast<std::size_t>(row)] = grabbed;
    if (host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch(host.touch->handle, parameterPort(row), grabbed);
}

juce::Rectangle<int> UiWindow::editorArea() const
{
    // The editor's bounds are expressed in window coordinates, so its scale transform is included.
    // Without an editor the area is empty.
    return editor != nullptr ? getLocalArea(editor.get(), editor->getLocalBounds()) : juce::Rectangle<int>();
}

void UiWindow::requestResize()
{
    if (editor == nullptr)
        return;
    const auto area = editorArea();
    const int scale = hostToolkitScale();
    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize(host.resize->handle, area.getWidth() / scale, area.getHeight() / scale);
    setSize(area.getWidth(), area.getHeight());
    if (auto* peer = getPeer())
        describeFixedSizeInHostUnits(*peer, getWidth(), getHeight(), scale);
    repaint();
}
} // namespace tarvell::lv2
