/*
 * Turns every text of the panel into glyph outlines. Typefaces::load builds five typefaces from
 * font file bytes. typeset sets each text as one unscaled line, moves it into a rectangle built
 * from the layout and geometry helpers, and stores the outline in a Lettering. logoPath kerns the
 * logo word by hand; every other text goes through textPath. Last, typeset checks four outlines
 * against the rectangles they must stay inside and returns nothing on the first that spills over.
 */
#include "typesetting.h"

#include "artwork/geometry.h"

namespace art
{
namespace
{
using namespace geometry;

juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height, float tracking = 0.0f)
{
    // tracking becomes JUCE's extra kerning factor, space added between characters in proportion
    // to the font height; 0 keeps the typeface's own spacing.
    return juce::Font(typeface).withHeight(height).withExtraKerningFactor(tracking);
}

juce::Path textPath(const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                    juce::Justification justification)
{
    // One line, never squashed or cut short: an overflow must show in the picture, not be hidden.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    const auto box = glyphs.getBoundingBox(0, -1, false);
    // appliedToRectangle positions the box without resizing it: a 60-wide text centred in a
    // 40-wide area starts 10 to the left of that area, which the fit check in typeset then
    // catches.
    const auto placed = justification.appliedToRectangle(box, area);
    glyphs.moveRangeOfGlyphs(0, -1, placed.getX() - box.getX(), placed.getY() - box.getY());
    juce::Path path;
    glyphs.createPath(path);
    return path;
}

juce::Path logoPath(const juce::Font& font)
{
    const auto area = layout::logo.toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, "Tarvell", 0.0f, 0.0f);
    // The T's bar overhangs the a; the font carries no kerning table JUCE reads.
    glyphs.moveRangeOfGlyphs(1, -1, -4.0f, 0.0f);
    // Measured after the shift, so the word is centred with its tightened spacing; everything from
    // glyph 1 on was moved 4 px left as one block.
    const auto box = glyphs.getBoundingBox(0, -1, true);
    // The baseline, laid at y 0, lands 31 px below the logo area's top; only the horizontal
    // position is centred.
    glyphs.moveRangeOfGlyphs(0, -1, area.getCentreX() - box.getCentreX(), area.getY() + 31.0f);
    juce::Path word;
    glyphs.createPath(word);
    return word;
}
} // namespace

std::optional<Typefaces> Typefaces::load(juce::String& error)
{
    // All five files are tried even after one fails, so error ends up naming the last unreadable
    // file.
    auto from = [&error](const char* path) -> juce::Typeface::Ptr
    {
        juce::MemoryBlock data;
        if (!juce::File(path).loadFileAsData(data) || data.isEmpty())
        {
            error = juce::String("cannot read font ") + path;
            return nullptr;
        }
        return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    };

    Typefaces t;
    t.japanese = from("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
    t.logo = from("/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf");
    t.label = from("/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf");
    t.narrow = from("/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Bold.otf");
    t.small = from("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    if (t.japanese == nullptr || t.logo == nullptr || t.label == nullptr || t.narrow == nullptr ||
        t.small == nullptr)
        return std::nullopt;
    return t;
}

std::optional<Lettering> typeset(const Typefaces& fonts, juce::String& problem)
{
    const auto centred = juce::Justification::centred;
    const auto left = juce::Justification::centredLeft;
    Lettering l;

    l.logo = logoPath(fontOf(fonts.logo, 46.0f, 0.04f));
    const auto logo = layout::logo.toFloat();
    l.tagline = textPath("TRANSIENT  DYNAMIC  EQUALISER", fontOf(fonts.small, 8.5f, 0.16f),
                         {logo.getX(), logo.getY() + 41.0f, logo.getWidth(), 10.0f}, centred);

    l.powerCaption = textPath(juce::String::fromUTF8("\xe9\x9b\xbb\xe6\xba\x90"), // power
                              fontOf(fonts.japanese, 14.0f, 0.12f), captionArea(layout::power), centred);
    l.beatCaption =
        textPath("Beat Detect", fontOf(fonts.narrow, 11.0f, 0.0f), captionArea(layout::beat), centred);

    const auto knob = layout::knob.toFloat();
    l.amountCaption = textPath("AMOUNT", fontOf(fonts.label, 13.0f, 0.22f),
                               {knob.getX(), knob.getY() + 8.0f, knob.getWidth(), 14.0f}, centred);
    const auto endFont = fontOf(fonts.japanese, 17.0f);
    // Both end labels sit at the same radius from the knob centre, at -sweep and +sweep; the weak
    // box is centred 4 px left of and 10 px below its point, the strong one 4 px right.
    const auto weakAt = polar(knobCentre, endLabelRadius, -sweep);
    const auto strongAt = polar(knobCentre, endLabelRadius, sweep);
    l.weak =
        textPath(juce::String::fromUTF8("\xe5\xbc\xb1"), endFont,
                 juce::Rectangle<float>(24.0f, 20.0f).withCentre(weakAt.translated(-4.0f, 10.0f)), centred);
    l.strong =
        textPath(juce::String::fromUTF8("\xe5\xbc\xb7"), endFont,
                 juce::Rectangle<float>(24.0f, 20.0f).withCentre(strongAt.translated(4.0f, 10.0f)), centred);

    const auto tab = badgeTab();
    const auto text = badgeText();
    const auto wordFont = fontOf(fonts.label, 9.5f, 0.08f);
    // The word is set half a pixel lower than the tab, but checked below against the tab shrunk by
    // 3 px on each side.
    l.wordSize = textPath("64-BIT", fontOf(fonts.label, 17.0f, 0.0f), tab.translated(0.0f, 0.5f), centred);
    l.doubleWord = textPath("DOUBLE", wordFont, text.withTrimmedTop(8.0f).withHeight(10.0f), left);
    l.precisionWord = textPath("PRECISION", wordFont, text.withTrimmedTop(20.0f).withHeight(10.0f), left);

    l.maker =
        textPath("KESTO-AUDIO", fontOf(fonts.label, 9.5f, 0.35f), {0.0f, 548.0f, 360.0f, 14.0f}, centred);

    // Only these four texts are checked. PRECISION is set once more against the whole text area
    // rather than its 10 px line, so its width is tested against that area.
    const struct
    {
        const juce::Path& path;
        juce::Rectangle<float> area;
        const char* what;
    } fits[] = {
        {l.powerCaption, layout::power.toFloat(), "power caption"},
        {l.beatCaption, layout::beat.toFloat(), "Beat Detect"},
        {l.wordSize, tab.reduced(3.0f), "64-BIT"},
        {textPath("PRECISION", wordFont, text, left), text, "PRECISION"},
    };
    for (const auto& f : fits)
        if (!f.area.contains(f.path.getBounds()))
        {
            problem = juce::String("\"") + f.what + "\" does not fit its rectangle";
            return std::nullopt;
        }
    return l;
}

} // namespace art
