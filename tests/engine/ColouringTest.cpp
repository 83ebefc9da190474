// Histogram colouring: a count's colour is set by how many of the picture's escaping pixels
// escape sooner, not by the count itself.

#include "Colouring.h"
#include "Gradient.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using TRgb = std::array<uint8_t, 3>;

TRgb At(const TBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap.ScanLine(y) + 4 * x;
    return {p[2], p[1], p[0]};
}

TRgb Entry(int32_t index) {
    const TColorTriple c = MakeDefaultPalette().Get(index);
    return {c.Red, c.Green, c.Blue};
}

TBitmap Coloured(const std::vector<int32_t>& counts, int32_t width, int32_t maxIt) {
    TBitmap bitmap(width, static_cast<int32_t>(counts.size()) / width);
    ColourByHistogram(counts.data(), maxIt, MakeDefaultPalette(), bitmap);
    return bitmap;
}

TEST(ColouringTest, EachCountTakesThePlaceOfItsShareInThePicture) {
    // Four counts, each a quarter of the escaping pixels: the quarters start at entries 0, 2, 4
    // and 6 however far apart the counts are; pixels at or beyond the limit are black (-1).
    const struct {
        const char* Name;
        std::vector<int32_t> Counts; // 4 x 2
        int32_t MaxIt;
        std::vector<int32_t> Entries;
    } cases[] = {
        {"close counts", {10, 11, 12, 13, 13, 12, 11, 10}, 500, {0, 2, 4, 6, 6, 4, 2, 0}},
        {"far counts", {3, 900, 901, 70000, 70000, 901, 900, 3}, 100000, {0, 2, 4, 6, 6, 4, 2, 0}},
        {"each count twice", {7, 7, 8, 8, 9, 9, 10, 10}, 11, {0, 0, 2, 2, 4, 4, 6, 6}},
        {"at and beyond the limit", {1, 2, 3, 4, 9, 12, 30, 9}, 9, {0, 2, 4, 6, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        const TBitmap picture = Coloured(c.Counts, 4, c.MaxIt);
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t entry = c.Entries[static_cast<size_t>(i)];
            // The gradient gives an entry at the start of its blend to within one unit.
            const TRgb expected = entry < 0 ? TRgb{0, 0, 0} : Entry(entry);
            const TRgb got = At(picture, i % 4, i / 4);
            for (size_t channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(got[channel], expected[channel], 1)
                    << c.Name << ", pixel " << i << ", channel " << channel;
        }
    }
}

TEST(ColouringTest, ColoursBetweenEntriesBlendThem) {
    // 32 distinct counts: count k comes after k of them, at 8 k / 32 = k / 4 entries.
    std::vector<int32_t> counts;
    for (int32_t k = 0; k < 32; ++k)
        counts.push_back(5 * k + 1);
    const TBitmap picture = Coloured(counts, 8, 1000);
    const TRgb from = Entry(3), to = Entry(4);
    const TRgb middle = At(picture, 6, 1); // k = 14: entry 3.5
    for (size_t channel = 0; channel < 3; ++channel) {
        const int low = std::min(from[channel], to[channel]);
        const int high = std::max(from[channel], to[channel]);
        EXPECT_GE(middle[channel], low) << channel;
        EXPECT_LE(middle[channel], high) << channel;
        if (high - low > 100) {
            EXPECT_NEAR(middle[channel], (low + high) / 2, 2) << channel;
        }
    }
}

// A sharper render of the same view colours its counts by the histogram of the picture it
// sharpens: a count that picture does not hold takes the place of its share among that picture's.
TEST(ColouringTest, AnyCountTakesItsShareOfTheHistogramsPicture) {
    const std::vector<int32_t> picture = {10, 20, 30, 40, 500, 500}; // four escape, limit 500
    const THistogramColouring histogram(picture.data(), picture.size(), 500, MakeDefaultPalette());
    const struct {
        int32_t Count;
        int32_t Entry; // -1: black
    } cases[] = {{5, 0},  {10, 0},  {15, 2},   {25, 4},  {30, 4},
                 {41, 8}, {499, 8}, {500, -1}, {900, -1}};
    for (const auto& c : cases) {
        const TGradientColor colour = histogram.ColourOf(c.Count);
        const TRgb expected = c.Entry < 0 ? TRgb{0, 0, 0} : Entry(c.Entry);
        EXPECT_NEAR(colour.Red, expected[0], 1) << c.Count;
        EXPECT_NEAR(colour.Green, expected[1], 1) << c.Count;
        EXPECT_NEAR(colour.Blue, expected[2], 1) << c.Count;
    }
    // A picture with no escaping pixel: an escaping count starts the palette.
    const std::vector<int32_t> inside = {500, 500};
    const TGradientColor first =
        THistogramColouring(inside.data(), inside.size(), 500, MakeDefaultPalette()).ColourOf(7);
    EXPECT_NEAR(first.Red, Entry(0)[0], 1);
    EXPECT_NEAR(first.Green, Entry(0)[1], 1);
    EXPECT_NEAR(first.Blue, Entry(0)[2], 1);
}

TEST(ColouringTest, ColouringsHaveTheirNames) {
    for (const TColouring colouring : {TColouring::Bands, TColouring::Histogram})
        EXPECT_EQ(ColouringNamed(ColouringName(colouring)), colouring);
    EXPECT_FALSE(ColouringNamed("Histogram"));
    EXPECT_FALSE(ColouringNamed(""));
    for (const TColouring colouring : {TColouring::Smooth, TColouring::Distance, TColouring::Slope})
        EXPECT_EQ(ColouringNamed(ColouringName(colouring)), colouring);
}

TEST(ColouringTest, ShadesFollowTheDistanceAndTheLight) {
    TShading shading;
    shading.DistanceWidth = 4;
    shading.LightAngle = 90; // from the top
    shading.SlopeStrength = 1;
    const double k = 2 / std::log(2.0); // the slope at a distance of 1 pixel
    const struct {
        TColouring Colouring;
        TDistanceVector Vector;
        double Shade;
    } cases[] = {
        {TColouring::Distance, {0, 0}, 0},
        {TColouring::Distance, {1, 0}, 0.25},
        {TColouring::Distance, {0, -3}, 0.75},
        {TColouring::Distance, {30, 40}, 1},
        // The vector points away from the set: a surface rising towards the set, facing the
        // light, is lit more than a flat one; facing away, less; across it, less by the tilt.
        {TColouring::Slope, {0, 1}, (1 + k) / std::sqrt(1 + k * k)},
        {TColouring::Slope, {0, -1}, 0},
        {TColouring::Slope, {0, -4}, (1 - k / 4) / std::sqrt(1 + k * k / 16)},
        {TColouring::Slope, {1, 0}, 1 / std::sqrt(1 + k * k)},
        {TColouring::Slope, {0, 1e6}, (1 + k * 1e-6) / std::sqrt(1 + k * k * 1e-12)},
        {TColouring::Slope, {0, 0}, 1},
        {TColouring::Smooth, {1, 0}, 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ShadeOf(c.Colouring, shading, c.Vector), c.Shade, 1e-6)
            << ColouringName(c.Colouring) << " " << c.Vector.Re << " " << c.Vector.Im;
    shading.LightAngle = 0; // from the right: the same surface lit from the side
    EXPECT_NEAR(ShadeOf(TColouring::Slope, shading, {1, 0}), (1 + k) / std::sqrt(1 + k * k), 1e-6);
    shading.SlopeStrength = 0;
    EXPECT_EQ(ShadeOf(TColouring::Slope, shading, {0, -1}), 1);
}

// A row's shades are each vector's own, bit for bit, whatever the row's length (lanes left over
// at the end) and whatever the vector: zero, not a number, infinite, tiny, huge.
TEST(ColouringTest, ARowsShadesAreThoseOfEachVector) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<TDistanceVector> special = {
        {0, 0},      {-0.0f, 0},  {nan, 1},       {1, nan},       {inf, 0},        {0, -inf},
        {1e-30f, 0}, {0, 1e-45f}, {3e38f, 3e38f}, {-2.5f, 0.75f}, {0.01f, -0.02f}, {40, 30}};
    std::vector<TDistanceVector> vectors = special;
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) * 0x1p-28f;
    };
    while (vectors.size() < 203)
        vectors.push_back({next(), next()});
    TShading shading;
    shading.DistanceWidth = 3;
    shading.LightAngle = 37;
    shading.SlopeStrength = 2.5;
    for (const TColouring colouring :
         {TColouring::Distance, TColouring::Slope, TColouring::Smooth}) {
        const TShader shader(colouring, shading);
        for (const int32_t width : {0, 1, 7, 8, 9, 203}) {
            std::vector<double> shades(static_cast<size_t>(width) + 1, -7);
            shader.OfRow(vectors.data(), width, shades.data());
            for (int32_t i = 0; i < width; ++i) {
                const double expected = shader.Of(vectors[static_cast<size_t>(i)]);
                const double got = shades[static_cast<size_t>(i)];
                EXPECT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected)))
                    << ColouringName(colouring) << " width " << width << " at " << i << ": " << got
                    << " != " << expected;
            }
            EXPECT_EQ(shades[static_cast<size_t>(width)], -7) << "written past the row";
        }
    }
}

TEST(ColouringTest, AShadedColourIsRoundedAndHeldAtWhite) {
    const TGradientColor colour{200, 101, 0};
    const TGradientColor half = Shaded(colour, 0.5);
    EXPECT_EQ(half.Blue, 100);
    EXPECT_EQ(half.Green, 51); // 50.5 rounds up
    EXPECT_EQ(half.Red, 0);
    const TGradientColor bright = Shaded(colour, 1.5);
    EXPECT_EQ(bright.Blue, 255);
    EXPECT_EQ(bright.Green, 152);
    EXPECT_EQ(Shaded(colour, 0).Blue, 0);
}

} // namespace
