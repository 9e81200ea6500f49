#include "platform.h"

#include "desktop_scale.h"

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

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

juce::String environment(const char* name)
{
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

// The desktop's XSETTINGS, read over a short connection of our own: the framework keeps its
// display to itself. Xlib is loaded the way the framework loads it, so the plug-in does not link
// it. Empty without an X display; `reachable` tells whether there is one.
std::optional<int> readWindowScalingFactor(bool& reachable)
{
    reachable = false;
    struct Display;
    using Atom = unsigned long;
    using Window = unsigned long;

    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr)
        return std::nullopt;
    const auto symbol = [xlib](const char* name) { return dlsym(xlib, name); };
    const auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(symbol("XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<int (*)(Display*)>(symbol("XCloseDisplay"));
    const auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, int)>(symbol("XInternAtom"));
    const auto selectionOwner = reinterpret_cast<Window (*)(Display*, Atom)>(symbol("XGetSelectionOwner"));
    const auto windowProperty =
        reinterpret_cast<int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                                 unsigned long*, unsigned char**)>(symbol("XGetWindowProperty"));
    const auto xFree = reinterpret_cast<int (*)(void*)>(symbol("XFree"));

    std::optional<int> factor;
    Display* display = nullptr;
    if (openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr &&
        selectionOwner != nullptr && windowProperty != nullptr && xFree != nullptr &&
        (display = openDisplay(nullptr)) != nullptr)
    {
        reachable = true;
        const Atom settings = internAtom(display, "_XSETTINGS_SETTINGS", 0);
        const Window owner = selectionOwner(display, internAtom(display, "_XSETTINGS_S0", 0));
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (owner != 0 && settings != 0 &&
            windowProperty(display, owner, settings, 0, 1L << 16, 0, settings, &type, &format, &items,
                           &remaining, &data) == 0 &&
            data != nullptr)
        {
            if (type == settings && format == 8)
                factor = desktop_scale::windowScalingFactorFromXSettings(data, items);
            xFree(data);
        }
        closeDisplay(display);
    }
    dlclose(xlib);
    return factor;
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
    bool reachable = false;
    sources.windowScalingFactor = readWindowScalingFactor(reachable);
    if (!reachable)
        return 1.0f; // no X display: nothing is shown, and the framework must not ask about screens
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
} // namespace tarvell::platform
