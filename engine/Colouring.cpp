#include "Colouring.h"

#include "Gradient.h"

#include <algorithm>
#include <vector>

namespace {

// The gradient's resolution: a palette blend is this many steps.
constexpr int32_t kStepsABlend = 4096;

} // namespace

std::string_view ColouringName(TColouring colouring) {
    return colouring == TColouring::Histogram ? "histogram" : "bands";
}

std::optional<TColouring> ColouringNamed(std::string_view name) {
    if (name == "bands")
        return TColouring::Bands;
    if (name == "histogram")
        return TColouring::Histogram;
    return std::nullopt;
}

void ColourByHistogram(const int32_t* counts, int32_t maxIt, const TColorTripleArray& palette,
                       TBitmap& bitmap) {
    const size_t pixels =
        static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height());
    // The escaping pixels' counts in order: a count's position is how many come before it.
    std::vector<int32_t> escaping;
    for (size_t i = 0; i < pixels; ++i)
        if (counts[i] < maxIt)
            escaping.push_back(counts[i]);
    std::sort(escaping.begin(), escaping.end());
    const auto total = static_cast<int64_t>(escaping.size());
    const TPaletteCopy colours = CopyOfPalette(palette);
    constexpr int32_t kSteps = (kPaletteSize - 1) * kStepsABlend;
    const int32_t* count = counts;
    for (int32_t row = 0; row < bitmap.Height(); ++row) {
        uint8_t* pixel = bitmap.ScanLine(row);
        for (int32_t x = 0; x < bitmap.Width(); ++x, ++count, pixel += 4) {
            TGradientColor colour{};
            if (*count < maxIt) {
                const int64_t sooner =
                    std::lower_bound(escaping.begin(), escaping.end(), *count) - escaping.begin();
                const int64_t step = sooner * kSteps / total;
                colour =
                    GradientColor(static_cast<int32_t>(step), kSteps + 1, kStepsABlend, colours);
            }
            pixel[0] = colour.Blue;
            pixel[1] = colour.Green;
            pixel[2] = colour.Red;
            pixel[3] = 0;
        }
    }
}
