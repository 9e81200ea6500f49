/*
 * Renders the panel's vector artwork at one display scale and hands out the pieces the editor
 * draws: the unlit background, the two lit switches and knob frames. One instance per invertible
 * scale is shared through a map of weak pointers, so it lives only while some caller holds the
 * shared pointer. Each picture is rendered lazily on first request and then kept; knob frames
 * instead sit in a most-recently-used list trimmed to a byte budget. draw maps a piece back from
 * physical pixels onto the target.
 */
#include "scaled_panel.h"

#include "BinaryData.h"

#include <map>

namespace tarvell
{
namespace
{
art::Lettering panelLettering()
{
    // Written by the artwork generator together with the pictures, compiled in beside them.
    auto lettering = art::Lettering::fromData(BinaryData::panel_lettering_bin,
                                              (size_t)BinaryData::panel_lettering_binSize);
    jassert(lettering.has_value());
    // On bad data this asserts in debug builds and falls back to an empty Lettering, so a panel is
    // still made.
    return lettering.value_or(art::Lettering{});
}

size_t bytesOf(const juce::Image& image)
{
    if (!image.isValid())
        return 0;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    // Counts row stride times height, so any padding at row ends is included; an invalid image
    // counts zero.
    return (size_t)data.lineStride * (size_t)data.height;
}
} // namespace

float ScaledPanel::scaleOf(juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

bool ScaledPanel::drawsAt(float scale)
{
    return scale != 1.0f && scale >= 0.5f && scale <= 4.0f;
}

std::shared_ptr<ScaledPanel> ScaledPanel::at(float scale)
{
    JUCE_ASSERT_MESSAGE_THREAD
    static std::map<float, std::weak_ptr<ScaledPanel>> sets;
    // Expired entries are swept on every call, so the map keeps no key for a scale nobody holds.
    for (auto it = sets.begin(); it != sets.end();)
        it = it->second.expired() ? sets.erase(it) : std::next(it);

    const float key = art::invertibleScale(scale);
    // operator[] inserts an empty weak pointer for a new key, whose lock yields null and falls
    // through to making one.
    if (auto existing = sets[key].lock())
        return existing;
    auto made = std::make_shared<ScaledPanel>(key);
    sets[key] = made;
    return made;
}

ScaledPanel::ScaledPanel(float scale) : panel(panelLettering(), scale) {}

const juce::Image& ScaledPanel::background()
{
    if (!unlit.isValid())
        unlit = panel.render({}, juce::Image::ARGB);
    return unlit;
}

const juce::Image& ScaledPanel::litPiece(juce::Image& piece, juce::Rectangle<int> area)
{
    // Cut from the panel with both switches lit, as the compiled lit pictures are.
    if (!piece.isValid())
        piece = panel.render({art::layout::defaultKnobFrame, true, true}, juce::Image::ARGB,
                             art::physicalArea(area, scale()));
    return piece;
}

const juce::Image& ScaledPanel::powerLit()
{
    return litPiece(power, art::layout::power);
}

const juce::Image& ScaledPanel::beatLit()
{
    return litPiece(beat, art::layout::beat);
}

const juce::Image& ScaledPanel::knobFrame(int frame)
{
    // Out-of-range frames show the first or last frame.
    frame = juce::jlimit(0, art::layout::knobFrames - 1, frame);
    for (auto it = frames.begin(); it != frames.end(); ++it)
        if (it->index == frame)
        {
            // splice moves the node without copying its image, keeping the list in
            // most-recently-used order.
            frames.splice(frames.begin(), frames, it);
            return frames.front().image;
        }

    frames.push_front({frame, panel.render({frame, false, false}, juce::Image::ARGB,
                                           art::physicalArea(art::layout::knob, scale()))});
    size_t held = 0;
    for (const auto& f : frames)
        held += bytesOf(f.image);
    // The newest frame always stays, even alone over budget. At 200 % a frame is about 72 MB / 65
    // ≈ 1.1 MB, so about 21 frames fit in 24 MB.
    while (frames.size() > 1 && held > frameBudgetBytes)
    {
        held -= bytesOf(frames.back().image);
        frames.pop_back();
    }
    return frames.front().image;
}

void ScaledPanel::draw(juce::Graphics& g, const juce::Image& piece, juce::Rectangle<int> area,
                       juce::Point<int> componentOrigin) const
{
    const auto at = art::physicalArea(area, scale());
    // Near enough to a plain translation that the framework copies the pixels, rounded to whole
    // target pixels, rather than resampling them.
    juce::Graphics::ScopedSaveState state(g);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // The piece's physical origin is divided back to logical pixels, then shifted by the
    // component's origin in the editor.
    g.drawImageTransformed(piece, juce::AffineTransform::translation((float)at.getX(), (float)at.getY())
                                      .scaled(1.0f / scale())
                                      .translated((float)-componentOrigin.x, (float)-componentOrigin.y));
}

size_t ScaledPanel::pictureBytes() const
{
    size_t total = bytesOf(unlit) + bytesOf(power) + bytesOf(beat) + panel.textureBytes();
    for (const auto& f : frames)
        total += bytesOf(f.image);
    return total;
}
} // namespace tarvell
