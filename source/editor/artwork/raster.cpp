#include "raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace art
{
namespace
{

// Separable Gaussian blur of a single-channel buffer, in place. Each output sums its taps in
// kernel order (so the result does not depend on how the loops run); the loops run along rows,
// which the compiler vectorises.
void blur(std::vector<float>& pixels, int width, int height, float radius)
{
    const float sigma = radius / 2.0f;
    const int reach = (int)std::ceil(sigma * 3.0f);
    std::vector<float> kernel((size_t)(2 * reach + 1));
    float sum = 0.0f;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[(size_t)(i + reach)] = std::exp(-(float)(i * i) / (2.0f * sigma * sigma));
    for (auto& k : kernel)
        k /= sum;

    std::vector<float> out(pixels.size());
    for (int y = 0; y < height; ++y)
    {
        const float* in = pixels.data() + (size_t)y * (size_t)width;
        float* o = out.data() + (size_t)y * (size_t)width;
        std::fill(o, o + width, 0.0f);
        for (int k = -reach; k <= reach; ++k)
        {
            const float w = kernel[(size_t)(k + reach)];
            for (int x = std::max(0, -k); x < std::min(width, width - k); ++x)
                o[x] += w * in[x + k];
        }
    }
    pixels.swap(out);

    for (int y = 0; y < height; ++y)
    {
        float* o = out.data() + (size_t)y * (size_t)width;
        std::fill(o, o + width, 0.0f);
        for (int k = -reach; k <= reach; ++k)
        {
            const int j = y + k;
            if (j < 0 || j >= height)
                continue;
            const float w = kernel[(size_t)(k + reach)];
            const float* in = pixels.data() + (size_t)j * (size_t)width;
            for (int x = 0; x < width; ++x)
                o[x] += w * in[x];
        }
    }
    pixels.swap(out);
}

// Smooth 1-D value noise through random knots, for streaks along the brushing direction.
struct StreakNoise
{
    StreakNoise(juce::Random& rng, int length, float spacing, float amplitude)
        : step(spacing), phase(rng.nextFloat() * spacing)
    {
        knots.resize((size_t)((float)length / spacing) + 4);
        for (auto& k : knots)
            k = (rng.nextFloat() - 0.5f) * 2.0f * amplitude;
    }

    float at(float x) const
    {
        const float t = (x + phase) / step;
        const int i = (int)t;
        const float f = t - (float)i;
        const float s = f * f * (3.0f - 2.0f * f);
        return knots[(size_t)i] + (knots[(size_t)i + 1] - knots[(size_t)i]) * s;
    }

    float step, phase;
    std::vector<float> knots;
};

juce::uint8 toByte(float v)
{
    return (juce::uint8)juce::jlimit(0, 255, (int)std::floor(v + 0.5f));
}

} // namespace

void drawPhysical(juce::Graphics& g, const juce::Image& image, juce::Point<int> topLeft, float scale,
                  bool fillAlpha)
{
    if (scale == 1.0f)
    {
        g.drawImageAt(image, topLeft.x, topLeft.y, fillAlpha);
        return;
    }
    // The panel's scale is exactly invertible in float, so the framework sees a plain translation
    // and copies the pixels rather than resampling them.
    juce::Graphics::ScopedSaveState state(g);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(
        image, juce::AffineTransform::translation((float)topLeft.x, (float)topLeft.y).scaled(1.0f / scale),
        fillAlpha);
}

void drawSoftShape(juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float radius,
                   juce::Point<float> offset, float scale)
{
    const float blurRadius = radius * scale;
    const int margin = (int)std::ceil(blurRadius * 2.0f) + 2;
    const auto area = (shape.getBounds().translated(offset.x, offset.y) * scale)
                          .getSmallestIntegerContainer()
                          .expanded(margin);

    // A render of part of the panel skips the shadows that fall outside it.
    if (!g.getClipBounds().toFloat().intersects(area.toFloat() / scale))
        return;

    juce::Image mask(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics mg(mask);
        mg.setColour(juce::Colours::white);
        mg.fillPath(shape, juce::AffineTransform::translation(offset.x, offset.y)
                               .scaled(scale)
                               .translated((float)-area.getX(), (float)-area.getY()));
    }

    std::vector<float> cover((size_t)(area.getWidth() * area.getHeight()));
    {
        const juce::Image::BitmapData data(mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                cover[(size_t)(y * area.getWidth() + x)] = (float)*data.getPixelPointer(x, y) / 255.0f;
    }
    blur(cover, area.getWidth(), area.getHeight(), blurRadius);
    {
        const juce::Image::BitmapData data(mask, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                *data.getPixelPointer(x, y) = toByte(cover[(size_t)(y * area.getWidth() + x)] * 255.0f);
    }

    juce::Graphics::ScopedSaveState state(g);
    g.setColour(colour);
    drawPhysical(g, mask, area.getPosition(), scale, true);
}

juce::Image makeBrushedSurface(int width, int height, juce::uint32 seed, float scale)
{
    juce::Image image(juce::Image::RGB, width, height, false);
    juce::Random rng((juce::int64)seed);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    // A few wide bands drift across the plate, as a real brushed sheet never is quite even.
    StreakNoise bands(rng, height, 37.0f * scale, 1.2f);

    // Light falls from above: the top of the plate a little brighter, the edges a little darker.
    std::vector<float> vignette((size_t)width);
    for (int x = 0; x < width; ++x)
    {
        const float fx = (float)x / (float)(width - 1);
        vignette[(size_t)x] = 1.0f - 0.10f * std::pow(std::abs(fx - 0.5f) * 2.0f, 3.0f);
    }

    for (int y = 0; y < height; ++y)
    {
        const float rowOffset = (rng.nextFloat() + rng.nextFloat() - 1.0f) * 2.2f + bands.at((float)y);
        StreakNoise streaks(rng, width, (30.0f + rng.nextFloat() * 90.0f) * scale, 1.6f);
        const float fy = (float)y / (float)(height - 1);
        const float gradient = 47.0f - 13.0f * fy;

        for (int x = 0; x < width; ++x)
        {
            const float v = (gradient + rowOffset + streaks.at((float)x)) * vignette[(size_t)x];
            data.setPixelColour(x, y, juce::Colour(toByte(v * 0.97f), toByte(v * 0.995f), toByte(v * 1.06f)));
        }
    }
    return image;
}

Disc makeSpunMetalDisc(juce::Point<float> centre, float radius, juce::uint32 seed, float scale)
{
    const float r = radius * scale;
    const int side = (int)std::ceil(r * 2.0f) + 2;
    const auto physicalCentre = centre * scale;
    const juce::Point<int> topLeft{(int)std::floor(physicalCentre.x - (float)side / 2.0f),
                                   (int)std::floor(physicalCentre.y - (float)side / 2.0f)};
    // The disc's centre inside the image, so that it lands exactly on `centre` at any scale.
    const float cx = physicalCentre.x - (float)topLeft.x, cy = physicalCentre.y - (float)topLeft.y;

    juce::Image image(juce::Image::ARGB, side, side, true);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    // Lathe rings: a brightness wobble that depends on the distance from the centre only.
    juce::Random rng((juce::int64)seed);
    std::vector<float> rings((size_t)(radius * 4.0f) + 8);
    for (auto& ring : rings)
        ring = (rng.nextFloat() - 0.5f) * 7.0f;

    constexpr int sub = 4; // supersampling of the rim only
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const float dx = (float)x + 0.5f - cx, dy = (float)y + 0.5f - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > r + 1.0f)
                continue;

            float coverage = 1.0f;
            if (d > r - 1.0f)
            {
                int inside = 0;
                for (int sy = 0; sy < sub; ++sy)
                    for (int sx = 0; sx < sub; ++sx)
                    {
                        const float px = (float)x + ((float)sx + 0.5f) / sub - cx;
                        const float py = (float)y + ((float)sy + 0.5f) / sub - cy;
                        inside += (px * px + py * py <= r * r) ? 1 : 0;
                    }
                coverage = (float)inside / (float)(sub * sub);
            }

            // Anisotropic reflection of turned metal: two bright lobes across the light direction,
            // a broad top-to-bottom falloff, and the rings (spaced in logical units).
            const float angle = std::atan2(dy, dx);
            const float lobes = std::pow(std::abs(std::cos(angle + 0.80f)), 6.0f);
            const float narrow = std::pow(std::abs(std::cos(angle + 0.80f)), 60.0f);
            const float falloff = -dy / r; // +1 at the top, -1 at the bottom
            const float ringPos = d / scale * 2.0f;
            const int ri = (int)ringPos;
            const float ring =
                rings[(size_t)ri] + (rings[(size_t)ri + 1] - rings[(size_t)ri]) * (ringPos - (float)ri);

            const float v = 150.0f + 18.0f * falloff + 62.0f * lobes + 30.0f * narrow + ring;
            const juce::Colour c(toByte(v * 0.985f), toByte(v * 0.995f), toByte(v * 1.015f));
            data.setPixelColour(x, y, c.withAlpha(coverage));
        }
    return {image, topLeft};
}

} // namespace art
