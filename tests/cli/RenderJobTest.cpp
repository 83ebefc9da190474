// The render job on its own: the picture and the iteration total against the reference kernel,
// with and without the per-pixel counts.

#include "cli/RenderJob.h"

#include "tests/engine/RenderFixtures.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

TEST(RenderJobTest, IterationTotalIsTheSumOfTheCountsWhetherOrNotTheyAreKept) {
    struct TCase {
        const char* Name;
        bool Julia, BlackWhite;
        int32_t Workers;
    };
    const TCase cases[] = {
        {"Mandelbrot, one worker", false, false, 1},
        {"Julia outline, three workers", true, true, 3},
        {"Mandelbrot, more workers than rows", false, true, 100000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case renders the same request twice, first without and then with the counts,
        // against one expected list.
        TRenderRequest r;
        r.FJulia = c.Julia;
        r.FCReal = -0.123L;
        r.FCImag = 0.745L;
        r.FView = TPlaneBounds::Of(-1.6L, -1.2L, 1.1L, 1.3L);
        r.FWidth = 37;
        r.FHeight = 23;
        r.FMaxIt = 90;
        r.FBlackWhite = c.BlackWhite;
        r.FWorkers = c.Workers;
        const TSettingsStruct s = MakeSettings(r);
        const std::vector<int32_t> expected = reference::Counts(s, c.Julia, r.FCReal, r.FCImag);
        // The int64_t start value makes the sum run in 64 bits; an int start would keep it in int
        // however large the total.
        const int64_t total = std::accumulate(expected.begin(), expected.end(), int64_t{0});
        // 37 x 23 is 851 pixels, so the picture averages more than one iteration a pixel and a
        // trivial total cannot pass.
        ASSERT_GT(total, int64_t{37 * 23});

        const auto ignore = [](int64_t, int64_t, double) {};
        const TRenderedPicture plain = RenderPicture(r, ignore);
        // Without a counts path the per-pixel list stays empty, so a caller has to take the total
        // from FIterations and not by adding up FCounts.
        EXPECT_TRUE(plain.FCounts.empty());
        EXPECT_EQ(plain.FIterations, total);
        EXPECT_EQ(fixtures::BytesOf(plain.FBitmap),
                  fixtures::ExpectedPixels(s, c.Julia, r.FCReal, r.FCImag));

        r.FCountsPath = "counts.bin"; // only asks for the counts; the job writes no file
        const TRenderedPicture withCounts = RenderPicture(r, ignore);
        EXPECT_EQ(withCounts.FCounts, expected);
        EXPECT_EQ(withCounts.FIterations, total);
        // Asking for the counts must not change a single byte of the picture.
        EXPECT_EQ(fixtures::BytesOf(withCounts.FBitmap), fixtures::BytesOf(plain.FBitmap));
    }
}

} // namespace
