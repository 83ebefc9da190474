#include "ReferenceKernel.h"

#include "engine/FastKernel.h"
#include "engine/Gradient.h"
#include "engine/Kernels.h"
#include "engine/RowColoring.h"
#include "engine/RowKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(KernelTest, MandelbrotCountsOfKnownPoints) {
    const struct {
        long double Re, Im;
        int32_t Count;
    } rows[] = {{0, 0, 500}, {-2, 0, 500}, {0, 1, 500}, {2, 0, 2},
                {3, 0, 2},   {1, 0, 3},    {0.5L, 0, 5}};
    for (const auto& row : rows)
        EXPECT_EQ(MandelbrotCount(row.Re, row.Im, 500), row.Count)
            << static_cast<double>(row.Re) << " + " << static_cast<double>(row.Im) << "i";
}

TEST(KernelTest, JuliaCountsOfKnownPoints) {
    const struct {
        long double C, Z0;
        int32_t Count;
    } rows[] = {{0, 3, 0}, {0, 2, 1}, {0, 1, 500}, {3, 0, 2}};
    for (const auto& row : rows)
        EXPECT_EQ(JuliaCount(row.Z0, 0, row.C, 0, JuliaBailout(row.C, 0), 500), row.Count)
            << "c " << static_cast<double>(row.C) << " z0 " << static_cast<double>(row.Z0);
    EXPECT_EQ(JuliaBailout(1, 1), 4);
    EXPECT_EQ(JuliaBailout(3, 0), 9);
}

TEST(KernelTest, SmallLimitsCountEveryMandelbrotPointAsSet) {
    for (int32_t maxIt = 0; maxIt <= 2; ++maxIt)
        for (long double re : {-2.0L, 0.0L, 0.5L, 1.0L, 2.0L, 3.0L, 100.0L})
            EXPECT_EQ(MandelbrotCount(re, 0.7L, maxIt), maxIt) << static_cast<double>(re);
    EXPECT_EQ(MandelbrotCount(100, 0, -5), 0); // a negative limit iterates nothing
}

// The fast Mandelbrot row (which starts its double path at iterate 2 with a radius per pixel)
// and the fast Julia row at z0 = 0 (a shared radius, its own start passes) take different paths
// to the same orbit: a pixel at c and the Julia pixel at 0 with parameter c agree bit for bit.
TEST(KernelTest, MandelbrotPixelAtCEqualsJuliaPixelAtZero) {
    TSettingsStruct point; // a one-pixel view: column 0 is XMin, row 0 is YMin + YRange
    point.Width = 1;
    point.Height = 1;
    point.Options.MaxIt = 2000;
    for (TSimdLevel level : {TSimdLevel::X87, TSimdLevel::Avx2, TSimdLevel::Avx512}) {
        for (long double re = -2.1L; re < 0.6L; re += 0.0137L) {
            for (long double im : {0.3L, 0.0L, -0.6427L, 1.0L}) {
                TSettingsStruct atC = point;
                atC.XMin = re;
                atC.YMin = im;
                int32_t mandelbrot = -1, julia = -1;
                FastMandelbrotCountsRow(atC, 0, &mandelbrot, level);
                FastJuliaCountsRow(point, re, im, JuliaBailout(re, im), 0, &julia, level);
                EXPECT_EQ(mandelbrot, julia)
                    << static_cast<double>(re) << " + " << static_cast<double>(im) << "i";
                EXPECT_EQ(mandelbrot, MandelbrotCount(re, im, 2000));
            }
        }
    }
}

// A row with c = 2 at column 0 and c = 0 at column 1: Width 2, view x from 2 to -2 (mirrored).
TSettingsStruct TwoPointRow(bool colored) {
    TSettingsStruct s;
    s.Width = 2;
    s.Height = 1;
    s.XMin = 2;
    s.XRange = -4;
    s.YMin = -1;
    s.YRange = 1; // row 0 is y = 0
    s.Options.Colored = colored;
    s.Options.MaxIt = 500;
    s.Options.ItersPerColor = 62;
    s.Options.Colors = MakeDefaultPalette();
    return s;
}

TEST(KernelTest, MandelbrotPixelBytes) {
    for (bool colored : {false, true}) {
        const TSettingsStruct s = TwoPointRow(colored);
        std::array<int32_t, 2> counts{};
        MandelbrotCountsRow(s, 0, counts.data());
        EXPECT_EQ(counts[0], 2);
        EXPECT_EQ(counts[1], 500);
        std::array<uint8_t, 8> pixels{};
        ColorMandelbrotRow(s, counts.data(), pixels.data());
        const std::array<uint8_t, 8> expected =
            colored ? std::array<uint8_t, 8>{0, 242, 250, 0, 0, 0, 0, 0}
                    : std::array<uint8_t, 8>{255, 255, 255, 255, 0, 0, 0, 0};
        EXPECT_EQ(pixels, expected) << "colored " << colored;
    }
}

TEST(KernelTest, JuliaRowIgnoresColored) {
    std::array<uint8_t, 8> colouredPixels{}, plainPixels{};
    for (bool colored : {false, true}) {
        const TSettingsStruct s = TwoPointRow(colored);
        std::array<int32_t, 2> counts{};
        JuliaCountsRow(s, 0, 0, 4, 0, counts.data());
        EXPECT_EQ(counts[0], 1); // z0 = 2: z = 2, 4
        EXPECT_EQ(counts[1], 500);
        ColorJuliaRow(s, counts.data(), colored ? colouredPixels.data() : plainPixels.data());
    }
    EXPECT_EQ(colouredPixels, plainPixels);
    EXPECT_EQ(colouredPixels, (std::array<uint8_t, 8>{0, 246, 250, 0, 0, 0, 0, 0}));
}

TSettingsStruct PictureView(int32_t w, int32_t h, long double xMin, long double yMin,
                            long double xRange, long double yRange, int32_t maxIt) {
    TSettingsStruct s;
    s.Width = w;
    s.Height = h;
    s.XMin = xMin;
    s.YMin = yMin;
    s.XRange = xRange;
    s.YRange = yRange;
    s.Options.Colored = true;
    s.Options.MaxIt = maxIt;
    s.Options.ItersPerColor = maxIt / 8;
    s.Options.Colors = MakeDefaultPalette();
    return s;
}

std::vector<int32_t> KernelPicture(const TSettingsStruct& s, bool julia, long double cr = 0,
                                   long double ci = 0) {
    std::vector<int32_t> counts(static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height));
    for (int32_t row = 0; row < s.Height; ++row) {
        int32_t* out = counts.data() + static_cast<size_t>(row) * static_cast<size_t>(s.Width);
        if (julia)
            JuliaCountsRow(s, cr, ci, JuliaBailout(cr, ci), row, out);
        else
            MandelbrotCountsRow(s, row, out);
    }
    return counts;
}

TEST(KernelPictureTest, WholePicturesMatchTheOracle) {
    const TSettingsStruct mandelbrot = PictureView(64, 48, -2.5L, -1.25L, 3.5L, 2.5L, 300);
    const auto counts = KernelPicture(mandelbrot, false);
    EXPECT_EQ(counts, reference::Counts(mandelbrot, false));
    // Known pixels: column 32 row 24 is c = -0.75 + 0i (the neck: never escapes);
    // column 0 row 0 is c = -2.5 + 1.25i, outside the radius-2 disc: escapes at z2.
    EXPECT_EQ(counts[24 * 64 + 32], 300);
    EXPECT_EQ(counts[0], 2);

    const TSettingsStruct julia = PictureView(40, 40, -1.6L, -1.6L, 3.2L, 3.2L, 400);
    const auto juliaCounts = KernelPicture(julia, true, -0.8L, 0.156L);
    EXPECT_EQ(juliaCounts, reference::Counts(julia, true, -0.8L, 0.156L));
    EXPECT_EQ(juliaCounts[0], 0); // z0 = -1.6 + 1.6i lies outside the escape disc
}

} // namespace
