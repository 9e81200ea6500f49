/*
 * Picks the editor's texts and its default sans-serif typeface from the prefix of the platform's
 * display language.
 */
#include "language.h"

#include "../services/platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvell
{
bool useJapaneseTexts()
{
    return platform::displayLanguage().startsWith("ja");
}

juce::String typefaceForLanguage(const juce::String& language)
{
    if (language.startsWith("zh"))
        return "PingFang SC";
    if (language.startsWith("ja"))
        return "Arial Unicode MS";
    return {};
}

void applyTypefaceRule()
{
    // Installed on every call, whatever the language; only a "zh" or "ja" prefix then changes the
    // default face.
    platform::installTypefaceResolver();

    const auto typeface = typefaceForLanguage(platform::displayLanguage());
    if (typeface.isNotEmpty())
        juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName(typeface);
}
} // namespace tarvell
