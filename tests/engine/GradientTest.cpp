/*
 * Checks the palette gradient against pixel values worked out by hand, and the conversion between
 * packed colours and triples. Most gradient cases go through Lookup, which calls GradientColor
 * with a count, limit, band width and palette. Counts at or above the limit must come out black,
 * and lower ones blend two neighbouring palette entries.
 */
#include "engine/Gradient.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Bgr = std::array<int, 3>;

Bgr Lookup(int32_t count, int32_t limit, int32_t band, const TColorTripleArray& palette) {
    const TGradientColor c = GradientColor(count, limit, band, palette);
    return {c.Blue, c.Green, c.Red};
}

// Within a band of b counts, offset k weights the entries b-1-k and k, divides by b and truncates.
// Count 2 gives green 255 * 59 / 62 = 242. The weights add up to 61, not 62, so red stays at 250
// instead of 255.
TEST(GradientTest, DefaultPaletteAtMaxIt500) {
    const TColorTripleArray palette = MakeDefaultPalette();
    const struct {
        int32_t Count;
        Bgr Pixel;
    } rows[] = {
        {0, {0, 250, 250}},
        {1, {0, 246, 250}},
        {2, {0, 242, 250}},
        {61, {0, 0, 250}},
        {62, {0, 0, 250}},
        {63, {0, 4, 246}},
        {124, {0, 250, 0}},
        {495, {125, 0, 0}},
        {500, {0, 0, 0}},
        {501, {0, 0, 0}},
        // band 8 (496 .. 499) blends the last entry with itself
        {496, {125, 0, 0}},
        {499, {125, 0, 0}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Lookup(row.Count, 500, 62, palette), row.Pixel) << "count " << row.Count;
}

TEST(GradientTest, WritesAlphaZeroAsPixelBytes) {
    // The filler 9 shows that bytes 0 and 3 are really written as zero.
    uint8_t pixel[4] = {9, 9, 9, 9};
    WriteGradientPixel(2, 500, 62, MakeDefaultPalette(), pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 242);
    EXPECT_EQ(pixel[2], 250);
    EXPECT_EQ(pixel[3], 0);
}

TEST(GradientTest, ColourStripOf225Columns) {
    const TColorTripleArray palette = MakeDefaultPalette();
    // Eight bands of 28 cover columns 0 to 223, so column 224 falls into band 8.
    const int32_t band = 225 / 8;
    EXPECT_EQ(band, 28);
    EXPECT_EQ(Lookup(0, 225, band, palette), (Bgr{0, 245, 245}));
    EXPECT_EQ(Lookup(27, 225, band, palette), (Bgr{0, 0, 245}));
    EXPECT_EQ(Lookup(28, 225, band, palette), (Bgr{0, 0, 245}));
    EXPECT_EQ(Lookup(56, 225, band, palette), (Bgr{0, 245, 0}));
    EXPECT_EQ(Lookup(224, 225, band, palette), (Bgr{123, 0, 0})); // band 8: 27 * 128 / 28
}

TEST(GradientTest, NarrowBandsAreBlackAndNeverFail) {
    const TColorTripleArray palette = MakeDefaultPalette();
    for (int32_t count = 0; count < 20; ++count) {
        // With b = 1 both weights are 0, hence black even below the limit.
        EXPECT_EQ(Lookup(count, 15, 1, palette), (Bgr{0, 0, 0})) << count; // MaxIt 8 .. 15
        EXPECT_EQ(Lookup(count, 7, 0, palette), (Bgr{0, 0, 0})) << count;  // MaxIt below 8
        EXPECT_EQ(Lookup(count, 5, -3, palette), (Bgr{0, 0, 0})) << count;
    }
}

TEST(GradientTest, WideBandsDoNotOverflow) {
    // 255 * (b - 1) exceeds 2^31 for b = 10^8; the blend must still lie between the entries.
    const TColorTripleArray palette = MakeDefaultPalette();
    const int32_t band = 100000000;
    EXPECT_EQ(Lookup(0, 2000000000, band, palette), (Bgr{0, 254, 254}));
    EXPECT_EQ(Lookup(band / 2, 2000000000, band, palette), (Bgr{0, 127, 254}));
}

TEST(GradientTest, ShortPaletteEntriesCountAsBlack) {
    TColorTripleArray empty;
    // Count 10 is below the limit, so black here comes from the palette.
    EXPECT_EQ(Lookup(10, 500, 62, empty), (Bgr{0, 0, 0}));
}

TEST(ColorConversionTest, ColorToTripleAndBack) {
    const struct {
        // The lowest byte is red, the first triple element: 0x00123456 gives red 0x56.
        TColor Color;
        TColorTriple Triple;
    } rows[] = {
        {0x00808000, {0, 128, 128}},
        {0x0000FFFF, {255, 255, 0}},
        {0x00800000, {0, 0, 128}},
        {0x00123456, {0x56, 0x34, 0x12}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ColorToTriple(row.Color), row.Triple);
        EXPECT_EQ(TripleToColor(row.Triple), row.Color);
    }
    // A negative colour is not split into bytes, which would give white.
    EXPECT_EQ(ColorToTriple(-1), (TColorTriple{255, 0, 0}));
}

} // namespace
