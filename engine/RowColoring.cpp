/*
 * Converts rows of iteration counts into four-byte pixels, with results cached between rows. The
 * gradient, smooth and shaded paths first bring a private palette copy up to date, which drops the
 * cached colours when the palette has changed. They then colour the whole row from that copy,
 * while uncoloured Mandelbrot rows need neither palette nor cache. The free functions at the end
 * keep no state and go through the gradient for each coloured pixel.
 */
#include "RowColoring.h"

#include <algorithm>
#include <cstring>

namespace {

// No pixel of the gradient has a non-zero alpha byte.
constexpr uint32_t kUnfilled = 0xFF000000u;

// Blue lands in the lowest byte and the top byte stays 0: red 1, green 2, blue 3 give 0x00010203,
// stored as the bytes 3, 2, 1, 0.
uint32_t PixelWord(TGradientColor color) {
    return static_cast<uint32_t>(color.Blue) | static_cast<uint32_t>(color.Green) << 8 |
           static_cast<uint32_t>(color.Red) << 16;
}

// Shifting the bytes out one by one keeps the order in memory the same whatever the machine's byte
// order.
void StoreWord(uint8_t* pixel, uint32_t word) {
    pixel[0] = static_cast<uint8_t>(word);
    pixel[1] = static_cast<uint8_t>(word >> 8);
    pixel[2] = static_cast<uint8_t>(word >> 16);
    pixel[3] = static_cast<uint8_t>(word >> 24);
}

} // namespace

// The limit and band width are fixed from here on, so a palette change is the one thing that can
// make cached colours stale.
TRowColoring::TRowColoring(const TOptionsStruct& options)
    : FMaxIt(options.MaxIt), FBandWidth(options.ItersPerColor), FColored(options.Colored),
      FPalette(options.Colors) {}

void TRowColoring::FollowPalette() {
    const TPaletteCopy now = CopyOfPalette(FPalette);
    // Without FHaveCopy, a first palette equal to the initial FPaletteCopy would return here and
    // leave the table empty for good.
    if (FHaveCopy && now == FPaletteCopy)
        return;
    FPaletteCopy = now;
    FHaveCopy = true;
    // One entry per count below the limit, capped: a MaxIt of 1000 gives 1000 entries, 50000 gives
    // 16384, and a negative one gives none.
    FTable.assign(static_cast<size_t>(std::clamp(FMaxIt, 0, kTableCounts)), kUnfilled);
    FSmooth.reset();
}

void TRowColoring::SmoothRow(const int32_t* counts, const float* norms, int32_t width,
                             uint8_t* pixels) {
    FollowPalette();
    if (!FSmooth) {
        FSmooth.emplace(FMaxIt, FBandWidth, FPaletteCopy);
        FSmoothWords.clear();
        for (const TGradientColor& colour : FSmooth->Steps())
            FSmoothWords.push_back(PixelWord(colour));
    }
    // A negative width would become a huge size in the cast, hence the floor of 0.
    FStepsOfRow.resize(static_cast<size_t>(std::max(width, 0)));
    FSmooth->StepsOfRow(counts, norms, width, FStepsOfRow.data());
    const uint32_t black = PixelWord({});
    for (int32_t column = 0; column < width; ++column)
        StoreWord(
            pixels + 4 * static_cast<size_t>(column),
            counts[column] >= FMaxIt
                ? black
                : FSmoothWords[static_cast<size_t>(FStepsOfRow[static_cast<size_t>(column)])]);
}

void TRowColoring::ShadedRow(const int32_t* counts, const float* norms,
                             const TDistanceVector* vectors, int32_t width, TColouring colouring,
                             const TShading& shading, uint8_t* pixels) {
    FollowPalette();
    if (!FSmooth)
        FSmooth.emplace(FMaxIt, FBandWidth, FPaletteCopy);
    // Slope shading over bands takes its base colour from the count alone, so norms is not read in
    // that case.
    const bool bands = colouring == TColouring::Slope && shading.SlopeOverBands;
    const TShader shader(colouring, shading);
    if (!bands) {
        FStepsOfRow.resize(static_cast<size_t>(std::max(width, 0)));
        FSmooth->StepsOfRow(counts, norms, width, FStepsOfRow.data());
    }
    FShadesOfRow.resize(static_cast<size_t>(std::max(width, 0)));
    shader.OfRow(vectors, width, FShadesOfRow.data());
    for (int32_t column = 0; column < width; ++column) {
        const int32_t count = counts[column];
        TGradientColor colour;
        // Pixels at the limit keep the default colour; their shade is computed with the row but
        // not used.
        if (count < FMaxIt) {
            const TGradientColor base =
                bands ? GradientColor(count, FMaxIt, FBandWidth, FPaletteCopy)
                      : FSmooth->ColourOfStep(count, FStepsOfRow[static_cast<size_t>(column)]);
            colour = Shaded(base, FShadesOfRow[static_cast<size_t>(column)]);
        }
        StoreWord(pixels + 4 * static_cast<size_t>(column), PixelWord(colour));
    }
}

// Blends from the copy rather than the live palette, so an edit in the middle of a row cannot mix
// two palettes in the table.
uint32_t TRowColoring::Compute(int32_t count) const {
    return PixelWord(GradientColor(count, FMaxIt, FBandWidth, FPaletteCopy));
}

void TRowColoring::GradientRow(const int32_t* counts, int32_t width, uint8_t* pixels) {
    FollowPalette();
    const uint32_t tableSize = static_cast<uint32_t>(FTable.size());
    for (int32_t column = 0; column < width; ++column) {
        const int32_t count = counts[column];
        uint32_t word;
        // A negative count, as unsigned, is beyond the table too.
        if (static_cast<uint32_t>(count) < tableSize) {
            // A reference, so the colour computed on the first meeting stays in the table for
            // later pixels and rows.
            uint32_t& entry = FTable[static_cast<size_t>(count)];
            if (entry == kUnfilled)
                entry = Compute(count);
            word = entry;
        } else {
            // With a MaxIt of 50000, count 16383 still comes from the table, 20000 is blended here
            // each time, and 50000 gets 0, which is black.
            word = count >= FMaxIt ? 0 : Compute(count);
        }
        StoreWord(pixels + 4 * static_cast<size_t>(column), word);
    }
}

void TRowColoring::MandelbrotRow(const int32_t* counts, int32_t width, uint8_t* pixels) {
    if (FColored) {
        GradientRow(counts, width, pixels);
        return;
    }
    // All four bytes are set alike, so here alpha is 255 for escaped points, unlike the 0 of
    // gradient pixels.
    for (int32_t column = 0; column < width; ++column)
        std::memset(pixels + 4 * static_cast<size_t>(column), counts[column] < FMaxIt ? 255 : 0, 4);
}

void TRowColoring::JuliaRow(const int32_t* counts, int32_t width, uint8_t* pixels) {
    GradientRow(counts, width, pixels);
}

void ColorMandelbrotRow(const TSettingsStruct& s, const int32_t* counts, uint8_t* pixels) {
    const TOptionsStruct& o = s.Options;
    for (int32_t column = 0; column < s.Width; ++column) {
        uint8_t* pixel = pixels + 4 * static_cast<size_t>(column);
        if (o.Colored)
            WriteGradientPixel(counts[column], o.MaxIt, o.ItersPerColor, o.Colors, pixel);
        else
            std::memset(pixel, counts[column] < o.MaxIt ? 255 : 0, 4);
    }
}

void ColorJuliaRow(const TSettingsStruct& s, const int32_t* counts, uint8_t* pixels) {
    const TOptionsStruct& o = s.Options;
    for (int32_t column = 0; column < s.Width; ++column)
        WriteGradientPixel(counts[column], o.MaxIt, o.ItersPerColor, o.Colors,
                           pixels + 4 * static_cast<size_t>(column));
}
