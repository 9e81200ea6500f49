/*
 * Builds the About dialog's title and text, and the new-version notice's texts, in English or
 * Japanese, from the product name and version the build sets.
 */
#include "about_and_update.h"

namespace tarvell
{
namespace
{
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}
} // namespace

DialogTexts aboutTexts(bool japanese)
{
    // Lines are joined with LF only, and the last line gets no break after it.
    const juce::String lf("\n");
    juce::String text;
    text << "Version:" << kVersion << lf;
    text << lf;
    if (japanese)
    {
        text << utf8("サウンドデザイン : 燕 春樹") << lf;
        text << utf8("UIデザイン : 風早 澪") << lf;
        text << utf8("開発 : KESTO-AUDIO（ケスト・オーディオ）") << lf;
        text << utf8("販売 : ノースゲート音響商会 & 青灯メディア") << lf;
    }
    else
    {
        text << "Sound design : Haruki Tsubame" << lf;
        text << "UI Design :  Mio Kazahaya" << lf;
        text << "Development : KESTO-AUDIO" << lf;
        text << "Distribute : Northgate Sound Trading & Blue Lantern Media" << lf;
    }
    text << lf;
    text << utf8("Copyright © 2024 KESTO-AUDIO. All rights reserved.");

    const juce::String name(kProductName);
    // The Japanese title puts the product name before its suffix; the English one puts it after
    // "About ".
    return {japanese ? name + utf8("について") : "About " + name, text};
}

NoticeTexts newVersionNoticeTexts(bool japanese)
{
    const juce::String name(kProductName);
    if (japanese)
        return {utf8("新しいバージョンの") + name + utf8("がリリースされています"),
                utf8("Webサイトから新しいバージョンを入手しますか？ "), utf8("はい"), utf8("いいえ")};
    // The button texts are given in order, yes first and no second, matching results 1 and 2 in
    // NoticeTexts.
    return {"New " + name + " is released", "Do you want to get the new version ? ", "Yes, open the webpage",
            "No, check later"};
}
} // namespace tarvell
