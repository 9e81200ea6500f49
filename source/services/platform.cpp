// The framework's X window system and Xlib's declarations, for the desktop's settings.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform.h"

#include "desktop_scale.h"

#include <cstdlib>

#include <algorithm>
#include <vector>

namespace tarvell::platform
{
namespace
{
std::function<juce::String()>& languageOverride()
{
    static std::function<juce::String()> provider;
    return provider;
}

std::function<void(const juce::URL&)>& browserOverride()
{
    static std::function<void(const juce::URL&)> launcher;
    return launcher;
}

std::function<float()>& desktopScaleOverride()
{
    static std::function<float()> provider;
    return provider;
}

std::function<juce::String(const char*)>& environmentOverride()
{
    static std::function<juce::String(const char*)> provider;
    return provider;
}

std::vector<DesktopScaleWatch*>& watches()
{
    static std::vector<DesktopScaleWatch*> list;
    return list;
}

juce::String environment(const char* name)
{
    if (auto& provider = environmentOverride())
        return provider(name);
    const char* value = std::getenv(name);
    return value != nullptr ? juce::String::fromUTF8(value) : juce::String();
}

#if JUCE_LINUX || JUCE_BSD
// The default look-and-feel decides every typeface in the process. This one maps the
// names the product asks for onto installed faces, so Japanese never renders as boxes.
class ResolvingLookAndFeel final : public juce::LookAndFeel_V4, private juce::DeletedAtShutdown
{
public:
    ResolvingLookAndFeel() { juce::Desktop::getInstance().setDefaultLookAndFeel(this); }

    ~ResolvingLookAndFeel() override
    {
        if (&juce::Desktop::getInstance().getDefaultLookAndFeel() == this)
            juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
        clearSingletonInstance();
    }

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override
    {
        // A requested face that is not installed comes back without a name and draws
        // nothing. The names the product asks for are faces with CJK glyphs: use one that is.
        auto typeface = LookAndFeel_V4::getTypefaceForFont(font);
        if (typeface == nullptr || typeface->getName().isEmpty())
        {
            juce::Font resolved(font);
            resolved.setTypefaceName(installedTypefaceFor({}));
            return juce::Typeface::createSystemTypefaceFor(resolved);
        }
        return typeface;
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(ResolvingLookAndFeel)
};

JUCE_IMPLEMENT_SINGLETON(ResolvingLookAndFeel)

// The desktop's XSETTINGS window scaling factor, read through the framework's own X connection
// (a connection of our own per look would cost the X server a client each time). Empty without
// an X display; `reachable` tells whether there is one.
std::optional<int> readWindowScalingFactor(bool& reachable)
{
    reachable = false;
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    reachable = true;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const Atom settings = x->xInternAtom(display, "_XSETTINGS_SETTINGS", False);
    const ::Window owner = x->xGetSelectionOwner(display, x->xInternAtom(display, "_XSETTINGS_S0", False));
    if (owner == None || settings == None)
        return std::nullopt;

    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<int> factor;
    if (x->xGetWindowProperty(display, owner, settings, 0, 1L << 16, False, settings, &type, &format, &items,
                              &remaining, &data) == Success &&
        data != nullptr)
    {
        if (type == settings && format == 8)
            factor = desktop_scale::windowScalingFactorFromXSettings(data, items);
        x->xFree(data);
    }
    return factor;
}

// The framework's reader of the desktop's settings tells its listeners which setting changed
// when the settings owner's property does.
struct XSettingsRelay final : juce::XWindowSystemUtilities::XSettings::Listener
{
    void settingChanged(const juce::XWindowSystemUtilities::XSetting& setting) override
    {
        if (setting.name == juce::XWindowSystem::getWindowScalingFactorSettingName())
            announceDesktopScaleChange();
    }
};

XSettingsRelay& relay()
{
    static XSettingsRelay instance;
    return instance;
}

// The reader in place now: the framework makes a new one when a new settings daemon starts.
juce::XWindowSystemUtilities::XSettings* currentXSettings()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getXSettings() : nullptr;
}

// The standard output of a desktop settings tool, or nothing when it is not installed or slow.
juce::String askTool(const char* executable, const juce::String& arguments)
{
    juce::ChildProcess tool;
    if (!juce::File(executable).existsAsFile() ||
        !tool.start(juce::String(executable) + " " + arguments, juce::ChildProcess::wantStdOut) ||
        !tool.waitForProcessToFinish(200) || tool.getExitCode() != 0)
        return {};
    return tool.readAllProcessOutput();
}

// The settings tools cost a process each and may keep the host's message thread waiting: they
// are asked once per process. A desktop that changes its scale live publishes it through
// XSETTINGS, which is read every time.
struct ToolAnswers
{
    std::optional<double> ubuntu, gnome;
};

const ToolAnswers& toolAnswers()
{
    static const ToolAnswers answers{
        desktop_scale::ubuntuScaleFromDconf(
            askTool("/usr/bin/dconf", "read /com/ubuntu/user-interface/scale-factor")),
        desktop_scale::gnomeScaleFromGsettings(
            askTool("/usr/bin/gsettings", "get org.gnome.desktop.interface scaling-factor"))};
    return answers;
}
#endif
} // namespace

juce::String languageTagFromLocale(const juce::String& localeName)
{
    auto name =
        localeName.upToFirstOccurrenceOf(".", false, false).upToFirstOccurrenceOf("@", false, false).trim();
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return {};
    return name.replaceCharacter('_', '-');
}

juce::String displayLanguage()
{
    if (auto& provider = languageOverride())
        return provider();

#if JUCE_MAC
    return juce::SystemStats::getDisplayLanguage();
#else
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const auto value = environment(variable);
        if (value.isNotEmpty())
            return languageTagFromLocale(value);
    }
    return {};
#endif
}

juce::String installedTypefaceFor(const juce::String& requestedName)
{
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    if (requestedName.isNotEmpty() && installed.contains(requestedName))
        return requestedName;

    // Faces with Japanese and Chinese glyphs that Debian packages install.
    static const char* const cjkFaces[] = {"Noto Sans CJK JP",    "Noto Sans CJK SC",   "IPAPGothic",
                                           "IPAGothic",           "TakaoPGothic",       "VL PGothic",
                                           "Droid Sans Fallback", "WenQuanYi Micro Hei"};
    for (const char* face : cjkFaces)
        if (installed.contains(face))
            return face;

    return juce::Font::getDefaultSansSerifFontName();
}

void installTypefaceResolver()
{
#if JUCE_LINUX || JUCE_BSD
    // The desktop first: shutdown deletes in reverse order of creation, and the resolver's
    // destructor still talks to the desktop.
    juce::Desktop::getInstance();
    ResolvingLookAndFeel::getInstance();
#endif
}

void openInBrowser(const juce::URL& url)
{
    if (auto& launcher = browserOverride())
    {
        launcher(url);
        return;
    }
    url.launchInDefaultBrowser();
}

float desktopScale(juce::Rectangle<int> screenArea)
{
    if (auto& provider = desktopScaleOverride())
        return provider();

#if JUCE_LINUX || JUCE_BSD
    desktop_scale::Sources sources;
    sources.gdkScale = desktop_scale::gdkScaleFromEnvironment(environment("GDK_SCALE"));
    sources.gdkDpiScale = desktop_scale::gdkDpiScaleFromEnvironment(environment("GDK_DPI_SCALE"));
    if (sources.gdkScale)
        return (float)desktop_scale::choose(sources); // GTK asks nothing else then
    bool reachable = false;
    sources.windowScalingFactor = readWindowScalingFactor(reachable);
    if (!reachable)
    {
        // No X display: nothing is shown, and the framework must not ask about screens.
        desktop_scale::Sources environmentOnly;
        environmentOnly.gdkDpiScale = sources.gdkDpiScale;
        return (float)desktop_scale::choose(environmentOnly);
    }
    if (sources.windowScalingFactor.value_or(0) <= 0)
    {
        const auto& answers = toolAnswers();
        sources.ubuntuScale = answers.ubuntu;
        sources.gnomeScale = answers.gnome;
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(screenArea))
            sources.dpi = display->dpi;
    }
    return (float)desktop_scale::choose(sources);
#else
    juce::ignoreUnused(screenArea);
    return 1.0f;
#endif
}

// Watches come and go with editors, on the message thread or, as the VST3 wrapper makes and
// deletes editors from the host's thread, under the message-thread lock; the desktop announces on
// the message thread.
DesktopScaleWatch::DesktopScaleWatch(std::function<void()> changed) : onChange(std::move(changed))
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    watches().push_back(this);
#if JUCE_LINUX || JUCE_BSD
    // Added again for every watch, in case the reader has been replaced (a list holds it once).
    if (auto* settings = currentXSettings())
        settings->addListener(&relay());
#endif
}

DesktopScaleWatch::~DesktopScaleWatch()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    auto& list = watches();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
#if JUCE_LINUX || JUCE_BSD
    if (list.empty())
        if (auto* settings = currentXSettings())
            settings->removeListener(&relay());
#endif
}

void announceDesktopScaleChange()
{
    // A watch may go while an earlier one is called: call those still listed, each once.
    const auto called = watches();
    for (auto* watch : called)
    {
        const auto& list = watches();
        if (std::find(list.begin(), list.end(), watch) != list.end())
            watch->onChange();
    }
}

void setDisplayLanguageOverride(std::function<juce::String()> provider)
{
    languageOverride() = std::move(provider);
}

void setBrowserLauncherOverride(std::function<void(const juce::URL&)> launcher)
{
    browserOverride() = std::move(launcher);
}

void setDesktopScaleOverride(std::function<float()> provider)
{
    desktopScaleOverride() = std::move(provider);
}

void setEnvironmentOverride(std::function<juce::String(const char*)> provider)
{
    environmentOverride() = std::move(provider);
}
} // namespace tarvell::platform
