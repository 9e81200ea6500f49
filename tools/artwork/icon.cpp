/*
 * Builds one icon from a fixed list of shapes and renders it two ways: as a raster image drawn
 * with juce::Graphics at any size, and as SVG text at the design size. Both render and svg walk
 * the same shapes() list back to front, so the plate, scale arc and knob come out in the same
 * order in each. Each shape's Paint decides between a flat colour and a linear gradient; in SVG
 * each gradient becomes a numbered definition that the shape refers to by id. Points on circles go
 * through polar, so SVG coordinates follow juce::Path's clockwise-from-twelve angles.
 */
#include "icon.h"

#include <cmath>
#include <vector>

namespace art::icon
{
namespace
{

// A flat colour, or a linear gradient from `start` to `end` (SVG's userSpaceOnUse, JUCE's
// non-radial ColourGradient: both pad with the end colours beyond the two points).
struct Paint
{
    juce::Colour from;
    juce::Colour to;
    juce::Point<float> start{};
    juce::Point<float> end{};

    // A paint whose two colours are equal counts as flat, and its start and end points are then
    // ignored; flat() relies on this by leaving both points at zero.
    bool isGradient() const { return from != to; }
};

Paint flat(juce::uint32 argb)
{
    return {juce::Colour(argb), juce::Colour(argb)};
}

Paint gradient(juce::uint32 from, juce::Point<float> start, juce::uint32 to, juce::Point<float> end)
{
    return {juce::Colour(from), juce::Colour(to), start, end};
}

// The shapes SVG and juce::Graphics both draw the same way. Angles run clockwise from twelve
// o'clock, as juce::Path's arcs do.
struct Shape
{
    enum class Kind
    {
        tile, // rounded square: half side `radius`, corner radius `width`
        disc, // filled circle
        ring, // stroked circle, line width `width`
        arc,  // stroked arc from `fromAngle` to `toAngle`, round ends
        spoke // stroked radial line from `radius` to `outerRadius` at `fromAngle`, round ends
    };

    Kind kind;
    juce::Point<float> centre;
    float radius;
    Paint paint;
    float width = 0.0f;
    float fromAngle = 0.0f;
    float toAngle = 0.0f;
    float outerRadius = 0.0f;
};

constexpr float pi = juce::MathConstants<float>::pi;
const juce::Point<float> knobCentre{128.0f, 134.0f};
// The panel's AMOUNT scale: 270 degrees, lit to the default 70 %.
constexpr float scaleStart = -0.75f * pi;
constexpr float scaleEnd = 0.75f * pi;
// With the scale running from -0.75π to 0.75π, this is -0.75π + 0.7 × 1.5π = 0.3π, i.e. 54 degrees
// clockwise from twelve o'clock.
constexpr float pointerAngle = scaleStart + 0.7f * (scaleEnd - scaleStart);
constexpr juce::uint32 amber = 0xffffa83a;
constexpr juce::uint32 shadow = 0xff15171a;
constexpr juce::uint32 ink = 0xff1b1d20;

// The icon, back to front: the panel's dark plate, the AMOUNT scale lit to 70 %, the metal knob.
std::vector<Shape> shapes()
{
    using K = Shape::Kind;
    const juce::Point<float> middle{128.0f, 128.0f};
    // Braced values fill the fields in declaration order (kind, centre, radius, paint, width,
    // fromAngle, toAngle, outerRadius); the spoke passes 0 for toAngle, which it does not use, to
    // reach outerRadius 50.
    return {
        {K::tile, middle, 120.0f, gradient(0xff4b4f56, {128.0f, 8.0f}, ink, {128.0f, 248.0f}), 52.0f},
        {K::arc, knobCentre, 86.0f, flat(shadow), 16.0f, scaleStart, scaleEnd},
        {K::arc, knobCentre, 86.0f, flat(amber), 16.0f, scaleStart, pointerAngle},
        {K::disc, knobCentre, 62.0f, gradient(0xfff1f3f6, {84.0f, 90.0f}, 0xff7c828a, {172.0f, 178.0f})},
        {K::ring, knobCentre, 62.0f, flat(shadow), 4.0f},
        {K::spoke, knobCentre, 22.0f, flat(ink), 11.0f, pointerAngle, 0.0f, 50.0f},
    };
}

juce::Point<float> polar(juce::Point<float> centre, float radius, float angle)
{
    // Clockwise from twelve with y growing downward: angle 0 gives (centre.x, centre.y - radius)
    // and angle π/2 gives (centre.x + radius, centre.y), the same convention addCentredArc uses.
    return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}

//==============================================================================
void fill(juce::Graphics& g, const juce::Path& path, const Paint& paint)
{
    if (paint.isGradient())
        g.setGradientFill(juce::ColourGradient(paint.from, paint.start, paint.to, paint.end, false));
    else
        g.setColour(paint.from);
    g.fillPath(path);
}

void stroke(juce::Graphics& g, const juce::Path& path, float width, const Paint& paint)
{
    juce::Path outline;
    // The stroke is turned into an outline and filled, so stroked shapes take gradients through
    // the same fill() path; rounded end caps match SVG's stroke-linecap round.
    juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(outline, path);
    fill(g, outline, paint);
}

void draw(juce::Graphics& g, const Shape& s)
{
    using K = Shape::Kind;
    juce::Path path;
    switch (s.kind)
    {
        case K::tile:
            path.addRoundedRectangle(s.centre.x - s.radius, s.centre.y - s.radius, 2.0f * s.radius,
                                     2.0f * s.radius, s.width);
            fill(g, path, s.paint);
            break;
        case K::disc:
            path.addEllipse(s.centre.x - s.radius, s.centre.y - s.radius, 2.0f * s.radius, 2.0f * s.radius);
            fill(g, path, s.paint);
            break;
        case K::ring:
            path.addEllipse(s.centre.x - s.radius, s.centre.y - s.radius, 2.0f * s.radius, 2.0f * s.radius);
            stroke(g, path, s.width, s.paint);
            break;
        case K::arc:
            path.addCentredArc(s.centre.x, s.centre.y, s.radius, s.radius, 0.0f, s.fromAngle, s.toAngle,
                               true);
            stroke(g, path, s.width, s.paint);
            break;
        case K::spoke:
            path.startNewSubPath(polar(s.centre, s.radius, s.fromAngle));
            path.lineTo(polar(s.centre, s.outerRadius, s.fromAngle));
            stroke(g, path, s.width, s.paint);
            break;
    }
}

//==============================================================================
juce::String number(float v)
{
    // Two decimals, then trailing zeros and a bare dot are trimmed: 134.00 becomes "134" and 69.50
    // becomes "69.5"; a "-0" from a tiny negative value becomes "0".
    auto text = juce::String(v, 2);
    while (text.containsChar('.') && (text.endsWithChar('0') || text.endsWithChar('.')))
        text = text.dropLastCharacters(1);
    return text == "-0" ? juce::String("0") : text;
}

juce::String colour(juce::Colour c)
{
    return "#" + c.toDisplayString(false).toLowerCase();
}

juce::String svgShape(const Shape& s, const juce::String& paintRef)
{
    using K = Shape::Kind;
    const auto strokeAttributes = " fill=\"none\" stroke=\"" + paintRef + "\" stroke-width=\"" +
                                  number(s.width) + "\" stroke-linecap=\"round\"/>";
    switch (s.kind)
    {
        case K::tile:
            return "<rect x=\"" + number(s.centre.x - s.radius) + "\" y=\"" + number(s.centre.y - s.radius) +
                   "\" width=\"" + number(2.0f * s.radius) + "\" height=\"" + number(2.0f * s.radius) +
                   "\" rx=\"" + number(s.width) + "\" fill=\"" + paintRef + "\"/>";
        case K::disc:
            return "<circle cx=\"" + number(s.centre.x) + "\" cy=\"" + number(s.centre.y) + "\" r=\"" +
                   number(s.radius) + "\" fill=\"" + paintRef + "\"/>";
        case K::ring:
            return "<circle cx=\"" + number(s.centre.x) + "\" cy=\"" + number(s.centre.y) + "\" r=\"" +
                   number(s.radius) + "\"" + strokeAttributes;
        case K::arc:
        {
            const auto a = polar(s.centre, s.radius, s.fromAngle);
            const auto b = polar(s.centre, s.radius, s.toAngle);
            // SVG's arc needs the large-arc flag when the span passes half a turn: the full scale
            // spans 1.5π and the lit part 1.05π, so both set it. The sweep flag 1 draws clockwise
            // in y-down coordinates, the same direction as the JUCE arc.
            const bool large = s.toAngle - s.fromAngle > pi;
            return "<path d=\"M " + number(a.x) + " " + number(a.y) + " A " + number(s.radius) + " " +
                   number(s.radius) + " 0 " + (large ? "1" : "0") + " 1 " + number(b.x) + " " + number(b.y) +
                   "\"" + strokeAttributes;
        }
        case K::spoke:
        {
            const auto a = polar(s.centre, s.radius, s.fromAngle);
            const auto b = polar(s.centre, s.outerRadius, s.fromAngle);
            return "<line x1=\"" + number(a.x) + "\" y1=\"" + number(a.y) + "\" x2=\"" + number(b.x) +
                   "\" y2=\"" + number(b.y) + "\"" + strokeAttributes;
        }
    }
    // Reached only if kind holds a value outside the enum; the shape is then left out as an empty
    // string.
    return {};
}

} // namespace

juce::Image render(int size)
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    // Shapes are laid out in design-size coordinates; scaling by size / designSize makes the same
    // coordinates fill a square image of any size.
    g.addTransform(juce::AffineTransform::scale((float)size / (float)designSize));
    for (const auto& s : shapes())
        draw(g, s);
    return image;
}

juce::String svg()
{
    juce::String defs, body;
    int gradients = 0;
    for (const auto& s : shapes())
    {
        // The colour is written as hex without alpha; every colour used in shapes() is opaque.
        juce::String paintRef = colour(s.paint.from);
        if (s.paint.isGradient())
        {
            // Ids are numbered in drawing order of the gradient shapes: the plate gets g0 and the
            // knob disc g1.
            const auto id = "g" + juce::String(gradients++);
            defs << "    <linearGradient id=\"" << id << "\" gradientUnits=\"userSpaceOnUse\" x1=\""
                 << number(s.paint.start.x) << "\" y1=\"" << number(s.paint.start.y) << "\" x2=\""
                 << number(s.paint.end.x) << "\" y2=\"" << number(s.paint.end.y) << "\">\n"
                 << "      <stop offset=\"0\" stop-color=\"" << colour(s.paint.from) << "\"/>\n"
                 << "      <stop offset=\"1\" stop-color=\"" << colour(s.paint.to) << "\"/>\n"
                 << "    </linearGradient>\n";
            paintRef = "url(#" + id + ")";
        }
        body << "  " << svgShape(s, paintRef) << "\n";
    }
    const auto side = juce::String(designSize);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           side + "\" height=\"" + side + "\" viewBox=\"0 0 " + side + " " + side + "\">\n  <defs>\n" + defs +
           "  </defs>\n" + body + "</svg>\n";
}

} // namespace art::icon
