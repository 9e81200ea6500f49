// The LV2 window with no plug-in instance anywhere in the process, as a host that runs the plug-in
// elsewhere (or not yet) opens it: the user's clicks and drags reach the host as port writes inside
// touch gestures, the host's port events move the controls, and every picture is the VST3's editor
// at the same values and scale, pixel for pixel (the editor rendered here, in this process's own
// framework, against the window as the X server shows it). A host that sends the ports' values
// right after opening the window and never runs the plug-in (Qtractor with its transport stopped)
// sees them in the first picture; a GTK host's scale that reaches the window only through the
// environment (GDK_SCALE, in a process of its own here) sizes and draws it; no thread of the
// window's outlives it, and the library unloads. Under Xvfb.
//
// With TARVELL_SNAPSHOT_DIR=dir the pictures compared are kept there as PNG files, to look at.

#include "ui_window_fixture.h"
#include "support/case_name.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "services/about_and_update.h"
#include "services/platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>

#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

extern char** environ;

namespace
{
using namespace tarvell::lv2host;
using tarvell::test::Lv2WindowTest;

struct Values
{
    bool power, beat;
    float amount;
};

std::string describe(Values v)
{
    std::ostringstream text;
    text << "power " << (v.power ? "on" : "off") << ", Beat " << (v.beat ? "on" : "off") << ", AMOUNT "
         << v.amount;
    return text.str();
}

// A picture as the read-back has it: 0xRRGGBB, row by row.
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// What the VST3's editor shows at these values and display scale: the plug-in's own processor with
// its parameters set, the editor's controls set from them by a tick of its timer, painted at the
// scale.
Picture editorPicture(Values v, float scale = 1.0f)
{
    tarvell::platform::setDesktopScaleOverride([] { return 1.0f; });
    tarvell::setUpdateServerForTesting(juce::String());
    Picture picture;
    {
        TarvellAudioProcessor processor;
        processor.dbEnableParam->setValueNotifyingHost(v.power ? 1.0f : 0.0f);
        processor.dbBeatParam->setValueNotifyingHost(v.beat ? 1.0f : 0.0f);
        processor.dbMainParam->setValueNotifyingHost(processor.dbMainParam->convertTo0to1(v.amount));
        TarvellAudioProcessorEditor editor(processor);
        editor.timerCallback();
        const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, scale);
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
        picture.width = image.getWidth();
        picture.height = image.getHeight();
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back(data.getPixelColour(x, y).getARGB() & 0xffffffu);
    }
    tarvell::setUpdateServerForTesting(std::nullopt);
    tarvell::platform::setDesktopScaleOverride({});
    return picture;
}

void keep(const Picture& picture, const std::string& name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable("TARVELL_SNAPSHOT_DIR", {});
    if (dir.isEmpty() || picture.pixels.size() != static_cast<std::size_t>(picture.width * picture.height))
        return;
    juce::Image image(juce::Image::RGB, picture.width, picture.height, false);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.setPixelAt(
                x, y,
                juce::Colour(0xff000000u | picture.pixels[static_cast<std::size_t>(y * picture.width + x)]));
    const auto file = juce::File(dir).getChildFile(juce::String(name).replaceCharacter(' ', '-') + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// Pixels that differ; the size's difference when the sizes differ.
std::size_t differences(const std::vector<std::uint32_t>& shown, const Picture& expected)
{
    if (shown.size() != expected.pixels.size())
        return std::max(shown.size(), expected.pixels.size()) -
               std::min(shown.size(), expected.pixels.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        count += static_cast<std::size_t>(shown[i] != expected.pixels[i]);
    return count;
}

std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

class Lv2WindowWithoutPlugin : public Lv2WindowTest
{
protected:
    void SetUp() override
    {
        Lv2WindowTest::SetUp();
        // This process's framework takes its X connection before any window's does: X error handlers
        // are installed in a chain, and the window's library must never be below one that outlives it.
        juce::Desktop::getInstance();
    }

    void TearDown() override
    {
        Lv2WindowTest::TearDown();
        const auto plugin = World::libraryPath(world.plugin(TARVELL_LV2_URI));
        EXPECT_FALSE(plugin.empty());
        EXPECT_FALSE(tarvell::test::isMapped(plugin)) << "the plug-in's binary was loaded";
    }

    // Idles until the window shows `expected`; false after ten seconds.
    bool waitForPicture(const Picture& expected, const std::string& name)
    {
        std::vector<std::uint32_t> shown;
        const bool same = idleUntil(
            [&]
            {
                shown = pixels();
                return shown == expected.pixels;
            });
        const auto w = pluginWindow();
        keep({w.width, w.height, shown}, name + "-window");
        keep(expected, name + "-editor");
        EXPECT_TRUE(same) << name << ": " << differences(shown, expected)
                          << " pixels differ from the editor's (" << w.width << " x " << w.height
                          << " shown, " << expected.width << " x " << expected.height << " expected)";
        return same;
    }

    // The middle of a control of the 360 x 580 panel, on the screen.
    std::pair<int, int> onScreen(int x, int y) const
    {
        const auto w = pluginWindow();
        const double scale = w.width / 360.0;
        return {w.x + static_cast<int>(x * scale), w.y + static_cast<int>(y * scale)};
    }

    std::vector<UiEvent> eventsFor(std::uint32_t port) const
    {
        std::vector<UiEvent> found;
        for (const auto& e : window->events())
            if (e.port == port)
                found.push_back(e);
        return found;
    }

    bool gestureEnded(std::uint32_t port) const
    {
        for (const auto& e : window->events())
            if (e.kind == UiEvent::touchOff && e.port == port)
                return true;
        return false;
    }
};

// Centre of the power switch, Beat Detect and the knob on the 360 x 580 panel.
constexpr int kPowerX = 76, kPowerY = 99, kBeatX = 76, kBeatY = 473, kKnobX = 180, kKnobY = 272;

TEST_F(Lv2WindowWithoutPlugin, ClicksAndADragReachTheHostAsPortWritesInsideTouches)
{
    const auto edited = editorPicture({false, true, 0.8f});
    open({}, [&] { sendValues(ports.powerDefault, ports.beatDefault, ports.amountDefault); });
    ASSERT_FALSE(HasFatalFailure());

    const auto [powerX, powerY] = onScreen(kPowerX, kPowerY);
    tarvell::test::clickOnScreen(powerX, powerY);
    ASSERT_TRUE(idleUntil([&] { return gestureEnded(ports.power); })) << "no gesture on the power switch";
    const auto [beatX, beatY] = onScreen(kBeatX, kBeatY);
    tarvell::test::clickOnScreen(beatX, beatY);
    ASSERT_TRUE(idleUntil([&] { return gestureEnded(ports.beat); })) << "no gesture on Beat Detect";
    // Up by 30 pixels: a tenth of the range, the knob taking 300 pixels for all of it.
    const auto [knobX, knobY] = onScreen(kKnobX, kKnobY);
    tarvell::test::dragOnScreen(knobX, knobY, 0, -30);
    ASSERT_TRUE(idleUntil([&] { return gestureEnded(ports.amount); })) << "no gesture on the knob";

    // Each control: touch on, its writes, touch off; every write one float in the float protocol.
    struct Expected
    {
        const char* control;
        std::uint32_t port;
        float last;
    };
    for (const auto& c : {Expected{"power", ports.power, 0.0f}, Expected{"Beat Detect", ports.beat, 1.0f},
                          Expected{"AMOUNT", ports.amount, 0.8f}})
    {
        const auto own = eventsFor(c.port);
        ASSERT_GE(own.size(), 3u) << c.control;
        EXPECT_EQ(own.front().kind, UiEvent::touchOn) << c.control;
        EXPECT_EQ(own.back().kind, UiEvent::touchOff) << c.control;
        for (std::size_t i = 1; i + 1 < own.size(); ++i)
        {
            EXPECT_EQ(own[i].kind, UiEvent::write) << c.control << ", event " << i;
            EXPECT_EQ(own[i].size, sizeof(float)) << c.control;
            EXPECT_EQ(own[i].protocol, 0u) << c.control;
        }
        EXPECT_NEAR(own[own.size() - 2].value, c.last, 1e-6f) << c.control;
        EXPECT_EQ(window->written(c.port), own[own.size() - 2].value) << c.control;
    }
    EXPECT_EQ(eventsFor(ports.power).size() + eventsFor(ports.beat).size() + eventsFor(ports.amount).size(),
              window->events().size())
        << "events for other ports";
    EXPECT_TRUE(waitForPicture(edited, "edited"));
}

// The host's port events move the controls at once; events that are not a parameter's value in the
// float protocol (format 0 or ui:floatProtocol's URID), and values that are not numbers, change
// nothing; nothing goes back to the host.
TEST_F(Lv2WindowWithoutPlugin, PortEventsMoveTheControlsAndMalformedOnesAreIgnored)
{
    const int enabled = world.portIndex(TARVELL_LV2_URI, "enabled");
    ASSERT_GE(enabled, 0);
    const int out = world.portIndex(TARVELL_LV2_URI, "out");
    ASSERT_GE(out, 0);
    // A patch:Set as the plug-in writes it on its event output, passed on by the host.
    const auto notice = [&](const std::string& property, float value, std::uint32_t format)
    {
        std::array<std::uint64_t, 16> buffer{};
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, map.mapFeature());
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(buffer.data()), sizeof buffer);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object(&forge, &frame, 0, map.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, map.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, map.map(property.c_str()));
        lv2_atom_forge_key(&forge, map.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &frame);
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
        window->portEvent(static_cast<std::uint32_t>(out),
                          static_cast<std::uint32_t>(sizeof(LV2_Atom) + atom->size), format, atom);
    };
    const double asDouble = 0.1;
    const float quarter = 0.25f;
    struct Step
    {
        const char* name;
        std::function<void()> send;
        Values shows;
    };
    const Step steps[] = {
        {"the host's values", [&] { sendValues(0.0f, 1.0f, 0.25f); }, {false, true, 0.25f}},
        {"values past the range take its nearer end, a switch is on from 0.5",
         [&] { sendValues(0.6f, 0.4f, 1.7f); },
         {true, false, 1.0f}},
        {"malformed events, then Beat Detect on",
         [&]
         {
             window->portEvent(ports.amount, std::numeric_limits<float>::quiet_NaN());
             window->portEvent(ports.power, std::numeric_limits<float>::quiet_NaN());
             window->portEvent(ports.amount, sizeof(asDouble), 0, &asDouble);
             window->portEvent(ports.amount, sizeof(quarter), map.map(LV2_ATOM__eventTransfer), &quarter);
             window->portEvent(ports.power, 2, 0, &quarter);
             window->portEvent(ports.amount, sizeof(float), 0, nullptr);
             window->portEvent(static_cast<std::uint32_t>(enabled), 0.0f); // the host's bypass, not power
             window->portEvent(ports.amount + 1, 0.0f);                    // past the last port
             window->portEvent(0xffffffffu, 0.0f);
             window->portEvent(ports.beat, 1.0f);
         },
         {true, true, 1.0f}},
        {"the float protocol named by its URID",
         [&] { window->portEvent(ports.amount, sizeof(quarter), map.map(LV2_UI__floatProtocol), &quarter); },
         {true, true, 0.25f}},
        {"minus infinity",
         [&] { window->portEvent(ports.amount, -std::numeric_limits<float>::infinity()); },
         {true, true, 0.0f}},
        {"the plug-in's notice of AMOUNT from a restored state",
         [&] { notice(TARVELL_LV2_URI ":dbMain", 0.6f, map.map(LV2_ATOM__eventTransfer)); },
         {true, true, 0.6f}},
        {"notices of no parameter, or not as atoms, are ignored",
         [&]
         {
             notice("urn:tarvell:test:nothing", 0.1f, map.map(LV2_ATOM__eventTransfer));
             notice(TARVELL_LV2_URI ":dbMain", 0.1f, 0);
             notice(TARVELL_LV2_URI ":dbMain", 0.1f, map.map(LV2_UI__floatProtocol));
         },
         {true, true, 0.6f}},
    };
    std::vector<Picture> expected;
    for (const auto& step : steps)
        expected.push_back(editorPicture(step.shows));

    open({}, [&] { sendValues(ports.powerDefault, ports.beatDefault, ports.amountDefault); });
    ASSERT_FALSE(HasFatalFailure());
    for (std::size_t i = 0; i < std::size(steps); ++i)
    {
        steps[i].send();
        EXPECT_TRUE(waitForPicture(expected[i], "port-events-" + std::to_string(i)))
            << steps[i].name << ": " << describe(steps[i].shows);
    }
    EXPECT_TRUE(window->events().empty()) << window->events().size() << " events went to the host";
}

// The first picture the window paints, as the X server shows it: before anything is painted the
// window is one colour throughout.
struct FirstPicture
{
    const char* name;
    bool portEvents; // every control port's value right after instantiate
    Values shows;
};

void PrintTo(const FirstPicture& c, std::ostream* os)
{
    *os << c.name;
}

class Lv2WindowsFirstPicture : public Lv2WindowWithoutPlugin,
                               public ::testing::WithParamInterface<FirstPicture>
{
};

// Qtractor sends every control port's value right after it opens a plug-in's window, and runs no
// plug-in while its transport is stopped: the window's first picture shows those values. A host
// that sends nothing sees the parameters' defaults, not the switches lit at AMOUNT 0 % that the
// editor shows until its timer first reads the parameters.
TEST_P(Lv2WindowsFirstPicture, ShowsTheValuesTheWindowHasWhenItOpens)
{
    const auto& c = GetParam();
    const auto expected = editorPicture(c.shows);
    const int freeWheeling = world.portIndex(TARVELL_LV2_URI, "freeWheeling");
    const int enabled = world.portIndex(TARVELL_LV2_URI, "enabled");
    ASSERT_GE(freeWheeling, 0);
    ASSERT_GE(enabled, 0);

    host = std::make_unique<tarvell::vst3host::HostWindow>(760, 1200);
    ASSERT_TRUE(host->ok()) << "no X display";
    window = std::make_unique<Window>(uiBinary(), TARVELL_LV2_URI, map, host->id());
    ASSERT_TRUE(window->ok()) << window->error();
    if (c.portEvents)
    {
        window->portEvent(static_cast<std::uint32_t>(freeWheeling), 0.0f);
        window->portEvent(static_cast<std::uint32_t>(enabled), 1.0f);
        sendValues(c.shows.power ? 1.0f : 0.0f, c.shows.beat ? 1.0f : 0.0f, c.shows.amount);
    }

    std::vector<std::uint32_t> first;
    ASSERT_TRUE(idleUntil(
        [&]
        {
            auto now = pixels();
            if (now.empty() || std::all_of(now.begin(), now.end(), [&](auto p) { return p == now.front(); }))
                return false;
            first = std::move(now);
            return true;
        }))
        << "the window never painted";
    const auto w = pluginWindow();
    keep({w.width, w.height, first}, std::string("first-picture-") + c.name + "-window");
    keep(expected, std::string("first-picture-") + c.name + "-editor");
    EXPECT_EQ(differences(first, expected), 0u)
        << c.name << ": the first picture is not the editor's at " << describe(c.shows);
    EXPECT_TRUE(window->events().empty()) << window->events().size() << " events went to the host";
}

INSTANTIATE_TEST_SUITE_P(Hosts, Lv2WindowsFirstPicture,
                         ::testing::Values(FirstPicture{"qtractor", true, {true, true, 0.3f}},
                                           FirstPicture{"silent host", false, {true, false, 0.7f}}),
                         tarvell::test::CaseName{});

// A host's value for a control the user is dragging is ignored until the user lets go: a host that
// echoes the window's own writes late would pull the knob back under the hand. Other controls
// follow the host meanwhile.
TEST_F(Lv2WindowWithoutPlugin, TheKnobUnderTheUsersHandIgnoresTheHostUntilLetGo)
{
    const auto held = editorPicture({true, true, 0.75f});
    const auto released = editorPicture({true, true, 0.8f});
    open({}, [&] { sendValues(ports.powerDefault, ports.beatDefault, ports.amountDefault); });
    ASSERT_FALSE(HasFatalFailure());

    const auto [x, y] = onScreen(kKnobX, kKnobY);
    tarvell::test::buttonOnScreen(x, y, true);
    for (int dy = 5; dy <= 15; dy += 5)
        tarvell::test::moveOnScreen(x, y - dy);
    ASSERT_TRUE(
        idleUntil([&] { return std::abs(window->written(ports.amount).value_or(0.0f) - 0.75f) < 1e-6f; }))
        << "the drag wrote " << window->written(ports.amount).value_or(-1.0f);
    window->portEvent(ports.amount, 0.72f); // an echo of an earlier write
    window->portEvent(ports.beat, 1.0f);
    EXPECT_TRUE(waitForPicture(held, "held"));

    for (int dy = 20; dy <= 30; dy += 5)
        tarvell::test::moveOnScreen(x, y - dy);
    tarvell::test::buttonOnScreen(x, y - 30, false);
    ASSERT_TRUE(idleUntil([&] { return gestureEnded(ports.amount); })) << "the gesture never ended";
    EXPECT_NEAR(window->written(ports.amount).value_or(-1.0f), 0.8f, 1e-6f);
    EXPECT_TRUE(waitForPicture(released, "released"));

    // Let go, the knob follows the host again.
    window->portEvent(ports.amount, 0.3f);
    EXPECT_TRUE(waitForPicture(editorPicture({true, true, 0.3f}), "after"));
}

// The host's ui:scaleFactor, at opening or changed later through the options interface: the window
// reports the panel's size times the scale and draws the editor at it.
struct HostScale
{
    const char* name;
    std::optional<float> atOpening;
    std::optional<float> later;
    float shown;
};

void PrintTo(const HostScale& c, std::ostream* os)
{
    *os << c.name;
}

class Lv2WindowAtHostScale : public Lv2WindowWithoutPlugin, public ::testing::WithParamInterface<HostScale>
{
};

TEST_P(Lv2WindowAtHostScale, ReportsAndDrawsAtTheHostsScale)
{
    const auto& c = GetParam();
    const Values defaults{true, false, 0.7f};
    const auto expected = editorPicture(defaults, c.shown);
    UiOptions options;
    options.scaleFactor = c.atOpening;
    open(options, [&] { sendValues(ports.powerDefault, ports.beatDefault, ports.amountDefault); });
    ASSERT_FALSE(HasFatalFailure());
    if (c.later)
    {
        ASSERT_TRUE(window->setScaleFactor(*c.later));
        ASSERT_TRUE(idleUntil(
            [&] {
                return pluginWindow().width == window->reportedWidth() &&
                       window->reportedWidth() == expected.width;
            }));
    }
    EXPECT_EQ(window->reportedWidth(), expected.width) << c.name;
    EXPECT_EQ(window->reportedHeight(), expected.height) << c.name;
    EXPECT_TRUE(waitForPicture(expected, std::string("host-scale-") + c.name));
}

INSTANTIATE_TEST_SUITE_P(Scales, Lv2WindowAtHostScale,
                         ::testing::Values(HostScale{"none", std::nullopt, std::nullopt, 1.0f},
                                           HostScale{"two", 2.0f, std::nullopt, 2.0f},
                                           HostScale{"one and a half", 1.5f, std::nullopt, 1.5f},
                                           HostScale{"two sent later", std::nullopt, 2.0f, 2.0f}),
                         tarvell::test::CaseName{});

// A GTK host passes its scale to the plug-in in its process through the environment alone
// (jalv.gtk3 with GDK_SCALE=2 sends no ui:scaleFactor): the window counts it as the desktop's, below
// the host's own option. Each case opens the window in a process of its own with that environment.
struct GtkEnvironment
{
    const char* name;
    std::vector<std::string> variables;
    std::optional<float> hostScale;
    float shown;
};

void PrintTo(const GtkEnvironment& c, std::ostream* os)
{
    *os << c.name;
}

class Lv2WindowInGtkEnvironment : public Lv2WindowWithoutPlugin,
                                  public ::testing::WithParamInterface<GtkEnvironment>
{
};

TEST_P(Lv2WindowInGtkEnvironment, DrawsAtTheEnvironmentsScale)
{
    const auto& c = GetParam();
    const auto expected = editorPicture({true, false, 0.7f}, c.shown);

    // This environment without any GDK scale of its own, and the case's.
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("GDK_", 0) != 0)
            variables.emplace_back(*e);
    variables.insert(variables.end(), c.variables.begin(), c.variables.end());
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    const auto output =
        std::filesystem::temp_directory_path() / ("tarvell_ui_probe_" + std::to_string(getpid()));
    std::string program = TARVELL_LV2_UI_PROBE, path = output.string(),
                scale = c.hostScale ? std::to_string(*c.hostScale) : std::string();
    std::vector<char*> argv{program.data(), path.data()};
    if (c.hostScale)
        argv.push_back(scale.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probe failed: status " << status;

    std::ifstream in(output, std::ios::binary);
    int reportedWidth = 0, reportedHeight = 0, width = 0, height = 0;
    in >> reportedWidth >> reportedHeight >> width >> height;
    in.get();
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(std::max(0, width * height)));
    in.read(reinterpret_cast<char*>(shown.data()),
            static_cast<std::streamsize>(shown.size() * sizeof(std::uint32_t)));
    ASSERT_TRUE(in.good()) << "the probe's output is short";
    in.close();
    std::filesystem::remove(output);

    EXPECT_EQ(reportedWidth, expected.width) << c.name;
    EXPECT_EQ(reportedHeight, expected.height) << c.name;
    EXPECT_EQ(width, expected.width) << c.name;
    EXPECT_EQ(height, expected.height) << c.name;
    keep({width, height, shown}, std::string("gtk-") + c.name + "-window");
    keep(expected, std::string("gtk-") + c.name + "-editor");
    EXPECT_EQ(differences(shown, expected), 0u) << c.name << ": not the editor's picture at " << c.shown;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, Lv2WindowInGtkEnvironment,
    ::testing::Values(GtkEnvironment{"none", {}, std::nullopt, 1.0f},
                      GtkEnvironment{"gdk_scale_2", {"GDK_SCALE=2"}, std::nullopt, 2.0f},
                      GtkEnvironment{"gdk_dpi_scale_1_5", {"GDK_DPI_SCALE=1.5"}, std::nullopt, 1.5f},
                      GtkEnvironment{"host_scale_over_gdk_scale", {"GDK_SCALE=2"}, 1.5f, 1.5f}),
    tarvell::test::CaseName{});

// Every thread the window's library starts has ended when the last window's cleanup returns, and
// the host's dlclose then unmaps the library: it can be unloaded safely, again and again.
TEST_F(Lv2WindowWithoutPlugin, NoThreadOutlivesTheLastWindowAndTheLibraryUnloads)
{
    const std::string library = std::filesystem::path(uiBinary()).filename().string();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_FALSE(tarvell::test::isMapped("/" + library));
        const auto before = threadCount();
        open({}, [&] { sendValues(1.0f, 0.0f, 0.7f); });
        ASSERT_FALSE(HasFatalFailure());
        settledPixels();
        EXPECT_GT(threadCount(), before)
            << "the open window runs no thread of its own (the framework's timer)";
        window->close();
        EXPECT_EQ(threadCount(), before) << "threads of the window's library outlived it";
        close();
        EXPECT_FALSE(tarvell::test::isMapped("/" + library)) << "the library stayed mapped";
    }
}
} // namespace
