/*
 * Paints the plug-in's faceplate at a given display scale. A Panel keeps the lettering, a scale
 * nudged until its inverse is exact, and the plate and knob-cap textures, which are made once at
 * that physical size. render draws the whole panel, or a clipped piece of it, for a PanelState
 * that gives the two switch lights and the knob frame. draw applies the scale as one transform and
 * then paints in layers from the plate up, so later features cover earlier ones. physicalArea maps
 * logical rectangles to whole pixels at the scale.
 */
#include "panel.h"

#include "raster.h"

#include <cmath>
#include <cstring>

namespace art
{
using namespace geometry;

namespace
{

// The bright ink is for captions and long ticks, the dim ink for the tagline, short ticks and
// maker line; amber lights Beat Detect and the value arc, and powerRed lights the power LED.
const juce::Colour printColour{0xffd4d8de};
const juce::Colour dimPrintColour{0xff8d939b};
const juce::Colour amber{0xffffa83a};
const juce::Colour powerRed{0xffff4a2e};

// Silk-screened lettering: paint with a faint dark edge below, as printing on a lit panel shows.
void drawPrinted(juce::Graphics& g, const juce::Path& letters, juce::Colour colour = printColour)
{
    g.setColour(juce::Colours::black.withAlpha(0.55f));
    // The dark copy is one logical unit lower and drawn first, so the ink covers all of it but its
    // lower edge.
    g.fillPath(letters, juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(colour);
    g.fillPath(letters);
}

// A recess cut into the plate: dark floor, shadow under the upper lip, light on the lower lip.
void drawRecess(juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour floor, float scale)
{
    juce::Path hole;
    hole.addRoundedRectangle(area, corner);

    // This faint light copy is one unit lower; once the floor is filled over it, it shows only as
    // a sliver below the hole's bottom edge.
    g.setColour(juce::Colours::white.withAlpha(0.09f));
    g.fillRoundedRectangle(area.translated(0.0f, 1.0f), corner);
    g.setColour(floor);
    g.fillPath(hole);

    // The save state restores the clip when the function returns, so only the lip's shadow is held
    // inside the hole.
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(hole);
    juce::Path lip;
    // The rectangle, 12 units larger than the hole, and the hole's outline, filled even-odd, make
    // a ring around the hole. Its soft shape, offset {0, 2} and clipped to the hole, darkens only
    // the upper part of the floor.
    lip.addRectangle(area.expanded(12.0f));
    lip.setUsingNonZeroWinding(false);
    lip.addRoundedRectangle(area, corner);
    drawSoftShape(g, lip, juce::Colours::black.withAlpha(0.8f), 4.0f, {0.0f, 2.0f}, scale);
}

juce::Path powerSymbol(juce::Point<float> centre, float radius)
{
    juce::Path arc;
    // The ring runs clockwise from 0.22π to 1.78π, leaving a gap of 0.44π at twelve o'clock where
    // the bar stands.
    arc.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, 0.22f * pi, 1.78f * pi, true);
    juce::Path symbol;
    juce::PathStrokeType(radius * 0.28f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(symbol, arc);
    juce::Path bar;
    // The bar runs from 1.25 radii above the centre, through the ring's gap, to 0.15 radii above
    // it; with radius 7 both strokes are 1.96 wide.
    bar.startNewSubPath(centre.x, centre.y - radius * 1.25f);
    bar.lineTo(centre.x, centre.y - radius * 0.15f);
    juce::Path barStroke;
    juce::PathStrokeType(radius * 0.28f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(barStroke, bar);
    symbol.addPath(barStroke);
    return symbol;
}

// A transient: a flat line with one sharp attack, the picture of what Beat Detect listens for.
juce::Path transientSymbol(juce::Point<float> centre, float size)
{
    juce::Path line;
    // y grows downward, so the flat parts lie 0.35 size below the centre. The spike rises to 0.75
    // above it, drops to 0.75 below and settles back; at size 9 the line is 18 units long and
    // stroked 1.98 wide.
    line.startNewSubPath(centre.x - size, centre.y + size * 0.35f);
    line.lineTo(centre.x - size * 0.35f, centre.y + size * 0.35f);
    line.lineTo(centre.x - size * 0.1f, centre.y - size * 0.75f);
    line.lineTo(centre.x + size * 0.2f, centre.y + size * 0.75f);
    line.lineTo(centre.x + size * 0.4f, centre.y + size * 0.35f);
    line.lineTo(centre.x + size, centre.y + size * 0.35f);
    juce::Path stroke;
    juce::PathStrokeType(size * 0.22f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(stroke, line);
    return stroke;
}

juce::Path circle(juce::Point<float> centre, float radius)
{
    juce::Path p;
    p.addEllipse(centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
    return p;
}

} // namespace

juce::Rectangle<int> physicalArea(juce::Rectangle<int> logical, float scale)
{
    // Products such as 48 x 1.1 come out a hair above or below the whole number they stand for.
    constexpr float slack = 1.0e-3f;
    // The outer edges are rounded outward, so the pixels cover the whole rectangle. At scale 1.5
    // the power rectangle {51, 61, 51, 76} spans 76.5, 91.5 to 153, 205.5, which gives {76, 91,
    // 77, 115}.
    const auto r = logical.toFloat() * scale;
    const int left = (int)std::floor(r.getX() + slack), top = (int)std::floor(r.getY() + slack);
    const int right = (int)std::ceil(r.getRight() - slack), bottom = (int)std::ceil(r.getBottom() - slack);
    return {left, top, right - left, bottom - top};
}

float invertibleScale(float scale)
{
    // The next float up until 1/s * s is exactly 1 in float (a step or two at most), so that
    // drawing a physical picture through the inverse transform is a plain copy.
    for (int step = 0; step < 16 && scale * (1.0f / scale) != 1.0f; ++step)
        scale = std::nextafter(scale, 2.0f * scale);
    // A scale that already inverts exactly, such as 1, comes back unchanged; after 16 steps the
    // last value is returned as it stands.
    return scale;
}

Panel::Panel(Lettering lettering, float scale)
    : letters(std::move(lettering)), drawingScale(invertibleScale(scale))
{
    // The textures are made once at the panel's physical size for the adjusted scale and reused by
    // every render; at 1.25 the surface is 450 × 725 pixels.
    const auto size = physicalArea(layout::panel, drawingScale);
    surface = makeBrushedSurface(size.getWidth(), size.getHeight(), 0x7a5e11u, drawingScale);
    // The cap texture comes with the top-left corner at which drawKnob places it.
    auto cap = makeSpunMetalDisc(knobCentre, capRadius, 0x0c4b1du, drawingScale);
    knobCap = cap.image;
    knobCapAt = cap.topLeft;
}

size_t Panel::textureBytes() const
{
    size_t total = 0;
    for (const auto* image : {&surface, &knobCap})
    {
        const juce::Image::BitmapData data(*image, juce::Image::BitmapData::readOnly);
        // Each row counts at its stride, not its width, so any padding at the ends of rows is
        // included.
        total += (size_t)data.lineStride * (size_t)data.height;
    }
    return total;
}

juce::Image Panel::render(const PanelState& state, juce::Image::PixelFormat format) const
{
    const auto whole = physicalArea(layout::panel, drawingScale);
    // The image is the panel's physical size, 360 × 580 at scale 1.
    juce::Image image(format, whole.getWidth(), whole.getHeight(), false);
    juce::Graphics g(image);
    draw(g, state);
    return image;
}

juce::Image Panel::render(const PanelState& state, juce::Image::PixelFormat format,
                          juce::Rectangle<int> area) const
{
    // Drawn on a canvas of the whole panel, clipped to the area: drawing at the same coordinates
    // is what makes the pixels those of the whole render (moving the origin would round
    // differently here and there). Only what reaches the area is drawn.
    const auto whole = physicalArea(layout::panel, drawingScale);
    // Holding the area inside the panel keeps the row copy below from reading outside the canvas.
    area = area.getIntersection(whole);
    juce::Image canvas(format, whole.getWidth(), whole.getHeight(), false);
    {
        juce::Graphics g(canvas);
        g.reduceClipRegion(area);
        draw(g, state);
    }

    juce::Image piece(format, area.getWidth(), area.getHeight(), false);
    const juce::Image::BitmapData from(canvas, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                       juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(piece, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy(to.getLinePointer(y), from.getLinePointer(y), (size_t)(area.getWidth() * to.pixelStride));
    return piece;
}

void Panel::draw(juce::Graphics& g, const PanelState& state) const
{
    // With the scale as one transform, every drawing step below works in the logical coordinates
    // of layout and geometry; at 1 no transform is added.
    if (drawingScale != 1.0f)
        g.addTransform(juce::AffineTransform::scale(drawingScale));
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // The plate texture goes first, and each later step paints over what is already there.
    drawPhysical(g, surface, {0, 0}, drawingScale);

    drawFrame(g);
    drawLogo(g);
    // Power and Beat Detect differ only in rectangle, caption, light state and colour, plus the
    // legend chosen by the last argument.
    drawPushButton(g, layout::power, letters.powerCaption, state.powerLit, powerRed, true);
    drawKnobSection(g, state.knobFrame);
    drawPushButton(g, layout::beat, letters.beatCaption, state.beatLit, amber, false);
    drawBadge(g);
    drawFooter(g);
}

void Panel::drawFrame(juce::Graphics& g) const
{
    const auto bounds = layout::panel.toFloat();

    // Bevelled edge of the plate.
    g.setColour(juce::Colours::black.withAlpha(0.85f));
    // A dark 1-unit border with a light line inside it along the top and left and a darker one
    // along the bottom and right: the plate is lit from the upper left.
    g.drawRect(bounds, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    g.fillRect(1.0f, 1.0f, bounds.getWidth() - 2.0f, 1.0f);
    g.fillRect(1.0f, 1.0f, 1.0f, bounds.getHeight() - 2.0f);
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillRect(1.0f, bounds.getHeight() - 2.0f, bounds.getWidth() - 2.0f, 1.0f);
    g.fillRect(bounds.getWidth() - 2.0f, 1.0f, 1.0f, bounds.getHeight() - 2.0f);

    // Engraved rules between the control rows.
    auto groove = [&g](float y, float x0, float x1)
    {
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        g.fillRect(x0, y, x1 - x0, 1.0f);
        g.setColour(juce::Colours::white.withAlpha(0.07f));
        g.fillRect(x0, y + 1.0f, x1 - x0, 1.0f);
    };
    // One groove at y 420, between the knob's area, which ends at 404, and the Beat Detect row,
    // which starts at 437. A dark line over a light one reads as cut into the plate.
    groove(420.0f, 22.0f, 338.0f);
}

void Panel::drawLogo(juce::Graphics& g) const
{
    const auto& word = letters.logo;
    const auto wordBox = word.getBounds();
    // First the shadow, then a pale copy raised 0.6 units that lights the letters' upper edges,
    // then the metal fill over both.
    drawSoftShape(g, word, juce::Colours::black.withAlpha(0.9f), 3.0f, {0.0f, 2.0f}, drawingScale);
    g.setColour(juce::Colours::white.withAlpha(0.25f));
    g.fillPath(word, juce::AffineTransform::translation(0.0f, -0.6f));
    // The gradient runs top to bottom over the word's own bounds; the stops at 0.48 and 0.52 make
    // a sudden change of tone across its middle.
    juce::ColourGradient metal(juce::Colour(0xfff4f6f8), 0.0f, wordBox.getY(), juce::Colour(0xff9ea4ac), 0.0f,
                               wordBox.getBottom(), false);
    metal.addColour(0.48, juce::Colour(0xffdfe3e8));
    metal.addColour(0.52, juce::Colour(0xffb7bdc5));
    g.setGradientFill(metal);
    g.fillPath(word);

    drawPrinted(g, letters.tagline, dimPrintColour);
}

void Panel::drawPushButton(juce::Graphics& g, juce::Rectangle<int> area, const juce::Path& caption, bool lit,
                           juce::Colour ledColour, bool isPower) const
{
    const auto box = area.toFloat();
    const float cx = box.getCentreX();

    drawPrinted(g, caption);

    // LED in a small bezel.
    const juce::Point<float> led{cx, box.getY() + 25.0f};
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.fillPath(circle(led, 5.0f));
    g.setColour(juce::Colours::white.withAlpha(0.12f));
    g.drawEllipse(led.x - 5.0f, led.y - 4.5f, 10.0f, 10.0f, 0.8f);
    // Lit, it gets a soft glow in its colour and a lens bright toward the upper left; unlit, a
    // dark lens shaded from top to bottom.
    if (lit)
    {
        drawSoftShape(g, circle(led, 4.0f), ledColour.withAlpha(0.85f), 9.0f, {}, drawingScale);
        juce::ColourGradient lens(juce::Colours::white, led.x - 0.8f, led.y - 1.0f, ledColour, led.x + 3.5f,
                                  led.y + 3.5f, true);
        lens.addColour(0.35, ledColour.brighter(0.6f));
        g.setGradientFill(lens);
    }
    else
    {
        juce::ColourGradient lens(ledColour.darker(1.6f).withMultipliedSaturation(0.6f), led.x, led.y - 3.0f,
                                  ledColour.darker(3.5f), led.x, led.y + 3.5f, false);
        g.setGradientFill(lens);
    }
    g.fillPath(circle(led, 3.6f));
    g.setColour(juce::Colours::white.withAlpha(lit ? 0.8f : 0.35f));
    // A small highlight on the lens, stronger when lit.
    g.fillEllipse(led.x - 1.9f, led.y - 2.6f, 1.8f, 1.4f);

    // Square push button in a recess; lit means latched down.
    const auto recess = juce::Rectangle<float>(40.0f, 40.0f).withCentre({cx, box.getBottom() - 22.0f});
    drawRecess(g, recess, 7.0f, juce::Colour(0xff0d0e10), drawingScale);

    const float press = lit ? 1.0f : 0.0f;
    // The cap is 33 × 33, inset 3.5 units, and sits 1 unit lower when lit, since a latched button
    // rests deeper.
    const auto cap = recess.reduced(3.5f).translated(0.0f, press);
    juce::Path capShape;
    capShape.addRoundedRectangle(cap, 5.0f);
    {
        // The clip to the recess keeps the cap's shadow on the floor; a pressed cap casts a
        // smaller, shorter shadow.
        juce::Graphics::ScopedSaveState state(g);
        juce::Path hole;
        hole.addRoundedRectangle(recess, 7.0f);
        g.reduceClipRegion(hole);
        drawSoftShape(g, capShape, juce::Colours::black.withAlpha(0.9f), lit ? 2.0f : 3.5f,
                      {0.0f, lit ? 1.0f : 2.5f}, drawingScale);
    }

    juce::ColourGradient body(juce::Colour(lit ? 0xff4a4e55 : 0xff565a62), 0.0f, cap.getY(),
                              juce::Colour(lit ? 0xff25272b : 0xff2a2c31), 0.0f, cap.getBottom(), false);
    g.setGradientFill(body);
    g.fillPath(capShape);

    // Rim light along the top edge of the cap, shade along the bottom.
    juce::ColourGradient rim(juce::Colours::white.withAlpha(lit ? 0.22f : 0.32f), 0.0f, cap.getY(),
                             juce::Colours::transparentWhite, 0.0f, cap.getY() + cap.getHeight() * 0.6f,
                             false);
    g.setGradientFill(rim);
    // The rim light fades out 60 % of the way down the cap.
    g.drawRoundedRectangle(cap.reduced(0.5f), 4.5f, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawRoundedRectangle(cap, 5.0f, 0.8f);

    // Face: a slight dish, so the middle catches less light than the edges.
    juce::ColourGradient dish(juce::Colours::black.withAlpha(0.18f), cap.getCentreX(), cap.getCentreY(),
                              juce::Colours::transparentBlack, cap.getCentreX(), cap.getY() + 2.0f, true);
    g.setGradientFill(dish);
    g.fillRoundedRectangle(cap.reduced(3.0f), 3.0f);

    // Legend, backlit when the switch is on.
    const auto legend = isPower ? powerSymbol(cap.getCentre(), 7.0f) : transientSymbol(cap.getCentre(), 9.0f);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    // A dark copy 0.8 units higher lies under the legend, so the legend looks set into the face.
    g.fillPath(legend, juce::AffineTransform::translation(0.0f, -0.8f));
    // When lit, the legend glows in the LED's colour; otherwise it is plain grey.
    if (lit)
    {
        drawSoftShape(g, legend, ledColour.withAlpha(0.7f), 3.0f, {}, drawingScale);
        g.setColour(ledColour.brighter(0.5f));
    }
    else
    {
        g.setColour(juce::Colour(0xff8a9098));
    }
    g.fillPath(legend);
}

void Panel::drawKnobSection(juce::Graphics& g, int frame) const
{
    const auto c = knobCentre;
    juce::Graphics::ScopedSaveState state(g);
    // Nothing of the knob may spill outside its bounds: the film strip covers exactly these.
    g.reduceClipRegion(layout::knob);

    drawPrinted(g, letters.amountCaption);

    // Scale: 41 ticks, every tenth of the range a long one.
    for (int i = 0; i <= 40; ++i)
    {
        // With 40 steps, i = 20 falls at angle 0, twelve o'clock, and ticks 0 and 40 sit at the
        // scale's ends, ±0.75π.
        const float a = -sweep + 2.0f * sweep * (float)i / 40.0f;
        // i % 4 == 0 gives 11 long ticks (0, 4, …, 40), one for each 10 % of the range. Long ticks
        // run from radius 86 to 98, short ones from 88.5 to 93.5.
        const bool major = (i % 4) == 0;
        const auto inner = polar(c, major ? 86.0f : 88.5f, a);
        const auto outer = polar(c, major ? 98.0f : 93.5f, a);
        juce::Path tick;
        tick.startNewSubPath(inner);
        tick.lineTo(outer);
        juce::Path stroke;
        juce::PathStrokeType(major ? 2.0f : 1.1f, juce::PathStrokeType::mitered,
                             juce::PathStrokeType::rounded)
            .createStrokedPath(stroke, tick);
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        // Each tick gets a dark copy 1 unit lower before its ink, as drawPrinted does.
        g.fillPath(stroke, juce::AffineTransform::translation(0.0f, 1.0f));
        g.setColour(major ? printColour : dimPrintColour);
        g.fillPath(stroke);
    }

    drawPrinted(g, letters.weak);
    drawPrinted(g, letters.strong);

    // Readout window under the knob; the plug-in prints the percentage into it.
    const juce::Rectangle<float> readout{142.0f, 365.0f, 76.0f, 28.0f};
    // The readout is centred on x 180, the knob's centre, spanning x 142 to 218 and y 365 to 393,
    // inside the knob clip that ends at 404.
    drawRecess(g, readout, 4.0f, juce::Colour(0xff0a0b0d), drawingScale);
    // A faint sheen on the window's glass.
    juce::ColourGradient glass(juce::Colours::white.withAlpha(0.07f), 0.0f, readout.getY(),
                               juce::Colours::transparentWhite, 0.0f, readout.getCentreY(), false);
    g.setGradientFill(glass);
    g.fillRoundedRectangle(readout.reduced(1.0f), 3.0f);

    // Track for the value light, and the light itself up to the current position.
    const float angle = knobAngle(frame);
    juce::Path track;
    // The track lies at radius 81, between the skirt's edge at 74 and the innermost ticks at 86.
    track.addCentredArc(c.x, c.y, 81.0f, 81.0f, 0.0f, -sweep, sweep, true);
    juce::Path trackStroke;
    juce::PathStrokeType(5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(trackStroke, track);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillPath(trackStroke, juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(juce::Colour(0xff0c0d0f));
    g.fillPath(trackStroke);

    // At frame 0 the arc would start and end at −sweep, so no value light is drawn.
    if (frame > 0)
    {
        juce::Path value;
        value.addCentredArc(c.x, c.y, 81.0f, 81.0f, 0.0f, -sweep, angle, true);
        juce::Path valueStroke;
        juce::PathStrokeType(2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(valueStroke, value);
        drawSoftShape(g, valueStroke, amber.withAlpha(0.55f), 5.0f, {}, drawingScale);
        g.setColour(amber);
        g.fillPath(valueStroke);
    }

    // The knob is drawn last, so its shadows fall on the plate, track and scale already painted.
    drawKnob(g, angle);
}

void Panel::drawKnob(juce::Graphics& g, float angle) const
{
    const auto c = knobCentre;

    // Cast shadow on the plate, then the contact shadow right under the skirt.
    drawSoftShape(g, circle(c, skirtRadius), juce::Colours::black.withAlpha(0.75f), 12.0f, {0.0f, 7.0f},
                  drawingScale);
    drawSoftShape(g, circle(c, skirtRadius + 1.0f), juce::Colours::black.withAlpha(0.6f), 3.0f, {0.0f, 1.5f},
                  drawingScale);

    // Skirt: black anodised, knurled; lit from the top.
    const auto skirt = circle(c, skirtRadius);
    juce::ColourGradient skirtFill(juce::Colour(0xff44474d), c.x, c.y - skirtRadius, juce::Colour(0xff131416),
                                   c.x, c.y + skirtRadius, false);
    g.setGradientFill(skirtFill);
    g.fillPath(skirt);

    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(skirt);
        // Knurling: 90 dark grooves, each with a faint light edge 0.45 of a groove spacing further
        // round. The pattern starts at angle, so it turns with the knob.
        constexpr int grooves = 90;
        for (int i = 0; i < grooves; ++i)
        {
            const float a = angle + 2.0f * pi * (float)i / (float)grooves;
            // cos(a + 0.5) peaks at a = −0.5 rad, left of twelve o'clock; the edges' alpha is 0.20
            // there and falls to 0.04 on the opposite side.
            const float light = 0.5f + 0.5f * std::cos(a + 0.5f); // brightest upper left
            juce::Path line;
            // The lines run from radius 60 to 75 and are clipped to the skirt's radius of 74.
            line.startNewSubPath(polar(c, capRadius + 4.0f, a));
            line.lineTo(polar(c, skirtRadius + 1.0f, a));
            g.setColour(juce::Colours::black.withAlpha(0.55f));
            g.strokePath(line, juce::PathStrokeType(1.1f));
            const float b = a + 2.0f * pi / (float)grooves * 0.45f;
            juce::Path edge;
            edge.startNewSubPath(polar(c, capRadius + 4.0f, b));
            edge.lineTo(polar(c, skirtRadius + 1.0f, b));
            g.setColour(juce::Colours::white.withAlpha(0.04f + 0.16f * light));
            g.strokePath(edge, juce::PathStrokeType(0.8f));
        }
    }

    // A light rim along the skirt's edge, fading from the top to just below the centre.
    juce::ColourGradient rim(juce::Colours::white.withAlpha(0.45f), c.x, c.y - skirtRadius,
                             juce::Colours::white.withAlpha(0.0f), c.x, c.y + skirtRadius * 0.2f, false);
    g.setGradientFill(rim);
    g.strokePath(circle(c, skirtRadius - 0.6f), juce::PathStrokeType(1.2f));

    // Index mark on the skirt.
    {
        juce::Path mark;
        // The index mark runs along the knob's angle from radius 62.5 to 71.
        mark.startNewSubPath(polar(c, capRadius + 6.5f, angle));
        mark.lineTo(polar(c, skirtRadius - 3.0f, angle));
        juce::Path stroke;
        juce::PathStrokeType(3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(stroke, mark);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.fillPath(stroke, juce::AffineTransform::translation(0.0f, 0.8f));
        g.setColour(juce::Colour(0xfff2f2ee));
        g.fillPath(stroke);
    }

    // Step between skirt and cap: the cap throws a short shadow, its chamfer catches the light.
    drawSoftShape(g, circle(c, capRadius + 1.5f), juce::Colours::black.withAlpha(0.85f), 3.0f, {0.0f, 2.0f},
                  drawingScale);
    // A disc 1.6 units wider than the cap, light at the upper left and dark at the lower right, so
    // its ring outside the cap reads as a lit chamfer.
    juce::ColourGradient chamfer(juce::Colour(0xffeef0f3), c.x - capRadius * 0.7f, c.y - capRadius * 0.7f,
                                 juce::Colour(0xff4b4e54), c.x + capRadius * 0.7f, c.y + capRadius * 0.7f,
                                 false);
    g.setGradientFill(chamfer);
    g.fillPath(circle(c, capRadius + 1.6f));

    // The cap texture, made in physical pixels by the constructor, goes in at its stored corner.
    drawPhysical(g, knobCap, knobCapAt, drawingScale);

    // Pointer groove cut into the cap.
    juce::Path pointer;
    // The pointer runs from radius 24 to 50. A light copy 1 unit lower with the dark stroke over
    // it reads as a groove cut into the cap, the reverse of printing.
    pointer.startNewSubPath(polar(c, 24.0f, angle));
    pointer.lineTo(polar(c, capRadius - 6.0f, angle));
    juce::Path pointerStroke;
    juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(pointerStroke, pointer);
    g.setColour(juce::Colours::white.withAlpha(0.55f));
    g.fillPath(pointerStroke, juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(juce::Colour(0xff1b1c20));
    g.fillPath(pointerStroke);
}

void Panel::drawBadge(juce::Graphics& g) const
{
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    // A faint light outline 1 unit lower sits under the badge's own outline.
    g.drawRoundedRectangle(badge.translated(0.0f, 1.0f), 5.0f, 1.2f);
    g.setColour(juce::Colour(0xffa9afb7));
    g.drawRoundedRectangle(badge, 5.0f, 1.2f);

    const auto tab = badgeTab();
    juce::Path tabShape;
    // Only the left corners are rounded, so the tab's square right side faces the lettering on the
    // plate.
    tabShape.addRoundedRectangle(tab.getX(), tab.getY(), tab.getWidth(), tab.getHeight(), 5.0f, 5.0f, true,
                                 false, true, false);
    juce::ColourGradient tabFill(juce::Colour(0xffe4e7eb), 0.0f, tab.getY(), juce::Colour(0xff959ba3), 0.0f,
                                 tab.getBottom(), false);
    g.setGradientFill(tabFill);
    g.fillPath(tabShape);

    // Engraved into the tab: light below, not dark.
    g.setColour(juce::Colours::white.withAlpha(0.5f));
    g.fillPath(letters.wordSize, juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(juce::Colour(0xff1c1d21));
    g.fillPath(letters.wordSize);

    drawPrinted(g, letters.doubleWord);
    drawPrinted(g, letters.precisionWord);
}

void Panel::drawFooter(juce::Graphics& g) const
{
    // The maker's line is printed in the dim ink.
    drawPrinted(g, letters.maker, dimPrintColour);
}

} // namespace art
