/*
 * Pins down how pixel indices map to plane coordinates and back. View builds settings from a size,
 * a lower-left corner and signed ranges, and each test compares the results with exact values.
 * Columns grow with x from XMin, while rows run down from YMin + YRange. The inverse direction
 * returns an optional, empty where no pixel index can be given.
 */
#include "engine/PlaneMapping.h"

#include <gtest/gtest.h>

namespace {

TSettingsStruct View(int32_t width, int32_t height, long double xMin, long double yMin,
                     long double xRange, long double yRange) {
    TSettingsStruct s;
    s.Width = width;
    s.Height = height;
    s.XMin = xMin;
    s.YMin = yMin;
    s.XRange = xRange;
    s.YRange = yRange;
    return s;
}

TEST(MappingTest, PixelsMapToTheUpperLeftCornersOfTheirCells) {
    const TSettingsStruct s = View(4, 4, -2, -2, 4, 4);
    const long double xs[] = {-2, -1, 0, 1};
    const long double ys[] = {2, 1, 0, -1};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(PixelToX(s, i), xs[i]);
        EXPECT_EQ(PixelToY(s, i), ys[i]);
    }
}

TEST(MappingTest, PlaneToPixelRoundsHalvesToEven) {
    const TSettingsStruct s = View(4, 4, -2, -2, 4, 4);
    // The far edge gives index 4, one past the last pixel: results are not clamped to the picture.
    EXPECT_EQ(TryXToPixel(s, 2), 4);
    EXPECT_EQ(TryYToPixel(s, -2), 4);
    EXPECT_EQ(TryYToPixel(s, 2), 0);

    // Step 1 and origin 0 make the column simply x rounded, so ties show directly: 2.5 goes to 2,
    // 3.5 to 4.
    const TSettingsStruct t = View(4, 4, 0, 0, 4, 4);
    const struct {
        long double X;
        int32_t Column;
    } cases[] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {3.5L, 4}, {-2.5L, -2}, {-1.5L, -2}, {0.4L, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TryXToPixel(t, c.X), c.Column) << static_cast<double>(c.X);
}

TEST(MappingTest, FollowsTheExactOperationOrder) {
    // 3 / 7 is inexact: the step times the column differs from column * 3 / 7 in the last bit
    // for some columns; the mapping must give the former.
    const TSettingsStruct s = View(7, 7, 0.1L, 0.1L, 3, 3);
    for (int32_t i = 0; i < 7; ++i) {
        const long double step = 3.0L / 7.0L;
        // Storing through volatile rounds each intermediate to long double and keeps the compiler
        // from fusing or reordering the operations.
        volatile long double product = step * static_cast<long double>(i);
        EXPECT_EQ(PixelToX(s, i), product + 0.1L);
        volatile long double yProduct = step * static_cast<long double>(i);
        volatile long double difference = 3.0L - yProduct;
        EXPECT_EQ(PixelToY(s, i), difference + 0.1L);
    }
}

TEST(MappingTest, NegativeRangesMirrorTheAxis) {
    // The step is -4 / 4 = -1, so column 1 is 2 - 1 = 1 and row 1 is -4 + 1 + 2 = -1.
    const TSettingsStruct s = View(4, 4, 2, 2, -4, -4);
    EXPECT_EQ(PixelToX(s, 1), 1);
    EXPECT_EQ(PixelToY(s, 1), -1);
    EXPECT_EQ(TryXToPixel(s, 1), 1);
}

TEST(MappingTest, UndefinedPixelsGiveNothing) {
    const TSettingsStruct zeroRange = View(4, 4, 1, 1, 0, 0);
    EXPECT_EQ(TryXToPixel(zeroRange, 1), std::nullopt);
    EXPECT_EQ(TryYToPixel(zeroRange, 1), std::nullopt);

    const TSettingsStruct deepZoom = View(1000, 1000, 0, 0, 1e-12L, 1e-12L);
    EXPECT_EQ(TryXToPixel(deepZoom, 2.475L), std::nullopt); // about 2.5e15 columns away
    EXPECT_EQ(TryYToPixel(deepZoom, -2.475L), std::nullopt);
    // The step is 1e-15, so this column, 2e-9 / 1e-15, still fits in int32_t.
    EXPECT_EQ(TryXToPixel(deepZoom, 2e-9L), 2000000);

    // A zero size must not divide: index 5 adds no offset, leaving XMin and YMin + YRange.
    const TSettingsStruct empty = View(0, 0, -2, -2, 4, 4);
    EXPECT_EQ(PixelToX(empty, 5), -2);
    EXPECT_EQ(PixelToY(empty, 5), 2);
}

} // namespace
