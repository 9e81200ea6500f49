#include "language.h"

#include "../services/platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvell
{
bool useJapaneseTexts()
{
    return platform::displayLanguage().startsWith("ja");
}

void applyTypefaceRule()
{
    platform::installTypefaceResolver();

    const auto language = platform::displayLanguage();
    auto& defaultLookAndFeel = juce::Desktop::getInstance().getDefaultLookAndFeel();
    if (language.startsWith("zh"))
        defaultLookAndFeel.setDefaultSansSerifTypefaceName("PingFang SC");
    else if (language.startsWith("ja"))
        defaultLookAndFeel.setDefaultSansSerifTypefaceName("Arial Unicode MS");
}
} // namespace tarvell
