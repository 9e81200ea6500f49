// tarvell_artwork: renders the editor's four pictures and the panel's lettering, checks committed
// ones against a fresh render, and composes the contact sheet for the docs.
//
//   tarvell_artwork render DIR [SCALE]  write knob_strip.png, background.png, beat_lit.png,
//                                       power_lit.png (drawn at SCALE, default 1) and panel_lettering.bin
//   tarvell_artwork icons DIR           write the application icon: icon-48.png, icon-128.png,
//                                       icon-256.png and icon.svg
//   tarvell_artwork check DIR           compare the files in DIR, and the icons in DIR/icons, with a
//                                       fresh render, pixel for pixel (lettering and SVG byte for byte)
//   tarvell_artwork sheet DIR OUTDIR    write contact_sheet.png and panel.png from the pictures in DIR

#include "icon.h"
#include "typesetting.h"

#include "artwork/panel.h"

#include <cstdio>
#include <cstring>

namespace
{

using namespace art;

// One output PNG: its file name, its pixels, and the IHDR colour type its header must carry in
// check.
struct Picture
{
    const char* file;
    juce::Image image;
    int pngColourType; // 2 = RGB, 6 = RGBA
};

// Copies pixel by pixel through juce::Colour. Converting to RGB this way drops alpha, and area is
// read in source coordinates.
juce::Image copyOf(const juce::Image& source, juce::Rectangle<int> area, juce::Image::PixelFormat format)
{
    juce::Image out(format, area.getWidth(), area.getHeight(), false);
    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst(out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            dst.setPixelColour(x, y, src.getPixelColour(area.getX() + x, area.getY() + y));
    return out;
}

// False as soon as any pixel has alpha below 255.
bool fullyOpaque(const juce::Image& image)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour(x, y).getAlpha() != 255)
                return false;
    return true;
}

// Largest distance from the knob's centre, in logical pixels, at which a frame differs from the
// background.
float reachOfKnob(const juce::Image& frame, const juce::Image& background, juce::Rectangle<int> at,
                  float scale)
{
    const juce::Image::BitmapData a(frame, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(background, juce::Image::BitmapData::readOnly);
    // The knob centre in the frame's own pixels: scaled to physical pixels, then shifted by the
    // crop origin. Distances are divided by scale again to report logical units.
    const auto centre = (geometry::knobCentre * scale).translated((float)-at.getX(), (float)-at.getY());
    float reach = 0.0f;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
            if (a.getPixelColour(x, y) != b.getPixelColour(at.getX() + x, at.getY() + y))
                reach = std::max(
                    reach,
                    juce::Point<float>((float)x + 0.5f, (float)y + 0.5f).getDistanceFrom(centre) / scale);
    return reach;
}

// Compares only the outermost ring of pixels, so the lit picture's inside may differ while its
// edge still joins the background seamlessly.
bool borderMatches(const juce::Image& lit, const juce::Image& background, juce::Rectangle<int> at)
{
    const juce::Image::BitmapData a(lit, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(background, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < lit.getHeight(); ++y)
        for (int x = 0; x < lit.getWidth(); ++x)
        {
            const bool onBorder = x == 0 || y == 0 || x == lit.getWidth() - 1 || y == lit.getHeight() - 1;
            if (onBorder && a.getPixelColour(x, y) != b.getPixelColour(at.getX() + x, at.getY() + y))
                return false;
        }
    return true;
}

// The typefaces are loaded before typesetting. On failure, problem also names the font packages to
// install.
std::optional<Lettering> setLettering(juce::String& problem)
{
    juce::String error;
    auto typefaces = Typefaces::load(error);
    if (!typefaces)
    {
        problem = error + " (install fonts-ipafont-gothic and fonts-urw-base35)";
        return std::nullopt;
    }
    return typeset(*typefaces, problem);
}

// Renders the four pictures at `scale`. Everything is drawn in ARGB and converted afterwards, so
// the pieces cut from different renders share the very same pixels.
std::vector<Picture> renderPictures(const Lettering& lettering, float scale, juce::String& problem)
{
    const Panel panel(lettering, scale);
    const auto area = [&](juce::Rectangle<int> logical) { return physicalArea(logical, panel.scale()); };

    // The unlit panel serves as the background and as the reference every cut piece is compared
    // with.
    const auto unlit = panel.render({}, juce::Image::ARGB);
    const auto background = copyOf(unlit, unlit.getBounds(), juce::Image::RGB);

    const auto knob = area(layout::knob);
    // The strip stacks the 65 knob frames vertically, with frame k starting at k times the knob
    // height.
    juce::Image strip(juce::Image::ARGB, knob.getWidth(), knob.getHeight() * layout::knobFrames, false);
    for (int k = 0; k < layout::knobFrames; ++k)
    {
        const auto frame =
            copyOf(panel.render({k, false, false}, juce::Image::ARGB), knob, juce::Image::ARGB);
        // Any differing pixel more than 125 logical units from the knob centre fails the render.
        if (reachOfKnob(frame, unlit, knob, panel.scale()) > 125.0f)
            problem = "knob frame " + juce::String(k) + " differs from the background outside the knob";
        juce::Graphics(strip).drawImageAt(frame, 0, knob.getHeight() * k);
    }

    const auto lit = panel.render({layout::defaultKnobFrame, true, true}, juce::Image::ARGB);
    auto beatLit = copyOf(lit, area(layout::beat), juce::Image::ARGB);
    auto powerLit = copyOf(lit, area(layout::power), juce::Image::ARGB);
    // Each of these checks overwrites problem, so when several fail, only the last message is
    // reported.
    if (!borderMatches(beatLit, unlit, area(layout::beat)) ||
        !borderMatches(powerLit, unlit, area(layout::power)))
        problem = "a lit button's edge differs from the background";
    if (!fullyOpaque(strip) || !fullyOpaque(beatLit) || !fullyOpaque(powerLit))
        problem = "a picture is not opaque";

    // The background is stored as RGB (colour type 2); the cut pieces keep alpha (colour type 6).
    return {{"knob_strip.png", strip, 6},
            {"background.png", background, 2},
            {"beat_lit.png", beatLit, 6},
            {"power_lit.png", powerLit, 6}};
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    // The file is deleted first because juce::FileOutputStream appends to an existing file instead
    // of truncating it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

// The pixel format fields of a PNG header: bit depth, colour type, interlace method.
bool headerIs(const juce::File& file, int colourType)
{
    juce::MemoryBlock bytes;
    // The IHDR fields sit at fixed offsets after the 8-byte signature and the chunk length: bit
    // depth at 24, colour type at 25, interlace at 28. That is why at least 29 bytes are needed.
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 29)
        return false;
    const auto* b = static_cast<const juce::uint8*>(bytes.getData());
    return std::memcmp(b + 12, "IHDR", 4) == 0 && b[24] == 8 && b[25] == colourType && b[28] == 0;
}

constexpr const char* letteringFile = "panel_lettering.bin";

// Prints the message to stderr and returns exit code 1 for the caller to pass on.
int fail(const juce::String& problem)
{
    std::fprintf(stderr, "%s\n", problem.toRawUTF8());
    return 1;
}

// The icon files: PNG in the sizes the desktop's icon theme gets (hicolor/<N>x<N>/apps), and SVG.
struct IconFile
{
    int size;
    const char* file;
};
constexpr IconFile kIconFiles[] = {{48, "icon-48.png"}, {128, "icon-128.png"}, {256, "icon-256.png"}};
constexpr const char* kIconSvg = "icon.svg";
constexpr const char* kIconDir = "icons";

// The picture as a PNG file gives it back. The icon's edges are translucent: the framework keeps
// premultiplied pixels, PNG keeps straight ones, and the round trip rounds them, so a fresh
// render is compared in the form a file can hold.
juce::Image throughPng(const juce::Image& image)
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    return juce::ImageFileFormat::loadFrom(png.getData(), png.getDataSize());
}

// Each icon size is a fresh render, checked against colour type 6 because its corners are
// transparent.
std::vector<Picture> iconPictures()
{
    std::vector<Picture> pictures;
    for (const auto& f : kIconFiles)
        pictures.push_back({f.file, icon::render(f.size), 6});
    return pictures;
}

int icons(const juce::File& dir)
{
    dir.createDirectory();
    for (const auto& p : iconPictures())
        if (!writePng(p.image, dir.getChildFile(p.file)))
            return fail(juce::String("cannot write ") + p.file);
    // The SVG is written without a byte-order mark and with "\n" line endings, which check's text
    // comparison relies on.
    if (!dir.getChildFile(kIconSvg).replaceWithText(icon::svg(), false, false, "\n"))
        return fail(juce::String("cannot write ") + kIconSvg);
    return 0;
}

int render(const juce::File& dir, float scale)
{
    juce::String problem;
    const auto lettering = setLettering(problem);
    if (!lettering)
        return fail(problem);
    const auto pictures = renderPictures(*lettering, scale, problem);
    // Nothing is written if any picture check failed, so DIR keeps its previous files.
    if (problem.isNotEmpty())
        return fail(problem);
    dir.createDirectory();
    for (const auto& p : pictures)
        if (!writePng(p.image, dir.getChildFile(p.file)))
            return fail(juce::String("cannot write ") + p.file);
    // The lettering is written after the PNGs, as the serialised bytes check compares with.
    const auto data = lettering->toData();
    if (!dir.getChildFile(letteringFile).replaceWithData(data.getData(), data.getSize()))
        return fail(juce::String("cannot write ") + letteringFile);
    return 0;
}

// How many of `pictures` differ from the files of the same names in `dir`, each named on a line.
int countDiffering(const juce::File& dir, const std::vector<Picture>& pictures)
{
    int failures = 0;
    for (const auto& p : pictures)
    {
        const auto file = dir.getChildFile(p.file);
        // A missing or unreadable file gives an image whose bounds differ from the render, which
        // is reported as "missing or wrong size".
        const auto committed = juce::PNGImageFormat().loadFrom(file);
        int differing = 0;
        if (committed.getBounds() != p.image.getBounds())
            differing = -1;
        else
        {
            const juce::Image::BitmapData a(committed, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData b(p.image, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < committed.getHeight(); ++y)
                for (int x = 0; x < committed.getWidth(); ++x)
                    differing += a.getPixelColour(x, y) != b.getPixelColour(x, y) ? 1 : 0;
        }
        // The header is checked even when the pixels match, so a file re-saved in another pixel
        // format still fails.
        const bool formatOk = headerIs(file, p.pngColourType);
        std::printf("%-20s %s%s\n", p.file,
                    differing == 0    ? "same pixels"
                    : differing == -1 ? "missing or wrong size"
                                      : (juce::String(differing) + " pixels differ").toRawUTF8(),
                    formatOk ? "" : ", wrong PNG pixel format");
        // Each picture counts at most once, however many pixels differ.
        failures += (differing != 0 || !formatOk) ? 1 : 0;
    }
    return failures;
}

// Always renders at scale 1, so the committed pictures must be the default-scale render.
int check(const juce::File& dir)
{
    juce::String problem;
    const auto lettering = setLettering(problem);
    if (!lettering)
        return fail(problem);
    const auto pictures = renderPictures(*lettering, 1.0f, problem);
    if (problem.isNotEmpty())
        return fail(problem);

    int failures = 0;
    juce::MemoryBlock committedLettering;
    // The lettering must match the fresh typesetting byte for byte; a missing file counts as a
    // difference.
    const bool sameLettering = dir.getChildFile(letteringFile).loadFileAsData(committedLettering) &&
                               committedLettering == lettering->toData();
    std::printf("%-20s %s\n", letteringFile, sameLettering ? "same outlines" : "missing or different");
    failures += sameLettering ? 0 : 1;

    // Fresh icons go through a PNG round trip first, so their rounded edge pixels compare equal
    // with the committed files.
    auto icons = iconPictures();
    for (auto& p : icons)
        p.image = throughPng(p.image);
    const auto iconDir = dir.getChildFile(kIconDir);
    // The main pictures are looked up in DIR, and the icons and SVG in DIR/icons.
    failures += countDiffering(dir, pictures) + countDiffering(iconDir, icons);
    const bool svgSame = iconDir.getChildFile(kIconSvg).loadFileAsString() == icon::svg();
    std::printf("%-20s %s\n", kIconSvg, svgSame ? "same text" : "missing or different");
    failures += svgSame ? 0 : 1;
    // The exit code is 1 if any file failed, otherwise 0.
    return failures == 0 ? 0 : 1;
}

// What the editor shows: background, lit switches, one knob frame and the percentage text the
// knob's look-and-feel prints (default sans-serif, 20 px, whitesmoke, right-aligned at 110..160).
juce::Image editorView(const juce::Image& background, const juce::Image& strip, const juce::Image& powerLit,
                       const juce::Image* beatLit, double value)
{
    juce::Image view(juce::Image::ARGB, 360, 580, true);
    juce::Graphics g(view);
    g.drawImageAt(background, 0, 0);
    g.drawImageAt(powerLit, layout::power.getX(), layout::power.getY());
    if (beatLit != nullptr)
        g.drawImageAt(*beatLit, layout::beat.getX(), layout::beat.getY());
    // The value picks a frame by truncation: 0.7 * 64 = 44.8 gives frame 44, and 0.35 gives frame
    // 22.
    const int frame = (int)((float)value * 64.0f);
    // The source rectangle reads frame 'frame' as a 264 x 264 block of the vertical strip.
    g.drawImage(strip, layout::knob.getX(), layout::knob.getY(), 264, 264, 0, frame * 264, 264, 264);
    g.setFont(20.0f);
    g.setColour(juce::Colours::whitesmoke);
    g.drawText(juce::String((int)(value * 100.0)) + " %", layout::knob.getX() + 110,
               layout::knob.getY() + 234, 50, 10, juce::Justification::centredRight, true);
    return view;
}

int sheet(const juce::File& dir, const juce::File& outDir)
{
    const auto strip = juce::PNGImageFormat().loadFrom(dir.getChildFile("knob_strip.png"));
    const auto background = juce::PNGImageFormat().loadFrom(dir.getChildFile("background.png"));
    const auto beatLit = juce::PNGImageFormat().loadFrom(dir.getChildFile("beat_lit.png"));
    const auto powerLit = juce::PNGImageFormat().loadFrom(dir.getChildFile("power_lit.png"));
    // Every picture must load, or no sheet is written and the exit code is 1.
    if (!strip.isValid() || !background.isValid() || !beatLit.isValid() || !powerLit.isValid())
    {
        std::fprintf(stderr, "cannot read the pictures in %s\n", dir.getFullPathName().toRawUTF8());
        return 1;
    }

    // The panel picture shows the knob at 0.7 with only the power switch lit.
    const auto panelView = editorView(background, strip, powerLit, nullptr, 0.7);

    // Contact sheet: unlit background, the panel with both switches lit, and a row of knob frames.
    constexpr int gap = 16, thumb = 132;
    const int frames[] = {0, 16, 32, 48, 64};
    // The width is 16 + 360 + 16 + 360 + 16 = 768 pixels, two full editor views side by side.
    const int width = gap + 360 + gap + 360 + gap;
    // The height is 16 + 580 + 16 + 20 + 132 + 16 + 14 = 794 pixels: views, gap, thumbnail row and
    // labels.
    const int height = gap + 580 + gap + 20 + thumb + gap + 14;
    juce::Image contact(juce::Image::RGB, width, height, false);
    {
        juce::Graphics g(contact);
        g.fillAll(juce::Colour(0xff8a8d91));
        g.drawImageAt(background, gap, gap);
        g.drawImageAt(editorView(background, strip, powerLit, &beatLit, 0.35), gap + 360 + gap, gap);

        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.setFont(13.0f);
        const int rowY = gap + 580 + gap;
        // Step (768 - 32 - 132) / 4 = 151 spreads the five thumbnails so the last one, at x = 620,
        // ends at 752, one gap from the right edge.
        const int step = (width - 2 * gap - thumb) / 4;
        for (size_t i = 0; i < std::size(frames); ++i)
        {
            const int x = gap + (int)i * step;
            // Each 264-pixel frame is scaled down to the 132-pixel thumbnail, which the high
            // resampling quality set above smooths.
            g.drawImage(strip, x, rowY, thumb, thumb, 0, frames[i] * 264, 264, 264);
            g.setColour(juce::Colours::black);
            g.drawText("frame " + juce::String(frames[i]), x, rowY + thumb + 2, thumb, 16,
                       juce::Justification::centred, false);
        }
    }

    outDir.createDirectory();
    // Both files go to OUTDIR. panel.png is the editor view cropped to the panel rectangle and
    // flattened to RGB.
    if (!writePng(contact, outDir.getChildFile("contact_sheet.png")) ||
        !writePng(copyOf(panelView, layout::panel, juce::Image::RGB), outDir.getChildFile("panel.png")))
    {
        std::fprintf(stderr, "cannot write into %s\n", outDir.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const juce::String command = argc > 1 ? argv[1] : "";
    // Arguments resolve against the current working directory.
    auto dirArg = [&](int i) { return juce::File::getCurrentWorkingDirectory().getChildFile(argv[i]); };

    if (command == "render" && (argc == 3 || argc == 4))
    {
        // Text that does not parse as a number gives 0, which the range check below rejects like
        // any scale outside 1..4.
        const float scale = argc == 4 ? juce::String(argv[3]).getFloatValue() : 1.0f;
        if (scale < 1.0f || scale > 4.0f)
            return fail("SCALE must be between 1 and 4");
        return render(dirArg(2), scale);
    }
    if (command == "icons" && argc == 3)
        return icons(dirArg(2));
    if (command == "check" && argc == 3)
        return check(dirArg(2));
    if (command == "sheet" && argc == 4)
        return sheet(dirArg(2), dirArg(3));

    std::fprintf(stderr,
                 "usage: tarvell_artwork render DIR [SCALE] | icons DIR | check DIR | sheet DIR OUTDIR\n");
    // Exit code 2 marks a usage error, apart from code 1 for a failing command.
    return 2;
}
