#pragma once

// Shared helpers for editor tests: a processor with its editor, a recorder of what the
// host sees, synthetic mouse events and pixel comparisons against the embedded pictures.

#include "BinaryData.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "services/platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace juce
{
// The framework's own message pump (no modal loops in this build).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// Friend of the editor: reaches its private state for tests only.
struct EditorTestAccess
{
    static std::atomic<bool>& updateAvailable(TarvellAudioProcessorEditor& e) { return e.updateAvailable; }
    static juce::ImageButton& logo(TarvellAudioProcessorEditor& e) { return e.logoButton; }
    static juce::ImageButton& notice(TarvellAudioProcessorEditor& e) { return e.noticeButton; }
    static juce::Slider& amount(TarvellAudioProcessorEditor& e) { return *e.amountSlider; }
    static juce::ToggleButton& power(TarvellAudioProcessorEditor& e) { return *e.powerButton; }
    static juce::ToggleButton& beat(TarvellAudioProcessorEditor& e) { return *e.beatButton; }
    static juce::AlertWindow* aboutWindow(TarvellAudioProcessorEditor& e) { return e.aboutWindow.get(); }
    static juce::AlertWindow* noticeWindow(TarvellAudioProcessorEditor& e) { return e.noticeWindow.get(); }
};

namespace tarvell::test
{
// Runs queued messages until none are left.
inline void pumpMessages(int maxMessages = 1000)
{
    for (int i = 0; i < maxMessages; ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            break;
}

// What the host learns through the processor's listener interface.
struct HostRecorder : juce::AudioProcessorListener
{
    struct Event
    {
        enum Kind
        {
            begin,
            change,
            end
        } kind;
        int index;
        float value;
    };
    std::vector<Event> events;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({Event::change, index, value});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({Event::begin, index, 0.0f});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({Event::end, index, 0.0f});
    }

    std::string kinds() const
    {
        std::string s;
        for (const auto& e : events)
            s += e.kind == Event::begin ? 'B' : e.kind == Event::change ? 'C' : 'E';
        return s;
    }
};

inline juce::MouseEvent mouseEvent(juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                                   juce::ModifierKeys mods, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, downPos, now, clicks, dragged);
}

inline juce::Image render(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

// Pixels of `image` inside `area` equal the picture's pixels from `sourceTop` down.
// Pixels inside `skip` (relative to the area) are not compared.
inline bool areaShows(const juce::Image& image, juce::Rectangle<int> area, const juce::Image& picture,
                      int sourceTop = 0, juce::Rectangle<int> skip = {})
{
    const juce::Image::BitmapData a(image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(picture, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            if (!skip.contains(x, y) && a.getPixelColour(area.getX() + x, area.getY() + y).getARGB() !=
                                            b.getPixelColour(x, sourceTop + y).withAlpha(1.0f).getARGB())
                return false;
    return true;
}

inline juce::Image picture(const char* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}

struct EditorFixture : ::testing::Test
{
    TarvellAudioProcessor processor;
    std::unique_ptr<TarvellAudioProcessorEditor> editor;
    HostRecorder host;

    void SetUp() override
    {
        platform::setDisplayLanguageOverride([] { return juce::String("en-US"); });
        editor = std::make_unique<TarvellAudioProcessorEditor>(processor);
        processor.addListener(&host);
    }

    void TearDown() override
    {
        processor.removeListener(&host);
        editor.reset();
        platform::setDisplayLanguageOverride({});
    }

    void tick() { editor->timerCallback(); }
};
} // namespace tarvell::test
