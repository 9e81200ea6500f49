// The desktop's display scale from what Linux desktops publish: the XSETTINGS property (laid out
// by hand here after the XSETTINGS protocol), the answers of dconf and gsettings, GTK's scale from
// the environment (read as GTK 3 reads GDK_SCALE and GDK_DPI_SCALE), and the order in which the
// framework weighs them for its standalone programs, GTK's environment first.

#include "services/desktop_scale.h"
#include "services/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace tarvell::desktop_scale;

// One XSETTINGS setting as the protocol lays it out.
struct Setting
{
    int type; // 0 integer, 1 string, 2 colour
    std::string name;
    std::vector<unsigned char> value;
};

std::vector<unsigned char> xsettings(const std::vector<Setting>& settings, bool bigEndian = false,
                                     int claimedCount = -1)
{
    std::vector<unsigned char> d;
    const auto card16 = [&](unsigned v)
    {
        const unsigned char lo = (unsigned char)(v & 0xff), hi = (unsigned char)(v >> 8);
        d.insert(d.end(), bigEndian ? std::initializer_list<unsigned char>{hi, lo}
                                    : std::initializer_list<unsigned char>{lo, hi});
    };
    const auto card32 = [&](unsigned v)
    {
        if (bigEndian)
            card16(v >> 16), card16(v & 0xffff);
        else
            card16(v & 0xffff), card16(v >> 16);
    };
    const auto pad = [&] { d.resize((d.size() + 3) & ~(size_t)3, 0); };

    d.insert(d.end(), {(unsigned char)(bigEndian ? 1 : 0), 0, 0, 0});
    card32(7); // serial
    card32(claimedCount < 0 ? (unsigned)settings.size() : (unsigned)claimedCount);
    for (const auto& s : settings)
    {
        d.insert(d.end(), {(unsigned char)s.type, 0});
        card16((unsigned)s.name.size());
        d.insert(d.end(), s.name.begin(), s.name.end());
        pad();
        card32(3); // last change
        if (s.type == 1)
            card32((unsigned)s.value.size());
        d.insert(d.end(), s.value.begin(), s.value.end());
        pad();
    }
    return d;
}

std::vector<unsigned char> int32(unsigned v, bool bigEndian = false)
{
    const std::vector<unsigned char> le{(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                        (unsigned char)(v >> 24)};
    return bigEndian ? std::vector<unsigned char>{le[3], le[2], le[1], le[0]} : le;
}

std::optional<int> scalingFactorIn(const std::vector<unsigned char>& data)
{
    return windowScalingFactorFromXSettings(data.data(), data.size());
}

const Setting theme{1, "Net/ThemeName", {'A', 'd', 'w', 'a', 'i', 't', 'a'}};
const Setting colour{2, "Gtk/Color", {1, 0, 2, 0, 3, 0, 4, 0}};
const Setting dpi{0, "Xft/DPI", int32(98304)};

TEST(DesktopScale, WindowScalingFactorIsFoundAmongTheSettings)
{
    EXPECT_EQ(scalingFactorIn(xsettings({{0, "Gdk/WindowScalingFactor", int32(2)}})), 2);
    EXPECT_EQ(scalingFactorIn(xsettings({theme, colour, dpi, {0, "Gdk/WindowScalingFactor", int32(3)}})), 3);
    EXPECT_EQ(scalingFactorIn(xsettings({theme, {0, "Gdk/WindowScalingFactor", int32(2, true)}}, true)), 2);
    EXPECT_EQ(scalingFactorIn(xsettings({theme, colour, dpi})), std::nullopt);
    // Only an integer setting of exactly that name counts.
    EXPECT_EQ(scalingFactorIn(xsettings({{1, "Gdk/WindowScalingFactor", {'2'}}})), std::nullopt);
    EXPECT_EQ(scalingFactorIn(xsettings({{0, "Gdk/WindowScalingFactorX", int32(2)}})), std::nullopt);
}

TEST(DesktopScale, MalformedSettingsGiveNothing)
{
    const auto good = xsettings({theme, {0, "Gdk/WindowScalingFactor", int32(2)}});
    // Cut anywhere before the value ends, the property says nothing (and is never read past).
    for (size_t length = 0; length + 4 <= good.size(); ++length)
    {
        const std::vector<unsigned char> cut(good.begin(), good.begin() + (long)length);
        EXPECT_EQ(scalingFactorIn(cut), std::nullopt) << length;
    }
    EXPECT_EQ(windowScalingFactorFromXSettings(nullptr, 100), std::nullopt);
    // More settings claimed than present, an unknown type, a name longer than the data.
    EXPECT_EQ(scalingFactorIn(xsettings({theme}, false, 5)), std::nullopt);
    EXPECT_EQ(scalingFactorIn(xsettings({{7, "Gdk/WindowScalingFactor", int32(2)}})), std::nullopt);
    auto longName = xsettings({{0, "Gdk/WindowScalingFactor", int32(2)}});
    longName[14] = 0xff;
    longName[15] = 0xff;
    EXPECT_EQ(scalingFactorIn(longName), std::nullopt);
}

TEST(DesktopScale, SettingsToolAnswers)
{
    EXPECT_EQ(gnomeScaleFromGsettings("uint32 2\n"), 2.0);
    EXPECT_EQ(gnomeScaleFromGsettings("uint32 0\n"), 0.0);
    EXPECT_EQ(gnomeScaleFromGsettings(""), std::nullopt);
    EXPECT_EQ(gnomeScaleFromGsettings("No such schema \"org.gnome.desktop.interface\"\n"), std::nullopt);

    EXPECT_EQ(ubuntuScaleFromDconf("{'eDP-1': 16}\n"), 2.0);
    EXPECT_EQ(ubuntuScaleFromDconf("{'eDP-1': 12, 'HDMI-1': 12}"), 1.5);
    // Monitors at different scales: which one the window is on is not known here.
    EXPECT_EQ(ubuntuScaleFromDconf("{'eDP-1': 16, 'HDMI-1': 8}"), std::nullopt);
    EXPECT_EQ(ubuntuScaleFromDconf(""), std::nullopt);
    EXPECT_EQ(ubuntuScaleFromDconf("{}"), std::nullopt);
    EXPECT_EQ(ubuntuScaleFromDconf("{'eDP-1': 'big'}"), std::nullopt);
}

struct Case
{
    const char* name;
    Sources sources;
    double expected;
};

TEST(DesktopScale, TheFrameworksOrder)
{
    const Case cases[] = {
        {"nothing but a 96 dpi monitor", {std::nullopt, std::nullopt, std::nullopt, 96.0}, 1.0},
        {"a 4K monitor, 163 dpi, rounds to 2", {std::nullopt, std::nullopt, std::nullopt, 163.0}, 2.0},
        {"a 144 dpi monitor rounds to 2", {std::nullopt, std::nullopt, std::nullopt, 144.0}, 2.0},
        {"no monitor size known", {std::nullopt, std::nullopt, std::nullopt, 0.0}, 1.0},
        {"GNOME's setting before the DPI", {std::nullopt, std::nullopt, 2.0, 96.0}, 2.0},
        {"GNOME's automatic (0) is 1, not the DPI", {std::nullopt, std::nullopt, 0.0, 192.0}, 1.0},
        {"Ubuntu's before GNOME's", {std::nullopt, 1.5, 2.0, 96.0}, 1.5},
        {"XSETTINGS before all", {3, 1.5, 2.0, 96.0}, 3.0},
        {"XSETTINGS 0 does not count", {0, std::nullopt, 2.0, 96.0}, 2.0},
        {"a tiny result counts as 1", {std::nullopt, std::nullopt, 0.05, 96.0}, 1.0},
        {"GDK_SCALE before XSETTINGS", {3, 1.5, 2.0, 96.0, 2, std::nullopt}, 2.0},
        {"GDK_SCALE before a 4K monitor",
         {std::nullopt, std::nullopt, std::nullopt, 163.0, 1, std::nullopt},
         1.0},
        {"GDK_DPI_SCALE on XSETTINGS", {2, std::nullopt, std::nullopt, 96.0, std::nullopt, 1.5}, 3.0},
        {"GDK_DPI_SCALE alone", {std::nullopt, std::nullopt, std::nullopt, 96.0, std::nullopt, 1.5}, 1.5},
        {"GDK_DPI_SCALE on GDK_SCALE", {std::nullopt, std::nullopt, std::nullopt, 96.0, 2, 0.5}, 1.0},
        {"GDK_DPI_SCALE on a tiny result", {std::nullopt, std::nullopt, 0.05, 96.0, std::nullopt, 2.0}, 2.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose(c.sources), c.expected) << c.name;
}

// GTK on X11 fixes its window scale at atol(GDK_SCALE) whenever the variable is set, 1 where that
// gives less than 1 (GTK 4; GTK 3 only mends 0); here at most 8. GDK_DPI_SCALE counts when
// g_ascii_strtod gives anything above 0 (GTK ignores 0).
TEST(DesktopScale, GtkEnvironment)
{
    struct Row
    {
        const char* value;
        std::optional<int> scale;
        std::optional<double> textScale;
    };
    const Row rows[] = {
        {"", std::nullopt, std::nullopt},
        {"2", 2, 2.0},
        {" 3", 3, 3.0},
        {"2.7", 2, 2.7},
        {"0", 1, std::nullopt},
        {"-2", 1, std::nullopt},
        {"abc", 1, std::nullopt},
        {"1.5x", 1, 1.5},
        {"0.5", 1, 0.5},
        {"100", 8, 100.0},
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(gdkScaleFromEnvironment(r.value), r.scale) << "GDK_SCALE=" << r.value;
        EXPECT_EQ(gdkDpiScaleFromEnvironment(r.value), r.textScale) << "GDK_DPI_SCALE=" << r.value;
    }
}

// The environment reaches the desktop's scale, and the display language, through the platform
// layer. With GDK_SCALE set nothing else is asked, so this holds with or without an X display.
TEST(DesktopScale, ThePlatformLayerReadsGtksEnvironment)
{
    struct Row
    {
        const char* gdkScale;
        const char* gdkDpiScale;
        float expected;
    };
    const Row rows[] = {{"2", "", 2.0f}, {"2", "1.5", 3.0f}, {"1", "1.25", 1.25f}, {"0", "", 1.0f}};
    for (const auto& r : rows)
    {
        tarvell::platform::setEnvironmentOverride(
            [&r](const char* name) -> juce::String
            {
                const std::string variable(name);
                return variable == "GDK_SCALE"       ? r.gdkScale
                       : variable == "GDK_DPI_SCALE" ? r.gdkDpiScale
                       : variable == "LANG"          ? "ja_JP.UTF-8"
                                                     : "";
            });
        EXPECT_EQ(tarvell::platform::desktopScale({}), r.expected)
            << "GDK_SCALE=" << r.gdkScale << " GDK_DPI_SCALE=" << r.gdkDpiScale;
        EXPECT_EQ(tarvell::platform::displayLanguage(), "ja-JP");
    }
    tarvell::platform::setEnvironmentOverride({});
}
} // namespace
