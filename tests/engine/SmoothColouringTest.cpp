// Smooth colouring: the continuous count from the count and escape norm, its colours, and its
// continuity across the band edges of real pictures of both engines.

#include "Colouring.h"
#include "Gradient.h"
#include "RowKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

TEST(SmoothColouringTest, TheContinuousCountComesFromTheLastIterate) {
    // ln |z| = 1 at |z|^2 = e^2, 2 at e^4, ln 2 at 4.
    const struct {
        int32_t Count;
        float Norm;
        double Expected;
    } cases[] = {
        {10, 4.0f, 11.528766},   // 1 - log2(ln 2) past the count: the radius itself
        {10, 7.3890561f, 11.0},  // one past
        {10, 54.59815f, 10.0},   // exactly the count
        {300, 2980.958f, 299.0}, // ln |z| = 4: one before
        {7, 0.0f, 7.0},          // no norm: the count
        {0, 1.0f, 0.0},          // nor at 1
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SmoothCount(c.Count, c.Norm), c.Expected, 1e-5) << c.Count << ", " << c.Norm;
}

TEST(SmoothColouringTest, ColoursBlendTheEntriesAroundTheirPosition) {
    TColorTripleArray palette;
    palette.SetLength(kPaletteSize);
    for (int32_t i = 0; i < kPaletteSize; ++i)
        palette.Set(i, {static_cast<uint8_t>(20 * i), static_cast<uint8_t>(200 - 20 * i), 7});
    const TPaletteCopy copy = CopyOfPalette(palette);
    const struct {
        double Smooth;
        int32_t BandWidth;
        uint8_t Red, Green; // blue is 7 throughout
    } cases[] = {
        {0, 10, 0, 200},     {10, 10, 20, 180},  {15, 10, 30, 170},
        {17.5, 10, 35, 165}, {-3, 10, 0, 200},   {80, 10, 160, 40},
        {95, 10, 160, 40},   {1e9, 10, 160, 40}, {2.25, 1, 45, 155}, // a band width of 1
        {2.25, 0, 45, 155},                                          // below 1 counts as 1
    };
    for (const auto& c : cases) {
        const TGradientColor colour = SmoothGradientColour(c.Smooth, c.BandWidth, copy);
        EXPECT_EQ(colour.Red, c.Red) << c.Smooth << " / " << c.BandWidth;
        EXPECT_EQ(colour.Green, c.Green) << c.Smooth << " / " << c.BandWidth;
        EXPECT_EQ(colour.Blue, 7) << c.Smooth << " / " << c.BandWidth;
    }
}

TEST(SmoothColouringTest, PixelsAtOrBeyondTheLimitAreBlack) {
    const std::vector<int32_t> counts = {3, 50, 51, 90};
    const std::vector<float> norms = {5, 6, 0, 0};
    TBitmap bitmap(2, 2);
    ColourSmoothly(counts.data(), norms.data(), 50, 5, MakeDefaultPalette(), bitmap);
    const auto black = [&](int32_t x, int32_t y) {
        const uint8_t* p = bitmap.ScanLine(y) + 4 * x;
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    EXPECT_FALSE(black(0, 0));
    EXPECT_TRUE(black(1, 0));
    EXPECT_TRUE(black(0, 1));
    EXPECT_TRUE(black(1, 1));
}

// The count of c = x + iy by the plain loop.
int32_t PlainCount(long double x, long double y, int32_t maxIt) {
    long double re = 0, im = 0;
    int32_t n = 0;
    while (n < maxIt && !(4.0L < re * re + im * im)) {
        const long double newIm = (re * 2.0L) * im + y;
        re = (re * re - im * im) + x;
        im = newIm;
        ++n;
    }
    return n;
}

// Where a band ends: neighbouring pixels of a zoomed boundary whose counts differ by one are
// bisected until they are 2^-60 apart; the fast rows then give the counts and norms of the two
// points there. Right at the edge the continuous count may step only by the little the escape
// radius 2 leaves, |log2(ln|4 + c| / ln 4)|, which is below 0.3 for |c| < 0.8.
TEST(SmoothColouringTest, TheContinuousCountHasNoStepsAtTheBandEdges) {
    constexpr int32_t kMaxIt = 3000;
    constexpr long double kX0 = -0.7439L, kY = 0.13175L, kSpacing = 1e-6L;
    int32_t edges = 0;
    for (int32_t column = 0; column < 400 && edges < 40; ++column) {
        long double a = kX0 + column * kSpacing, b = a + kSpacing;
        const int32_t countA = PlainCount(a, kY, kMaxIt);
        int32_t countB = PlainCount(b, kY, kMaxIt);
        if (std::abs(countA - countB) != 1 || countA >= kMaxIt || countB >= kMaxIt)
            continue;
        while (b - a > 0x1p-60L) {
            const long double middle = a + (b - a) / 2;
            const int32_t count = PlainCount(middle, kY, kMaxIt);
            if (count == countA) {
                a = middle;
            } else {
                b = middle;
                countB = count;
            }
        }
        if (std::abs(countA - countB) != 1 || countB >= kMaxIt)
            continue;
        TSettingsStruct s;
        s.Width = 2;
        s.Height = 1;
        s.XMin = a;
        s.XRange = 2 * (b - a); // pixel 0 at a, pixel 1 at b
        s.YMin = kY;
        s.YRange = 0;
        s.Options.MaxIt = kMaxIt;
        int32_t counts[2];
        float norms[2];
        MandelbrotCountsRow(s, 0, counts, nullptr, norms);
        ASSERT_EQ(counts[0], countA) << "edge at " << static_cast<double>(a);
        ASSERT_EQ(counts[1], countB) << "edge at " << static_cast<double>(a);
        const double step = SmoothCount(counts[0], norms[0]) - SmoothCount(counts[1], norms[1]);
        EXPECT_LT(std::fabs(step), 0.3) << "edge at " << static_cast<double>(a) << ", counts "
                                        << counts[0] << " and " << counts[1];
        ++edges;
    }
    EXPECT_EQ(edges, 40);
}

} // namespace
