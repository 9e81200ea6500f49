#pragma once

// The panel at a display scale other than 100 %: drawn from the artwork's own vector drawing at
// the screen's physical resolution, never enlarged from the compiled pictures. Pieces are made
// when an editor first needs them and shared by every editor of the process that shows at the same
// scale, for as long as one of them holds the set.

#include "artwork/panel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <list>
#include <memory>

namespace tarvell
{
class ScaledPanel
{
public:
    // The physical scale a graphics context draws at, and whether the panel is drawn there from
    // its vector artwork (scales from 50 % to 400 % except exactly 100 %, which uses the compiled
    // pictures as they are).
    static float scaleOf(juce::Graphics& g);
    static bool drawsAt(float scale);

    // The set for `scale`, made on first use and shared while anyone holds it. Message thread only.
    static std::shared_ptr<ScaledPanel> at(float scale);

    explicit ScaledPanel(float scale);

    float scale() const { return panel.scale(); }

    // The unlit panel, a lit switch, and a knob frame, each covering the physical pixels of its
    // rectangle in the layout.
    const juce::Image& background();
    const juce::Image& powerLit();
    const juce::Image& beatLit();
    const juce::Image& knobFrame(int frame);

    // Draws a piece of the layout rectangle `area` one pixel to one pixel, into a component whose
    // top-left corner sits at `componentOrigin` in the editor (logical pixels).
    void draw(juce::Graphics& g, const juce::Image& piece, juce::Rectangle<int> area,
              juce::Point<int> componentOrigin = {}) const;

    // Bytes held in pictures (for the benchmark's account of memory).
    size_t pictureBytes() const;

    // Knob frames kept at most, in bytes: enough for a drag across a good part of the range at
    // 200 % without holding the whole strip (65 frames are 72 MB at 200 %).
    static constexpr size_t frameBudgetBytes = 24u << 20;

private:
    const juce::Image& litPiece(juce::Image& piece, juce::Rectangle<int> area);

    art::Panel panel;
    juce::Image unlit, power, beat;
    struct Frame
    {
        int index;
        juce::Image image;
    };
    std::list<Frame> frames; // most recently used first
};
} // namespace tarvell
