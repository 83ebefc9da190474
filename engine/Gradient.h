#pragma once

#include "Color.h"
#include "Settings.h"

#include <array>
#include <cstdint>

inline constexpr int32_t kPaletteSize = 9;

TColorTriple ColorToTriple(TColor color);
TColor TripleToColor(TColorTriple triple);

// The nine built-in palette colours, entry 0 first.
const std::array<TColor, kPaletteSize>& DefaultPaletteColors();
// A new palette storage holding the built-in colours.
TColorTripleArray MakeDefaultPalette();

struct TGradientColor {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
};

// The entries the gradient reads, copied out of a palette; entries missing from the palette are
// black.
using TPaletteCopy = std::array<TColorTriple, kPaletteSize>;
TPaletteCopy CopyOfPalette(const TColorTripleArray& palette);

// Colour of an iteration count: black at or above `limit`, otherwise the blend of palette entries
// k and k + 1 with k = count div bandWidth. A band width below 1 counts as 1 (every count black);
// the last entry blends with itself, and entries missing from the palette count as black.
TGradientColor GradientColor(int32_t count, int32_t limit, int32_t bandWidth,
                             const TPaletteCopy& palette);
TGradientColor GradientColor(int32_t count, int32_t limit, int32_t bandWidth,
                             const TColorTripleArray& palette);

// The gradient colour as four pixel bytes (blue, green, red, alpha 0).
inline void WriteGradientPixel(int32_t count, int32_t limit, int32_t bandWidth,
                               const TColorTripleArray& palette, uint8_t* pixel) {
    const TGradientColor color = GradientColor(count, limit, bandWidth, palette);
    pixel[0] = color.Blue;
    pixel[1] = color.Green;
    pixel[2] = color.Red;
    pixel[3] = 0;
}
