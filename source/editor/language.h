#pragma once

#include <juce_core/juce_core.h>

namespace tarvell
{
// Japanese texts when the display language begins with "ja" (case-sensitive), English
// otherwise. Decided afresh at every call, never cached.
bool useJapaneseTexts();

// The default sans-serif typeface the rule picks for a display language; empty for
// "leave it as it is".
juce::String typefaceForLanguage(const juce::String& language);

// The typeface rule, run at each editor construction: "zh..." selects "PingFang SC",
// "ja..." selects "Arial Unicode MS" as the process-wide default sans-serif face;
// anything else leaves it as it is.
void applyTypefaceRule();
} // namespace tarvell
