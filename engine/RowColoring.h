#pragma once

#include "Colouring.h"
#include "Gradient.h"
#include "Settings.h"

#include <cstdint>
#include <optional>
#include <vector>

// Turns rows of counts into pixel bytes (blue, green, red, alpha), byte for byte as the gradient
// gives them pixel by pixel, through a table of the colours of the counts met so far. One per
// worker: not thread-safe.
//
// The table belongs to one copy of the palette. Every row first compares the palette with that
// copy, so an entry edited while a render runs reaches the rows coloured after the edit.
class TRowColoring {
public:
    // Reads MaxIt, ItersPerColor and Colored of the options; the palette is shared, not copied.
    explicit TRowColoring(const TOptionsStruct& options);

    // Mandelbrot rows: the gradient when Colored, else white 255,255,255,255 for escaped and black
    // 0,0,0,0 for set points.
    void MandelbrotRow(const int32_t* counts, int32_t width, uint8_t* pixels);
    // Julia rows: always the gradient.
    void JuliaRow(const int32_t* counts, int32_t width, uint8_t* pixels);
    // Rows of the smooth colouring: the gradient over each pixel's continuous count
    // (SmoothCount of its count and escape norm), black at or beyond the limit; the bytes
    // ColourSmoothly gives.
    void SmoothRow(const int32_t* counts, const float* norms, int32_t width, uint8_t* pixels);
    // Rows of a shaded colouring (distance or slope): the bytes ColourByShading gives.
    void ShadedRow(const int32_t* counts, const float* norms, const TDistanceVector* vectors,
                   int32_t width, TColouring colouring, const TShading& shading, uint8_t* pixels);

    // Counts from 0 up to this bound (and below MaxIt) are looked up in the table; rarer higher
    // counts are blended on the spot from the palette copy.
    static constexpr int32_t kTableCounts = 1 << 14;

private:
    void GradientRow(const int32_t* counts, int32_t width, uint8_t* pixels);
    void FollowPalette();
    uint32_t Compute(int32_t count) const;

    int32_t FMaxIt;
    int32_t FBandWidth;
    bool FColored;
    TColorTripleArray FPalette;
    TPaletteCopy FPaletteCopy{};
    bool FHaveCopy = false;
    // Pixel of each count below the bound as a little-endian word (alpha 0); kUnfilled where
    // that count has not come up since the table was last cleared.
    std::vector<uint32_t> FTable;
    // The smooth colouring's steps for the palette copy, made when first wanted.
    std::optional<TSmoothColouring> FSmooth;
    // Its steps' pixels as words, and a row's steps.
    std::vector<uint32_t> FSmoothWords;
    std::vector<int32_t> FStepsOfRow;
    std::vector<double> FShadesOfRow;
};

// The same bytes the straightforward way, pixel by pixel through the gradient.
void ColorMandelbrotRow(const TSettingsStruct& s, const int32_t* counts, uint8_t* pixels);
void ColorJuliaRow(const TSettingsStruct& s, const int32_t* counts, uint8_t* pixels);
