// What the editor costs at each display scale: the first paint after opening (editor construction
// plus the first full paint, with nothing cached), the cost of a knob frame the first time a drag
// reaches it, a steady repaint at 100 % beside the specified compiled-picture paint, and the
// memory the pictures take, beside what the compiled pictures take when they are enlarged.
//
// Run on one core: taskset -c 0 build/test/benchmarks/tarvell_editor_benchmarks

#include "editor/PluginEditor.h"
#include "editor/scaled_panel.h"
#include "processor/PluginProcessor.h"
#include "services/about_and_update.h"
#include "services/platform.h"

#include <BinaryData.h>

#include <benchmark/benchmark.h>

namespace
{
// Decoded bytes of the compiled pictures, which every scale used before drew enlarged.
double compiledPictureBytes()
{
    double total = 0.0;
    for (auto [data, size] : {std::pair{BinaryData::temp1, BinaryData::temp1Size},
                              std::pair{BinaryData::temp2, BinaryData::temp2Size},
                              std::pair{BinaryData::temp3, BinaryData::temp3Size},
                              std::pair{BinaryData::temp4, BinaryData::temp4Size}})
    {
        const auto image = juce::ImageCache::getFromMemory(data, size);
        const juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::readOnly);
        total += (double)bitmap.lineStride * bitmap.height;
    }
    return total;
}

float scaleOf(const benchmark::State& state)
{
    return (float)state.range(0) / 100.0f;
}

juce::Image paintAt(juce::Component& editor, float scale)
{
    return editor.createComponentSnapshot(editor.getLocalBounds(), true, scale);
}

// Opening the editor and its first paint, nothing cached: at 100 % the compiled pictures are
// decoded, at other scales the panel is drawn for the scale.
void BM_FirstPaint(benchmark::State& state)
{
    const float scale = scaleOf(state);
    TarvellAudioProcessor processor;
    double bytes = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        TarvellAudioProcessorEditor editor(processor);
        benchmark::DoNotOptimize(paintAt(editor, scale));

        state.PauseTiming();
        bytes = tarvell::ScaledPanel::drawsAt(scale) ? (double)tarvell::ScaledPanel::at(scale)->pictureBytes()
                                                     : compiledPictureBytes();
        state.ResumeTiming();
    }
    state.counters["picture_MB"] = bytes / 1048576.0;
    state.counters["compiled_MB"] = compiledPictureBytes() / 1048576.0;
}
BENCHMARK(BM_FirstPaint)
    ->Arg(100)
    ->Arg(125)
    ->Arg(150)
    ->Arg(200)
    ->Arg(250)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond);

// A knob frame not drawn before at this scale (a drag reaching a new position).
void BM_NewKnobFrame(benchmark::State& state)
{
    const float scale = scaleOf(state);
    int frame = 0;
    std::shared_ptr<tarvell::ScaledPanel> panel;
    for (auto _ : state)
    {
        if (frame % art::layout::knobFrames == 0)
        {
            state.PauseTiming();
            panel = std::make_shared<tarvell::ScaledPanel>(scale);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(panel->knobFrame(frame++ % art::layout::knobFrames));
    }
}
BENCHMARK(BM_NewKnobFrame)->Arg(125)->Arg(150)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);

// Memory once a drag has swept the whole range: the frame cache at its budget.
void BM_MemoryAfterFullSweep(benchmark::State& state)
{
    const float scale = scaleOf(state);
    double bytes = 0.0;
    for (auto _ : state)
    {
        auto panel = std::make_shared<tarvell::ScaledPanel>(scale);
        panel->background();
        panel->powerLit();
        panel->beatLit();
        for (int frame = 0; frame < art::layout::knobFrames; ++frame)
            panel->knobFrame(frame);
        bytes = (double)panel->pictureBytes();
    }
    state.counters["picture_MB"] = bytes / 1048576.0;
    state.counters["compiled_MB"] = compiledPictureBytes() / 1048576.0;
}
BENCHMARK(BM_MemoryAfterFullSweep)->Arg(200)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

// The other way considered: picture sets compiled at further scales. Decoding the 200 % knob strip
// that `tarvell_artwork render DIR 2` writes (point TARVELL_PICTURE_SET at DIR; skipped without).
void BM_DecodeCompiledStrip(benchmark::State& state)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable("TARVELL_PICTURE_SET", {});
    juce::MemoryBlock png;
    if (dir.isEmpty() || !juce::File(dir).getChildFile("knob_strip.png").loadFileAsData(png))
    {
        state.SkipWithError("TARVELL_PICTURE_SET names no folder with knob_strip.png");
        return;
    }
    double bytes = 0.0;
    for (auto _ : state)
    {
        const auto strip = juce::ImageFileFormat::loadFrom(png.getData(), png.getSize());
        const juce::Image::BitmapData bitmap(strip, juce::Image::BitmapData::readOnly);
        bytes = (double)bitmap.lineStride * bitmap.height;
    }
    state.counters["png_MB"] = (double)png.getSize() / 1048576.0;
    state.counters["decoded_MB"] = bytes / 1048576.0;
}
BENCHMARK(BM_DecodeCompiledStrip)->Unit(benchmark::kMillisecond);

// Reading the desktop's scale when an editor opens, the first time in the process (it asks the X
// server, and the settings tools when no XSETTINGS daemon answers). Needs an X display.
void BM_ReadDesktopScaleAtOpening(benchmark::State& state)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
    {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    tarvell::platform::setDesktopScaleOverride({});
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvell::platform::desktopScale({}));
    tarvell::platform::setDesktopScaleOverride([] { return 1.0f; });
}
BENCHMARK(BM_ReadDesktopScaleAtOpening)->Iterations(1)->Unit(benchmark::kMillisecond);

// A steady repaint at 100 % (what the 50 ms timer asks for), and beside it the specified paint
// written out directly with the compiled pictures: the editor's 100 % path must cost the same.
struct Editor100 : benchmark::Fixture
{
    std::unique_ptr<TarvellAudioProcessor> processor;
    std::unique_ptr<TarvellAudioProcessorEditor> editor;
    juce::Image target{juce::Image::ARGB, 360, 580, true};

    void SetUp(const benchmark::State&) override
    {
        processor = std::make_unique<TarvellAudioProcessor>();
        editor = std::make_unique<TarvellAudioProcessorEditor>(*processor);
    }
    void TearDown(const benchmark::State&) override
    {
        editor.reset();
        processor.reset();
    }
};

BENCHMARK_F(Editor100, RepaintThroughTheEditor)(benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::Graphics g(target);
        editor->paintEntireComponent(g, false);
    }
}

BENCHMARK_F(Editor100, RepaintAsSpecified)(benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::Graphics g(target);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.fillAll(juce::Colours::darkgrey);
        g.drawImageAt(juce::ImageCache::getFromMemory(BinaryData::temp2, BinaryData::temp2Size), 0, 0);
        g.drawImageAt(juce::ImageCache::getFromMemory(BinaryData::temp4, BinaryData::temp4Size), 51, 61);
        g.drawImageAt(juce::ImageCache::getFromMemory(BinaryData::temp3, BinaryData::temp3Size), 50, 437);
        const auto strip = juce::ImageCache::getFromMemory(BinaryData::temp1, BinaryData::temp1Size);
        g.drawImage(strip, 48, 140, 264, 264, 0, 44 * 264, 264, 264);
        g.setFont(20.0f);
        g.setColour(juce::Colours::whitesmoke);
        g.drawText("70 %", 48 + 110, 140 + 234, 50, 10, juce::Justification::centredRight, true);
    }
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    // No update check and no desktop: the benchmark chooses the scale itself.
    tarvell::setUpdateServerForTesting(juce::String());
    tarvell::platform::setDesktopScaleOverride([] { return 1.0f; });

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    tarvell::platform::setDesktopScaleOverride({});
    tarvell::setUpdateServerForTesting(std::nullopt);
    return 0;
}
