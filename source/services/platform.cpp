#include "platform.h"

#include <cstdlib>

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

void setDisplayLanguageOverride(std::function<juce::String()> provider)
{
    languageOverride() = std::move(provider);
}

void setBrowserLauncherOverride(std::function<void(const juce::URL&)> launcher)
{
    browserOverride() = std::move(launcher);
}
} // namespace tarvell::platform
