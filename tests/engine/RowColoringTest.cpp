#include "RenderFixtures.h"

#include "engine/RowColoring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every count from -1 to MaxIt + 1 in one row.
std::vector<int32_t> AllCounts(int32_t maxIt) {
    std::vector<int32_t> counts;
    for (int32_t count = -1; count <= maxIt + 1; ++count)
        counts.push_back(count);
    return counts;
}

// The per-pixel gradient lookup of the worker class (the workers colour their rows with
// TRowColoring), pixel by pixel.
std::vector<uint8_t> WorkerColors(const TSettingsStruct& s, const std::vector<int32_t>& counts) {
    TBitmap bitmap(1, 1);
    const TMandelbrotCalcThread worker(&bitmap, s, 1, 0); // never started
    std::vector<uint8_t> pixels;
    for (int32_t count : counts) {
        uint8_t b, g, r, a;
        worker.GetIterationColor(count, b, g, r, a);
        pixels.insert(pixels.end(), {b, g, r, a});
    }
    return pixels;
}

std::vector<uint8_t> TableColors(TRowColoring& coloring, const std::vector<int32_t>& counts) {
    std::vector<uint8_t> pixels(counts.size() * 4, 0x5A);
    coloring.JuliaRow(counts.data(), static_cast<int32_t>(counts.size()), pixels.data());
    return pixels;
}

TEST(RowColoringTest, TheTableGivesTheWorkersGradientForEveryCount) {
    const struct {
        int32_t MaxIt, BandWidth;
    } cases[] = {
        {500, 62},                                // the defaults
        {7, 0},                                   // band width 0: every count black
        {15, 1},                                  // band width 1: every count black
        {1000, 7},                                // band 8 and beyond: counts past the ninth entry
        {-3, 5},                                  // a negative limit: every count black
        {TRowColoring::kTableCounts + 300, 2049}, // counts beyond the table
    };
    for (const auto& c : cases) {
        TSettingsStruct s = fixtures::View(4, 4, -2, -2, 2, 2, c.MaxIt, true, 1);
        s.Options.ItersPerColor = c.BandWidth;
        s.Options.Colors.Set(3, {1, 2, 3});
        const std::vector<int32_t> counts = AllCounts(std::max(c.MaxIt, 0));
        TRowColoring coloring(s.Options);
        const std::vector<uint8_t> expected = WorkerColors(s, counts);
        EXPECT_EQ(TableColors(coloring, counts), expected) << "MaxIt " << c.MaxIt;
        // Filled on the first row, read on the second.
        EXPECT_EQ(TableColors(coloring, counts), expected) << "MaxIt " << c.MaxIt;
    }
}

TEST(RowColoringTest, APaletteEditReachesTheNextRow) {
    TSettingsStruct s = fixtures::View(4, 4, -2, -2, 2, 2, 500, true, 1);
    TRowColoring coloring(s.Options);
    const std::vector<int32_t> counts = AllCounts(500);
    const std::vector<uint8_t> before = TableColors(coloring, counts);
    EXPECT_EQ(before, WorkerColors(s, counts));

    s.Options.Colors.Set(0, {9, 99, 199}); // shared storage: the coloring sees it
    const std::vector<uint8_t> after = TableColors(coloring, counts);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, WorkerColors(s, counts));
}

TEST(RowColoringTest, BlackAndWhiteMandelbrotRows) {
    const TSettingsStruct s = fixtures::View(4, 4, -2, -2, 2, 2, 50, false, 1);
    TRowColoring coloring(s.Options);
    const int32_t counts[] = {0, 49, 50, 51};
    uint8_t pixels[16];
    coloring.MandelbrotRow(counts, 4, pixels);
    const uint8_t expected[16] = {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 16),
              std::vector<uint8_t>(expected, expected + 16));
}

} // namespace
