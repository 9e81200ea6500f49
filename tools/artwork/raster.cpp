/*
 * Procedural raster textures and a soft shadow for the panel artwork, computed pixel by pixel
 * instead of with juce::Graphics fills. Every random value comes from a juce::Random seeded by the
 * caller, so the same seed and size reproduce the same pixels. drawSoftShape fills a path into a
 * single-channel mask, blurs it with the Gaussian below and paints it through a colour.
 * makeBrushedSurface and makeSpunMetalDisc build their images directly, using StreakNoise and
 * per-ring noise tables. Both round their float values to bytes with toByte.
 */
#include "raster.h"

#include <cmath>
#include <vector>

namespace art
{
namespace
{

// Separable Gaussian blur of a single-channel buffer, in place.
void blur(std::vector<float>& pixels, int width, int height, float radius)
{
    // sigma is half the radius and the kernel reaches 3 sigma each way; radius 4 gives sigma 2,
    // reach 6 and 13 taps. The taps are normalised to sum to 1.
    const float sigma = radius / 2.0f;
    const int reach = (int)std::ceil(sigma * 3.0f);
    std::vector<float> kernel((size_t)(2 * reach + 1));
    float sum = 0.0f;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[(size_t)(i + reach)] = std::exp(-(float)(i * i) / (2.0f * sigma * sigma));
    for (auto& k : kernel)
        k /= sum;

    // One scratch line serves both passes, so each row or column is filtered from unblurred
    // neighbours before being written back.
    std::vector<float> line((size_t)std::max(width, height));
    auto pass = [&](int count, int length, auto at)
    {
        for (int c = 0; c < count; ++c)
        {
            for (int i = 0; i < length; ++i)
            {
                float acc = 0.0f;
                for (int k = -reach; k <= reach; ++k)
                {
                    const int j = i + k;
                    // Taps that fall outside the buffer are skipped without renormalising, so
                    // values fade toward zero at the edges. drawSoftShape leaves a transparent
                    // margin around the shape for this reason.
                    if (j >= 0 && j < length)
                        acc += kernel[(size_t)(k + reach)] * at(c, j);
                }
                line[(size_t)i] = acc;
            }
            for (int i = 0; i < length; ++i)
                at(c, i) = line[(size_t)i];
        }
    };
    // Horizontal pass over rows, then vertical pass over columns; two 1-D Gaussians give the 2-D
    // Gaussian.
    pass(height, width, [&](int y, int x) -> float& { return pixels[(size_t)(y * width + x)]; });
    pass(width, height, [&](int x, int y) -> float& { return pixels[(size_t)(y * width + x)]; });
}

// Smooth 1-D value noise through random knots, for streaks along the brushing direction.
struct StreakNoise
{
    StreakNoise(juce::Random& rng, int length, float spacing, float amplitude)
        : step(spacing), phase(rng.nextFloat() * spacing)
    {
        // Four spare knots cover the random phase and the i + 1 lookup. For length 100 and spacing
        // 30 there are 7 knots, and x = 99 with a phase below 30 reaches at most knots 4 and 5.
        knots.resize((size_t)((float)length / spacing) + 4);
        for (auto& k : knots)
            k = (rng.nextFloat() - 0.5f) * 2.0f * amplitude;
    }

    float at(float x) const
    {
        const float t = (x + phase) / step;
        const int i = (int)t;
        const float f = t - (float)i;
        // Smoothstep weight 3f² - 2f³, so the curve has zero slope at each knot and shows no
        // kinks.
        const float s = f * f * (3.0f - 2.0f * f);
        return knots[(size_t)i] + (knots[(size_t)i + 1] - knots[(size_t)i]) * s;
    }

    float step, phase;
    std::vector<float> knots;
};

juce::uint8 toByte(float v)
{
    // Rounds half up, then clamps to 0..255, so overshooting brightness saturates instead of
    // wrapping.
    return (juce::uint8)juce::jlimit(0, 255, (int)std::floor(v + 0.5f));
}

} // namespace

void drawSoftShape(juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float radius,
                   juce::Point<float> offset)
{
    // The margin of 2 * radius + 2 pixels is wider than the blur reach of 1.5 * radius, so the
    // blurred falloff is not cut off at the mask's edge.
    const int margin = (int)std::ceil(radius * 2.0f) + 2;
    const auto area =
        shape.getBounds().translated(offset.x, offset.y).getSmallestIntegerContainer().expanded(margin);

    juce::Image mask(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics mg(mask);
        mg.setColour(juce::Colours::white);
        mg.fillPath(shape, juce::AffineTransform::translation(offset.x - (float)area.getX(),
                                                              offset.y - (float)area.getY()));
    }

    // Mask bytes are copied into floats so the blur accumulates without 8-bit rounding at each
    // tap.
    std::vector<float> cover((size_t)(area.getWidth() * area.getHeight()));
    {
        const juce::Image::BitmapData data(mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                cover[(size_t)(y * area.getWidth() + x)] = (float)*data.getPixelPointer(x, y) / 255.0f;
    }
    blur(cover, area.getWidth(), area.getHeight(), radius);
    {
        const juce::Image::BitmapData data(mask, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                *data.getPixelPointer(x, y) = toByte(cover[(size_t)(y * area.getWidth() + x)] * 255.0f);
    }

    // The saved state restores the caller's colour after the call. drawImageAt with its last
    // argument true fills the mask's alpha with the current colour.
    juce::Graphics::ScopedSaveState state(g);
    g.setColour(colour);
    g.drawImageAt(mask, area.getX(), area.getY(), true);
}

juce::Image makeBrushedSurface(int width, int height, juce::uint32 seed)
{
    juce::Image image(juce::Image::RGB, width, height, false);
    // The order of random draws fixes every pixel: first the bands, then for each row two draws
    // for the row offset and one for the streak spacing before that row's knots. Reordering them
    // changes the whole plate.
    juce::Random rng((juce::int64)seed);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    // A few wide bands drift across the plate, as a real brushed sheet never is quite even.
    StreakNoise bands(rng, height, 37.0f, 1.2f);

    for (int y = 0; y < height; ++y)
    {
        // The sum of two uniforms gives a triangular spread in -2.2..2.2, so most rows sit near
        // the mean.
        const float rowOffset = (rng.nextFloat() + rng.nextFloat() - 1.0f) * 2.2f + bands.at((float)y);
        StreakNoise streaks(rng, width, 30.0f + rng.nextFloat() * 90.0f, 1.6f);
        const float fy = (float)y / (float)(height - 1);

        for (int x = 0; x < width; ++x)
        {
            const float fx = (float)x / (float)(width - 1);
            // Light falls from above: the top of the plate a little brighter, the edges a little darker.
            const float gradient = 47.0f - 13.0f * fy;
            // The vignette is 1 at the centre column and falls to 0.9 at the left and right edges
            // along a cubic curve. Base brightness runs from 47 at the top row to 34 at the
            // bottom.
            const float vignette = 1.0f - 0.10f * std::pow(std::abs(fx - 0.5f) * 2.0f, 3.0f);
            const float v = (gradient + rowOffset + streaks.at((float)x)) * vignette;
            // Slightly cooler channels: blue is scaled by 1.06 and red by 0.97.
            data.setPixelColour(x, y, juce::Colour(toByte(v * 0.97f), toByte(v * 0.995f), toByte(v * 1.06f)));
        }
    }
    return image;
}

juce::Image makeSpunMetalDisc(float radius, juce::uint32 seed)
{
    // One spare pixel on each side holds the antialiased rim. A radius of 20 gives a 42-pixel
    // image centred at 21.
    const int side = (int)std::ceil(radius * 2.0f) + 2;
    const float centre = (float)side / 2.0f;
    juce::Image image(juce::Image::ARGB, side, side, true);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    // Lathe rings: a brightness wobble that depends on the distance from the centre only.
    juce::Random rng((juce::int64)seed);
    // Rings are sampled at twice the distance, which reaches at most 2 * radius + 3, well inside 4
    // * radius + 8 entries.
    std::vector<float> rings((size_t)(radius * 4.0f) + 8);
    for (auto& r : rings)
        r = (rng.nextFloat() - 0.5f) * 7.0f;

    constexpr int sub = 4; // supersampling of the rim only
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const float dx = (float)x + 0.5f - centre, dy = (float)y + 0.5f - centre;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Pixels beyond radius + 1 stay fully transparent. Only the two-pixel band around the
            // rim is supersampled 4 x 4 to find its coverage.
            if (d > radius + 1.0f)
                continue;

            float coverage = 1.0f;
            if (d > radius - 1.0f)
            {
                int inside = 0;
                for (int sy = 0; sy < sub; ++sy)
                    for (int sx = 0; sx < sub; ++sx)
                    {
                        const float px = (float)x + ((float)sx + 0.5f) / sub - centre;
                        const float py = (float)y + ((float)sy + 0.5f) / sub - centre;
                        inside += (px * px + py * py <= radius * radius) ? 1 : 0;
                    }
                coverage = (float)inside / (float)(sub * sub);
            }

            // Anisotropic reflection of turned metal: two bright lobes across the light direction,
            // a broad top-to-bottom falloff, and the rings.
            const float angle = std::atan2(dy, dx);
            // The lobes peak where angle + 0.8 is a multiple of pi, along one diagonal. The 60th
            // power makes a thin highlight inside the broader 6th-power lobe.
            const float lobes = std::pow(std::abs(std::cos(angle + 0.80f)), 6.0f);
            const float narrow = std::pow(std::abs(std::cos(angle + 0.80f)), 60.0f);
            const float falloff = -dy / radius; // +1 at the top, -1 at the bottom
            const float ringPos = d * 2.0f;
            const int ri = (int)ringPos;
            const float ring =
                rings[(size_t)ri] + (rings[(size_t)ri + 1] - rings[(size_t)ri]) * (ringPos - (float)ri);

            // Brightness can exceed 255 at the lobes (150 + 18 + 62 + 30 + ring); toByte clamps
            // it.
            const float v = 150.0f + 18.0f * falloff + 62.0f * lobes + 30.0f * narrow + ring;
            const juce::Colour c(toByte(v * 0.985f), toByte(v * 0.995f), toByte(v * 1.015f));
            data.setPixelColour(x, y, c.withAlpha(coverage));
        }
    return image;
}

} // namespace art
