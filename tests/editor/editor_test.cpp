/*
 * Exercises the editor without a desktop window: the place and settings of its five children, what
 * the switches and knob draw compared pixel by pixel with the embedded pictures, the
 * begin/change/end events the host sees from knob and switch input, and the language rules for
 * typefaces and texts. Parameter changes from the host reach the controls only on a timer tick, so
 * most tests call tick() exactly where they need one and clear the recorded host events first. One
 * test leaves the tick to the real timer. In the knob's strip, the expected frame for an amount a
 * is a × 64 rounded down.
 */
#include "editor_fixture.h"
#include "editor/language.h"

#include <cmath>

using namespace tarvell::test;
using Access = EditorTestAccess;

namespace
{
// Editor coordinates of the controls. They serve both as the expected layout and as the areas the
// pixel comparisons look at. The knob's 264-pixel square is also the height of one frame of the
// strip.
const juce::Rectangle<int> kPower{51, 61, 51, 76};
const juce::Rectangle<int> kBeat{50, 437, 51, 73};
const juce::Rectangle<int> kKnob{48, 140, 264, 264};
// Where the knob writes its percentage; not part of the strip frame.
const juce::Rectangle<int> kKnobText{90, 215, 90, 40};

// The knob's frames stacked top to bottom, 264 rows each, so frame n starts at row n × 264. The
// tests expect frame 64 at amount 1.
juce::Image strip()
{
    return picture(BinaryData::temp1, BinaryData::temp1Size);
}
// The whole window's background. Clipped to a switch's area, it is what that switch looks like
// when unlit.
juce::Image background()
{
    return picture(BinaryData::temp2, BinaryData::temp2Size);
}
// The lit switch pictures, compared from their top row against the switch areas.
juce::Image beatLit()
{
    return picture(BinaryData::temp3, BinaryData::temp3Size);
}
juce::Image powerLit()
{
    return picture(BinaryData::temp4, BinaryData::temp4Size);
}

struct Editor : EditorFixture
{
};

// The face that text in the default sans-serif font is drawn with, process-wide.
juce::String defaultSansSerifFace()
{
    // Asks the process-wide default look-and-feel which face it gives for a plain font under the
    // default sans-serif name, so the result reflects any resolver installed there.
    auto& lf = juce::Desktop::getInstance().getDefaultLookAndFeel();
    const juce::Font sans(juce::Font::getDefaultSansSerifFontName(), 20.0f, juce::Font::plain);
    return lf.getTypefaceForFont(sans)->getName();
}
} // namespace

TEST_F(Editor, WindowAndChildren)
{
    EXPECT_EQ(editor->getWidth(), 360);
    EXPECT_EQ(editor->getHeight(), 580);
    EXPECT_FALSE(editor->isResizable());

    struct Row
    {
        juce::Component* c;
        const char* name;
        juce::Rectangle<int> bounds;
        bool pointingHand;
        bool visible;
    };
    // Every child except the knob shows the pointing hand. The notice button has no name and stays
    // hidden here.
    const Row rows[] = {
        {&Access::amount(*editor), "Amount", kKnob, false, true},
        {&Access::power(*editor), "Enable", kPower, true, true},
        {&Access::beat(*editor), "Beat", kBeat, true, true},
        {&Access::logo(*editor), "logo", {113, 53, 204, 53}, true, true},
        {&Access::notice(*editor), "", {330, 6, 24, 24}, true, false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.c->getParentComponent(), editor.get());
        EXPECT_EQ(r.c->getName(), r.name);
        EXPECT_EQ(r.c->getBounds(), r.bounds);
        EXPECT_EQ(r.c->isVisible(), r.visible);
        EXPECT_EQ(r.c->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::PointingHandCursor),
                  r.pointingHand);
    }

    auto& knob = Access::amount(*editor);
    EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ(knob.getMinimum(), 0.0);
    EXPECT_EQ(knob.getMaximum(), 1.0);
    EXPECT_EQ(knob.getInterval(), 0.001);
    // 300 pixels for the whole 0 to 1 range is what makes a 30-pixel drag add 0.1, as the drag
    // test expects.
    EXPECT_EQ(knob.getMouseDragSensitivity(), 300);
    EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE(knob.isDoubleClickReturnEnabled());
    // Double-click returns the knob to 0, the value the reset test checks.
    EXPECT_EQ(knob.getDoubleClickReturnValue(), 0.0);
    EXPECT_FALSE(knob.getSliderSnapsToMousePosition());
}

TEST_F(Editor, BothSwitchesLitUntilTheFirstTickThenFollowTheParameters)
{
    // Defaults: power on, Beat Detect off, amount 0.7.
    auto before = render(*editor);
    // Before any tick both switches draw lit, whatever the parameters hold.
    EXPECT_TRUE(areaShows(before, kPower, powerLit()));
    EXPECT_TRUE(areaShows(before, kBeat, beatLit()));

    tick();
    auto after = render(*editor);
    EXPECT_TRUE(areaShows(after, kPower, powerLit()));
    // After the first tick, Beat Detect (off by default) shows the plain background, while power
    // stays lit.
    EXPECT_TRUE(areaShows(after, kBeat, background().getClippedImage(kBeat)));
    // Amount 0.7 × 64 = 44.8, so frame 44 is expected, starting at row 44 × 264. The percentage
    // area is skipped because text is drawn over the frame there.
    EXPECT_TRUE(areaShows(after, kKnob, strip(), 44 * 264, kKnobText));
    // The top 60 rows, where the hidden notice button sits, match the background.
    EXPECT_TRUE(areaShows(after, {0, 0, 360, 60}, background()));
    // Following the parameters on a tick sends nothing to the host.
    EXPECT_TRUE(host.events.empty());
}

TEST_F(Editor, HostAutomationReachesTheControlsWithinOneTickAndWritesNothingBack)
{
    struct Row
    {
        bool power, beat;
        float amount;
        int frame;
    };
    // Each row gives the parameter values and the strip frame expected for the amount. For
    // example, 0.02 × 64 = 1.28 gives frame 1, and 0.5 gives frame 32.
    const Row rows[] = {
        {false, true, 0.0f, 0}, {true, true, 1.0f, 64}, {false, false, 0.5f, 32}, {true, false, 0.02f, 1}};
    for (const auto& r : rows)
    {
        processor.dbEnableParam->setValueNotifyingHost(r.power ? 1.0f : 0.0f);
        processor.dbBeatParam->setValueNotifyingHost(r.beat ? 1.0f : 0.0f);
        processor.dbMainParam->setValueNotifyingHost(r.amount);
        // Setting a parameter reports to the host by itself. Clearing here leaves only what the
        // editor sends during the tick.
        host.events.clear();

        tick();
        EXPECT_EQ(Access::power(*editor).getToggleState(), r.power);
        EXPECT_EQ(Access::beat(*editor).getToggleState(), r.beat);
        // The knob holds the amount rounded to its 0.001 steps. 0.02f widened to double lies just
        // below 0.02; times 1000 it rounds to 20, giving 0.02 again.
        EXPECT_DOUBLE_EQ(Access::amount(*editor).getValue(), std::round(r.amount * 1000.0) / 1000.0);

        const auto image = render(*editor);
        // The lit picture shows exactly when the switch is on.
        EXPECT_EQ(areaShows(image, kPower, powerLit()), r.power) << r.amount;
        EXPECT_EQ(areaShows(image, kBeat, beatLit()), r.beat) << r.amount;
        EXPECT_TRUE(areaShows(image, kKnob, strip(), r.frame * 264, kKnobText)) << r.amount;
        EXPECT_TRUE(host.events.empty()) << host.kinds();
    }
}

// What a window that hears of parameter changes itself (the LV2 window, from the host's port events)
// asks for: the controls show the parameters at once, and nothing goes back to the host.
TEST_F(Editor, ShowingTheParameterValuesSetsTheControlsAtOnceAndWritesNothingBack)
{
    processor.dbEnableParam->setValueNotifyingHost(0.0f);
    processor.dbBeatParam->setValueNotifyingHost(1.0f);
    processor.dbMainParam->setValueNotifyingHost(0.3f);
    host.events.clear();

    // No tick is involved: this call sets the controls at once.
    editor->showParameterValues();
    EXPECT_FALSE(Access::power(*editor).getToggleState());
    EXPECT_TRUE(Access::beat(*editor).getToggleState());
    EXPECT_DOUBLE_EQ(Access::amount(*editor).getValue(), 0.3);
    const auto image = render(*editor);
    // Power is off, so its area shows the background rather than the lit picture.
    EXPECT_TRUE(areaShows(image, kPower, background().getClippedImage(kPower)));
    EXPECT_TRUE(areaShows(image, kBeat, beatLit()));
    EXPECT_TRUE(areaShows(image, kKnob, strip(), 19 * 264, kKnobText)); // 0.3 of 64 frames
    EXPECT_TRUE(host.events.empty()) << host.kinds();
}

TEST_F(Editor, ItsOwnTimerRunsEvery50msAndCarriesHostChangesOnARealTick)
{
    // The timer already runs after construction, with no window shown.
    EXPECT_TRUE(editor->isTimerRunning());
    EXPECT_EQ(editor->getTimerInterval(), 50);

    processor.dbEnableParam->setValueNotifyingHost(0.0f);
    processor.dbBeatParam->setValueNotifyingHost(1.0f);
    processor.dbMainParam->setValueNotifyingHost(0.25f);
    const auto followed = [this]
    {
        return !Access::power(*editor).getToggleState() && Access::beat(*editor).getToggleState() &&
               Access::amount(*editor).getValue() == 0.25;
    };
    // The parameters have changed but no message has been delivered yet, so a pass below can come
    // only from a delivered tick.
    ASSERT_FALSE(followed()) << "only the timer may carry host changes into the controls";

    // Nothing calls the timer here: the framework's timer thread posts the tick and the
    // message loop delivers it. The bound only keeps a broken timer from hanging the run.
    const auto giveUp = juce::Time::getMillisecondCounter() + 10000;
    while (!followed() && juce::Time::getMillisecondCounter() < giveUp)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1); // nothing queued yet: let the timer thread run
    EXPECT_TRUE(followed());
}

TEST_F(Editor, WhileHiddenControlsFollowButTheNoticeButtonDoesNot)
{
    // The fixture never adds the editor to the desktop, so it is not showing.
    ASSERT_FALSE(editor->isShowing());
    // Sets the update flag directly, so the check below shows that a hidden editor's tick leaves
    // the notice button hidden.
    Access::updateAvailable(*editor) = true;
    processor.dbBeatParam->setValueNotifyingHost(1.0f);
    tick();
    EXPECT_TRUE(Access::beat(*editor).getToggleState());
    EXPECT_FALSE(Access::notice(*editor).isVisible());
}

TEST_F(Editor, KnobDragOf30PixelsUpwardAddsATenth)
{
    auto& knob = Access::amount(*editor);
    tick(); // the knob shows 0.7
    // Half of the knob's 264-pixel side.
    const juce::Point<float> start{132.0f, 132.0f};
    knob.mouseDown(mouseEvent(knob, start, start, juce::ModifierKeys::leftButtonModifier, 1, false));
    // Six moves of 5 pixels, each measured from the same press point, ending 30 pixels up. 30 /
    // 300 of the range adds 0.1 to 0.7.
    for (int dy = 5; dy <= 30; dy += 5)
    {
        const juce::Point<float> p{start.x, start.y - static_cast<float>(dy)};
        knob.mouseDrag(mouseEvent(knob, p, start, juce::ModifierKeys::leftButtonModifier, 1, true));
    }
    knob.mouseUp(mouseEvent(knob, {start.x, start.y - 30.0f}, start, {}, 1, true));

    EXPECT_NEAR(processor.dbMainParam->get(), 0.8f, 1e-6f);
    const auto kinds = host.kinds();
    // At least a begin, one change and an end.
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), 'B');
    EXPECT_EQ(kinds.back(), 'E');
    EXPECT_EQ(kinds.find('B', 1), std::string::npos) << kinds; // one gesture
    // Index 2 is the amount; the switch test below shows power at 0 and Beat at 1.
    for (const auto& e : host.events)
        EXPECT_EQ(e.index, 2);
    // The event just before the end is the last change and carries the final 0.8.
    EXPECT_NEAR(host.events[host.events.size() - 2].value, 0.8f, 1e-6f);
}

TEST_F(Editor, DoubleClickAndAltClickResetTheKnobToZero)
{
    auto& knob = Access::amount(*editor);
    tick();
    const juce::Point<float> p{100.0f, 100.0f};
    knob.mouseDoubleClick(mouseEvent(knob, p, p, juce::ModifierKeys::leftButtonModifier, 2, false));
    EXPECT_EQ(processor.dbMainParam->get(), 0.0f);
    // A double-click resets the knob to 0 as a single begin/change/end gesture.
    EXPECT_EQ(host.kinds(), "BCE");
    EXPECT_EQ(host.events[1].value, 0.0f);

    // Moves the amount away from 0 and lets a tick bring the knob there, so the alt-click has
    // something to reset. Events are cleared so only the click's gesture remains.
    processor.dbMainParam->setValueNotifyingHost(0.5f);
    tick();
    host.events.clear();
    const auto alt =
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    // Alt with a press and release at the same spot also resets the knob to 0 in one gesture.
    knob.mouseDown(mouseEvent(knob, p, p, alt, 1, false));
    knob.mouseUp(mouseEvent(knob, p, p, alt, 1, false));
    EXPECT_EQ(processor.dbMainParam->get(), 0.0f);
    EXPECT_EQ(host.kinds(), "BCE");
}

TEST_F(Editor, SliderValueWithinFloatToleranceWritesNothing)
{
    auto& knob = Access::amount(*editor);
    tick();
    // This differs from the stored 0.7 by far less than float precision, so the editor writes
    // nothing.
    knob.setValue(0.7000000001, juce::sendNotificationSync);
    EXPECT_TRUE(host.events.empty()) << host.kinds();
    // One 0.001 step away is a real change. It sends a single change event, and no begin or end
    // because no mouse gesture is involved.
    knob.setValue(0.701, juce::sendNotificationSync);
    EXPECT_EQ(host.kinds(), "C");
}

TEST_F(Editor, SwitchClicksSendAGesturePairEvenWhenNothingChanges)
{
    // In the first 50 ms both switches show on. Beat Detect is off already: clicking it
    // turns the button off and writes nothing, but the host still sees the pair.
    Access::beat(*editor).triggerClick();
    pumpMessages();
    EXPECT_FALSE(Access::beat(*editor).getToggleState());
    EXPECT_FALSE(processor.dbBeatParam->get());
    // The pair arrives at index 1 even though the value did not change.
    EXPECT_EQ(host.kinds(), "BE");
    EXPECT_EQ(host.events[0].index, 1);

    host.events.clear();
    // The tick ends the initial both-lit state, so the switches now show the parameters before
    // they are clicked.
    tick();
    Access::power(*editor).triggerClick(); // power was on: now off
    pumpMessages();
    EXPECT_FALSE(processor.dbEnableParam->get());
    ASSERT_EQ(host.kinds(), "BCE");
    EXPECT_EQ(host.events[1].index, 0);
    EXPECT_EQ(host.events[1].value, 0.0f);

    host.events.clear();
    tick();
    Access::beat(*editor).triggerClick(); // off -> on
    pumpMessages();
    EXPECT_TRUE(processor.dbBeatParam->get());
    ASSERT_EQ(host.kinds(), "BCE");
    EXPECT_EQ(host.events[1].value, 1.0f);
}

TEST_F(Editor, ControlsThatMatchNoParameterWriteNothing)
{
    auto& knob = Access::amount(*editor);
    knob.setName("Enable"); // names a switch: the lookup stops there and finds no float
    EXPECT_EQ(editor->getParameterForSlider(&knob), nullptr);
    knob.setValue(0.1, juce::sendNotificationSync);
    EXPECT_TRUE(host.events.empty());

    juce::Slider stranger;
    stranger.setName("Amount");
    // The lookup goes by name, so a slider outside the editor that is named "Amount" still finds
    // the amount parameter.
    EXPECT_EQ(editor->getParameterForSlider(&stranger), processor.dbMainParam);
    editor->sliderDragStarted(&stranger);
    editor->sliderValueChanged(&stranger); // not the editor's knob: gestures only
    editor->sliderDragEnded(&stranger);
    // Only the begin and end reached the host.
    EXPECT_EQ(host.kinds(), "BE");
}

TEST(EditorLanguage, TypefaceAndTextRule)
{
    struct Row
    {
        const char* language;
        const char* typeface; // empty: left as it was
        bool japanese;
    };
    // Only ja-JP, case included, selects the Japanese texts. zh-Hans-CN gets a Chinese face
    // without them. en-JP, JA-jp and the empty tag change nothing.
    const Row rows[] = {
        {"zh-Hans-CN", "PingFang SC", false},
        {"ja-JP", "Arial Unicode MS", true},
        {"en-JP", "", false},
        {"JA-jp", "", false},
        {"", "", false},
    };
    // An installed face that is surely not a CJK one marks "left as it was".
    const juce::String sentinel = "DejaVu Serif";
    // The sentinel can mark "left as it was" only if this face is installed.
    ASSERT_TRUE(juce::Font::findAllTypefaceNames().contains(sentinel));
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.language);
        EXPECT_EQ(tarvell::typefaceForLanguage(r.language), r.typeface);

        // Set before each editor, together with the sentinel default, so any other face read
        // afterwards was chosen by this row's editor.
        tarvell::platform::installTypefaceResolver();
        juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName(sentinel);
        const juce::String language(r.language);
        tarvell::platform::setDisplayLanguageOverride([language] { return language; });
        TarvellAudioProcessor processor;
        {
            // The editor is built and destroyed inside this block; the face is read only
            // afterwards.
            TarvellAudioProcessorEditor editor(processor);
            EXPECT_EQ(tarvell::useJapaneseTexts(), r.japanese);
        }
        // Process-wide, and still in force after the editor has gone.
        const auto resolved = defaultSansSerifFace();
        if (juce::String(r.typeface).isEmpty())
            EXPECT_EQ(resolved, sentinel);
        else
            EXPECT_EQ(resolved, tarvell::platform::installedTypefaceFor(r.typeface));
    }
    // Restores the default sans-serif name and the real language, since both are process-wide and
    // would outlive the test.
    juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName({});
    tarvell::platform::setDisplayLanguageOverride({});
}

TEST(EditorLanguage, LocaleEnvironmentGivesTheTag)
{
    struct Row
    {
        const char* locale;
        const char* tag;
    };
    // The part after the underscore becomes the tag's second part. The charset after the dot and
    // the modifier after @ are dropped. C, POSIX and C.UTF-8 give no tag.
    const Row rows[] = {{"ja_JP.UTF-8", "ja-JP"},
                        {"en_US.UTF-8", "en-US"},
                        {"zh_CN", "zh-CN"},
                        {"de_DE@euro", "de-DE"},
                        {"C", ""},
                        {"POSIX", ""},
                        {"C.UTF-8", ""},
                        {"", ""}};
    for (const auto& r : rows)
        EXPECT_EQ(tarvell::platform::languageTagFromLocale(r.locale), r.tag) << r.locale;

    // LC_ALL wins over LC_MESSAGES over LANG, read afresh each time.
    setenv("LANG", "en_GB.UTF-8", 1);
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    unsetenv("LC_ALL");
    EXPECT_EQ(tarvell::platform::displayLanguage(), "ja-JP");
    // Setting LC_ALL takes effect on the very next call, since nothing is cached.
    setenv("LC_ALL", "zh_TW.UTF-8", 1);
    EXPECT_EQ(tarvell::platform::displayLanguage(), "zh-TW");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // With both LC_ALL and LC_MESSAGES unset, LANG decides.
    EXPECT_EQ(tarvell::platform::displayLanguage(), "en-GB");
}

TEST(EditorLanguage, MacTypefaceNamesMapToAnInstalledFaceWithJapaneseGlyphs)
{
    // A macOS face name, which the resolver must turn into a face installed here.
    const auto face = tarvell::platform::installedTypefaceFor("Arial Unicode MS");
    ASSERT_TRUE(juce::Font::findAllTypefaceNames().contains(face)) << face;
    juce::Font font(face, 20.0f, juce::Font::plain);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, juce::String::fromUTF8("\xe5\xbc\xb7"), 0.0f, 0.0f); // 強
    // The character must give exactly one glyph.
    ASSERT_EQ(glyphs.getNumGlyphs(), 1);
    juce::Path outline;
    glyphs.getGlyph(0).createPath(outline);
    // An empty outline would mean the face has nothing to draw for the character.
    EXPECT_FALSE(outline.isEmpty()) << "no glyph for a CJK character in " << face;
}

TEST(EditorLifecycle, OpeningAndClosingRepeatedlyLeavesNothingBehind)
{
    // Leaks show up in the debug sanitizer build: the framework's leak detector and
    // LeakSanitizer both report at exit.
    TarvellAudioProcessor processor;
    // A hundred open/close cycles through the host's own path, so a leak in each editor adds up to
    // something the sanitizer reports.
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        // The same five children the layout test lists.
        EXPECT_EQ(editor->getNumChildComponents(), 5);
        // Painting once makes drawing part of each cycle.
        render(*editor);
        processor.editorBeingDeleted(editor.get()); // what every plug-in wrapper does first
    }
    // After every editor announced its deletion, the processor holds none.
    EXPECT_EQ(processor.getActiveEditor(), nullptr);
}
