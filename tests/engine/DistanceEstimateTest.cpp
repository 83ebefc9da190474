// The 80-bit rows' distance vectors against a finite-difference estimate: the continuous count
// of a plain orbit run out to a far radius, differenced across a thousandth of a pixel.

#include "RenderFixtures.h"

#include "engine/DistanceEstimate.h"
#include "engine/Kernels.h"
#include "engine/PlaneMapping.h"
#include "engine/RowKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace {

struct TDistanceCase {
    const char* Name;
    long double XMin, YMin, XMax, YMax;
    int32_t MaxIt;
    bool Julia;
    long double CRe, CIm;
};

const TDistanceCase kCases[] = {
    {"full view", -2.25L, -1.5L, 0.75L, 1.5L, 1000, false, 0, 0},
    {"seahorse valley", -0.7452L, 0.1052L, -0.7447L, 0.1057L, 4000, false, 0, 0},
    {"spiral 1e-10", -0.74364388703715870475L, 0.13182590420531197049L,
     -0.74364388703715870475L + 1e-10L, 0.13182590420531197049L + 1e-10L, 8000, false, 0, 0},
    {"Douady rabbit", -1.6L, -1.2L, 1.6L, 1.2L, 1000, true, -0.123L, 0.745L},
};

// n - log2(ln |z_N|) for the orbit of z0 under c run on to |z|^2 > 2^64: continuous across the
// band edges to far better than the differences below need.
long double FarSmoothCount(std::complex<long double> z, std::complex<long double> c,
                           int32_t maxIt) {
    int32_t n = 0;
    while (std::norm(z) <= 0x1p64L && n < maxIt + 100) {
        z = z * z + c;
        ++n;
    }
    return n - std::log2(std::log(std::abs(z)));
}

class DistanceVectors : public testing::TestWithParam<TDistanceCase> {};

TEST_P(DistanceVectors, AgreeWithTheGradientOfTheContinuousCount) {
    const TDistanceCase& c = GetParam();
    constexpr int32_t kSize = 120;
    constexpr int32_t kStride = 7;
    const TSettingsStruct s =
        fixtures::View(kSize, kSize, c.XMin, c.YMin, c.XMax, c.YMax, c.MaxIt, true, 1);
    const long double bailout = JuliaBailout(c.CRe, c.CIm);
    const long double h = s.XRange / kSize;
    const long double eps = 1e-3L * h;
    const auto smooth = [&](long double x, long double y) {
        return c.Julia ? FarSmoothCount({x, y}, {c.CRe, c.CIm}, c.MaxIt)
                       : FarSmoothCount(0, {x, y}, c.MaxIt);
    };
    std::vector<int32_t> counts(kSize);
    std::vector<TDistanceVector> vectors(kSize);
    int32_t checked = 0;
    for (int32_t row = 3; row < kSize; row += kStride) {
        if (c.Julia)
            JuliaCountsRow(s, c.CRe, c.CIm, bailout, row, counts.data(), nullptr, nullptr,
                           vectors.data());
        else
            MandelbrotCountsRow(s, row, counts.data(), nullptr, nullptr, vectors.data());
        const long double y = PixelToY(s, row);
        for (int32_t column = 2; column < kSize; column += kStride) {
            const TDistanceVector v = vectors[static_cast<size_t>(column)];
            if (counts[static_cast<size_t>(column)] >= c.MaxIt) {
                EXPECT_EQ(v.Re, 0.0f);
                EXPECT_EQ(v.Im, 0.0f);
                continue;
            }
            const long double x = PixelToX(s, column);
            // The gradient of the continuous count in pixels; the vector is
            // -2 / ln 2 times its reciprocal (it points up the potential, away from the set).
            const long double gx = (smooth(x + eps, y) - smooth(x - eps, y)) / 2e-3L;
            const long double gy = (smooth(x, y + eps) - smooth(x, y - eps)) / 2e-3L;
            const std::complex<long double> gradient(gx, gy);
            const std::complex<long double> expected =
                -2.0L / std::log(2.0L) * gradient / std::norm(gradient);
            // Nearer to the set than 50 difference steps, the difference no longer resolves the
            // potential's curvature.
            if (std::abs(expected) < 0.05L)
                continue;
            const std::complex<long double> got(v.Re, v.Im);
            EXPECT_LT(std::abs(got - expected), 0.03L * std::abs(expected))
                << "column " << column << " row " << row << ": " << got << ", expected "
                << expected;
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
}

// A pixel's own loop: the orbit of z0 under c and its derivative (from `seed`, adding `add`
// each step), in the defining loop's operations, for `count` steps and on to the estimate's
// radius: its vector, and whether it escapes at the count by the escape rule in T.
template <class T>
struct TOwnLoop {
    TDistanceVector Vector;
    bool EscapesAtCount;
};

template <class T>
TOwnLoop<T> OwnLoop(T z0r, T z0i, T cr, T ci, T seed, T add, int32_t count) {
    T zr = z0r, zi = z0i, dr = seed, di = 0;
    const T radius2 = std::max(cr * cr + ci * ci, T(4));
    T before = 0;
    const auto step = [&] {
        const T ndr = T(2) * (zr * dr - zi * di) + add;
        di = T(2) * (zr * di + zi * dr);
        dr = ndr;
        const T re2 = zr * zr, im2 = zi * zi;
        before = re2 + im2;
        zi = (zr * T(2)) * zi + ci;
        zr = (re2 - im2) + cr;
    };
    for (int32_t n = 0; n < count; ++n)
        step();
    const bool escapes = zr * zr + zi * zi > radius2 && (count == 0 || before <= radius2);
    for (int k = 0; k < 64 && zr * zr + zi * zi < T(kDistanceRadius2); ++k)
        step();
    return {DistanceVectorOf(std::complex<T>(zr, zi), std::complex<T>(dr, di)), escapes};
}

// Where the spacing allows double orbits, the row's vectors are those of each pixel's own plain
// double loop, bit for bit (or, where that loop does not escape at the count, of the extended
// loop the count was made with): its count's steps, then on to the first iterate past the radius.
// The rows mix counts short and long, so lanes end, continue and take new pixels in every order.
TEST(DistanceVectorsInDouble, AreThoseOfEachPixelsOwnLoop) {
    constexpr int32_t kSize = 90;
    for (const TDistanceCase& c : {kCases[0], kCases[1], kCases[3]}) {
        SCOPED_TRACE(c.Name);
        const TSettingsStruct s =
            fixtures::View(kSize, kSize, c.XMin, c.YMin, c.XMax, c.YMax, c.MaxIt, true, 1);
        const long double h = s.XRange / kSize;
        std::vector<int32_t> counts(kSize);
        std::vector<TDistanceVector> vectors(kSize);
        for (int32_t row = 0; row < kSize; row += 3) {
            if (c.Julia)
                JuliaCountsRow(s, c.CRe, c.CIm, JuliaBailout(c.CRe, c.CIm), row, counts.data(),
                               nullptr, nullptr, vectors.data());
            else
                MandelbrotCountsRow(s, row, counts.data(), nullptr, nullptr, vectors.data());
            const long double y = PixelToY(s, row);
            for (int32_t column = 0; column < kSize; ++column) {
                const size_t at = static_cast<size_t>(column);
                if (counts[at] >= c.MaxIt)
                    continue;
                const long double x = PixelToX(s, column);
                // In double, or in extended precision.
                const auto ownLoop = [&](auto zero) {
                    using T = decltype(zero);
                    const auto xx = static_cast<T>(x), yy = static_cast<T>(y),
                               hh = static_cast<T>(h);
                    return c.Julia ? OwnLoop<T>(xx, yy, static_cast<T>(c.CRe),
                                                static_cast<T>(c.CIm), hh, 0, counts[at])
                                   : OwnLoop<T>(0, 0, xx, yy, 0, hh, counts[at]);
                };
                const TOwnLoop<double> inDouble = ownLoop(0.0);
                const TDistanceVector expected =
                    inDouble.EscapesAtCount ? inDouble.Vector : ownLoop(0.0L).Vector;
                ASSERT_EQ(vectors[at].Re, expected.Re) << "column " << column << " row " << row;
                ASSERT_EQ(vectors[at].Im, expected.Im) << "column " << column << " row " << row;
            }
        }
    }
}

// Near the set the double orbit can leave the extended one the count was made with: escape
// steps early (and be infinite at the count), or not yet. Such a pixel gets the vector of the
// extended orbit, finite, not that of the double one.
TEST(DistanceVectorsInDouble, APixelWhoseDoubleOrbitStraysGetsTheExtendedOrbitsVector) {
    constexpr int32_t kSize = 1000;
    const TSettingsStruct s = fixtures::View(kSize, kSize, -0.74389388700L, 0.13157590420L,
                                             -0.74339388700L, 0.13207590420L, 5000, true, 1);
    const long double h = s.XRange / kSize;
    std::vector<int32_t> counts(kSize);
    std::vector<TDistanceVector> vectors(kSize);
    int32_t strays = 0;
    for (const int32_t row : {150, 210, 233, 321, 536}) {
        MandelbrotCountsRow(s, row, counts.data(), nullptr, nullptr, vectors.data());
        const long double y = PixelToY(s, row);
        for (int32_t column = 0; column < kSize; ++column) {
            const size_t at = static_cast<size_t>(column);
            if (counts[at] >= s.Options.MaxIt)
                continue;
            const long double x = PixelToX(s, column);
            ASSERT_TRUE(std::isfinite(vectors[at].Re) && std::isfinite(vectors[at].Im))
                << "column " << column << " row " << row;
            const TOwnLoop<double> inDouble =
                OwnLoop<double>(0, 0, static_cast<double>(x), static_cast<double>(y), 0,
                                static_cast<double>(h), counts[at]);
            if (inDouble.EscapesAtCount)
                continue;
            ++strays;
            const TDistanceVector exact = OwnLoop<long double>(0, 0, x, y, 0, h, counts[at]).Vector;
            EXPECT_EQ(vectors[at].Re, exact.Re) << "column " << column << " row " << row;
            EXPECT_EQ(vectors[at].Im, exact.Im) << "column " << column << " row " << row;
        }
    }
    // The rows hold such pixels, or the test shows nothing.
    EXPECT_GE(strays, 3);
}

// The lanes of every instruction set the processor has give the vectors of the detected one
// (which the tests above hold to each pixel's own loop), bit for bit: rows whose length is no
// multiple of any lane count, Julia pixels of count 0, and a row with strays among its pixels.
TEST(DistanceVectorsInDouble, AreTheSameAtEveryInstructionSet) {
    const TDistanceCase wideJulia{"wide Julia", -3, -2.2L, 3, 2.2L, 300, true, -0.123L, 0.745L};
    const TDistanceCase strays{
        "strays", -0.74389388700L, 0.13157590420L, -0.74339388700L, 0.13207590420L, 5000, false, 0,
        0};
    constexpr int32_t kSize = 203;
    for (const TDistanceCase& c : {kCases[0], kCases[1], kCases[3], wideJulia, strays}) {
        SCOPED_TRACE(c.Name);
        const TSettingsStruct s =
            fixtures::View(kSize, kSize, c.XMin, c.YMin, c.XMax, c.YMax, c.MaxIt, true, 1);
        const long double bailout = JuliaBailout(c.CRe, c.CIm);
        std::vector<int32_t> counts(kSize);
        std::vector<TDistanceVector> detected(kSize), atLevel(kSize);
        bool countZero = false;
        for (int32_t row = 0; row < kSize; row += 11) {
            if (c.Julia)
                JuliaCountsRow(s, c.CRe, c.CIm, bailout, row, counts.data(), nullptr, nullptr,
                               detected.data());
            else
                MandelbrotCountsRow(s, row, counts.data(), nullptr, nullptr, detected.data());
            countZero = countZero || std::find(counts.begin(), counts.end(), 0) != counts.end();
            for (const TSimdLevel level : {TSimdLevel::X87, TSimdLevel::Avx2, TSimdLevel::Avx512}) {
                if (level > DetectedSimdLevel())
                    continue;
                std::fill(atLevel.begin(), atLevel.end(), TDistanceVector{-1, -1});
                if (c.Julia)
                    JuliaDistanceRow(s, c.CRe, c.CIm, row, counts.data(), atLevel.data(), level);
                else
                    MandelbrotDistanceRow(s, row, counts.data(), atLevel.data(), level);
                for (size_t column = 0; column < atLevel.size(); ++column) {
                    ASSERT_EQ(atLevel[column].Re, detected[column].Re)
                        << "level " << static_cast<int>(level) << " row " << row << " column "
                        << column;
                    ASSERT_EQ(atLevel[column].Im, detected[column].Im)
                        << "level " << static_cast<int>(level) << " row " << row << " column "
                        << column;
                }
            }
        }
        if (c.Name == wideJulia.Name) {
            EXPECT_TRUE(countZero) << "the wide view has pixels that escape at once";
        }
    }
}

// A mirrored axis turns the picture, not the set: the vector at a plane point is the unmirrored
// picture's, with its part along each mirrored axis reversed.
TEST(DistanceVectorsInMirroredPictures, TurnWithThePictureAxes) {
    struct TMirror {
        const char* Name;
        bool X, Y;
    };
    constexpr int32_t kSize = 64;
    for (const TDistanceCase& c : {kCases[1], kCases[3]})
        for (const TMirror m : {TMirror{"x", true, false}, TMirror{"y", false, true},
                                TMirror{"x and y", true, true}}) {
            SCOPED_TRACE(std::string(c.Name) + ", mirrored " + m.Name);
            const TSettingsStruct plain =
                fixtures::View(kSize, kSize, c.XMin, c.YMin, c.XMax, c.YMax, c.MaxIt, true, 1);
            const TSettingsStruct mirrored =
                fixtures::View(kSize, kSize, m.X ? c.XMax : c.XMin, m.Y ? c.YMax : c.YMin,
                               m.X ? c.XMin : c.XMax, m.Y ? c.YMin : c.YMax, c.MaxIt, true, 1);
            const long double bailout = JuliaBailout(c.CRe, c.CIm);
            const auto row = [&](const TSettingsStruct& s, int32_t y, std::vector<int32_t>& counts,
                                 std::vector<TDistanceVector>& vectors) {
                if (c.Julia)
                    JuliaCountsRow(s, c.CRe, c.CIm, bailout, y, counts.data(), nullptr, nullptr,
                                   vectors.data());
                else
                    MandelbrotCountsRow(s, y, counts.data(), nullptr, nullptr, vectors.data());
            };
            std::vector<int32_t> counts(kSize), mirroredCounts(kSize);
            std::vector<TDistanceVector> vectors(kSize), mirroredVectors(kSize);
            int32_t compared = 0;
            // Column (row) k of a mirrored axis lies where column (row) kSize - k of the plain one
            // does.
            for (int32_t y = 1; y < kSize; y += 5) {
                row(plain, y, counts, vectors);
                row(mirrored, m.Y ? kSize - y : y, mirroredCounts, mirroredVectors);
                for (int32_t x = 1; x < kSize; ++x) {
                    const size_t at = static_cast<size_t>(x);
                    const size_t mirroredAt = static_cast<size_t>(m.X ? kSize - x : x);
                    if (counts[at] >= c.MaxIt || counts[at] != mirroredCounts[mirroredAt])
                        continue;
                    const TDistanceVector v = vectors[at], w = mirroredVectors[mirroredAt];
                    const std::complex<double> expected(m.X ? -v.Re : v.Re, m.Y ? -v.Im : v.Im);
                    const std::complex<double> got(w.Re, w.Im);
                    EXPECT_LE(std::abs(got - expected), 1e-3 * std::abs(expected))
                        << "column " << x << " row " << y << ": " << got << ", expected "
                        << expected;
                    ++compared;
                }
            }
            EXPECT_GT(compared, kSize);
        }
}

INSTANTIATE_TEST_SUITE_P(Views, DistanceVectors, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TDistanceCase>& param) {
                             std::string name;
                             for (const char* p = param.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
