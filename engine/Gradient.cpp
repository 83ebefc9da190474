#include "Gradient.h"

#include <algorithm>

TColorTriple ColorToTriple(TColor color) {
    // Signed division truncating toward zero; the byte kept is the low byte of the remainder.
    return {static_cast<uint8_t>(color % 256), static_cast<uint8_t>((color / 256) % 256),
            static_cast<uint8_t>((color / 65536) % 256)};
}

TColor TripleToColor(TColorTriple triple) {
    return triple.Red + triple.Green * 256 + triple.Blue * 65536;
}

const std::array<TColor, kPaletteSize>& DefaultPaletteColors() {
    static const std::array<TColor, kPaletteSize> colors = {
        0x0000FFFF, // yellow
        0x000000FF, // red
        0x0000FF00, // lime
        0x00FF0000, // blue
        0x00000080, // maroon
        0x00FF00FF, // fuchsia
        0x00808000, // teal
        0x00FFFF00, // aqua
        0x00800000, // navy
    };
    return colors;
}

TColorTripleArray MakeDefaultPalette() {
    TColorTripleArray palette;
    palette.SetLength(kPaletteSize);
    for (int32_t i = 0; i < kPaletteSize; ++i)
        palette.Set(i, ColorToTriple(DefaultPaletteColors()[static_cast<size_t>(i)]));
    return palette;
}

TPaletteCopy CopyOfPalette(const TColorTripleArray& palette) {
    TPaletteCopy copy{};
    const int32_t length = std::min(palette.Length(), kPaletteSize);
    for (int32_t i = 0; i < length; ++i)
        copy[static_cast<size_t>(i)] = palette.Get(i);
    return copy;
}

namespace {

// Weighted sums in 64 bits: identical to 32-bit sums where those do not overflow, and sound for
// band widths beyond that.
uint8_t Blend(int64_t w0, uint8_t a, int64_t w1, uint8_t b, int64_t bandWidth) {
    return static_cast<uint8_t>((w0 * a + w1 * b) / bandWidth);
}

} // namespace

namespace {

// The blend of the two entries of a count's band; entryAt(i) gives palette entry i (0 .. 8).
template <typename TEntryAt>
TGradientColor Blend(int32_t count, int32_t limit, int32_t bandWidth, const TEntryAt& entryAt) {
    if (count >= limit)
        return {};
    const int32_t b = std::max(bandWidth, 1);
    const int32_t band = count / b;
    const int32_t r = count % b;
    const int32_t last = kPaletteSize - 1;
    const int32_t k = std::clamp(band, 0, last);
    const TColorTriple from = entryAt(k);
    const TColorTriple to = entryAt(std::min(k + 1, last));
    const int64_t w0 = static_cast<int64_t>(b) - 1 - r;
    const int64_t w1 = r;
    return {Blend(w0, from.Blue, w1, to.Blue, b), Blend(w0, from.Green, w1, to.Green, b),
            Blend(w0, from.Red, w1, to.Red, b)};
}

} // namespace

TGradientColor GradientColor(int32_t count, int32_t limit, int32_t bandWidth,
                             const TColorTripleArray& palette) {
    return Blend(count, limit, bandWidth, [&palette](int32_t index) {
        return index < palette.Length() ? palette.Get(index) : TColorTriple{};
    });
}

TGradientColor GradientColor(int32_t count, int32_t limit, int32_t bandWidth,
                             const TPaletteCopy& palette) {
    return Blend(count, limit, bandWidth,
                 [&palette](int32_t index) { return palette[static_cast<size_t>(index)]; });
}
