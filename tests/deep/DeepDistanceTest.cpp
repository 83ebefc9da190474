// The deep rows' distance vectors against the orbit and its derivative iterated per pixel in
// MPFR, on the double and the floatexp paths, through skip steps and rebases.

#include "DeepTestGrid.h"

#include "engine/DeepKernel.h"
#include "engine/DeepView.h"
#include "engine/DistanceEstimate.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

namespace {

// z_0 = 0, z' = 0; z' <- 2 z z' + 1, z <- z^2 + c at `bits` bits up to the exact escape (or
// maxIt), then on to |z|^2 > 2^32; the distance vector (z / (z' h)) ln |z|^2, or zero when the
// orbit does not escape.
std::complex<double> MpfrVector(const TMpReal& cRe, const TMpReal& cIm, const TMpReal& spacing,
                                mpfr_prec_t bits, int32_t maxIt) {
    TMpReal zr(bits), zi(bits), dr(bits), di(bits), t(bits), u(bits), s(bits), r(bits);
    mpfr_sqr(t.Get(), cRe.Get(), MPFR_RNDN);
    mpfr_sqr(u.Get(), cIm.Get(), MPFR_RNDN);
    mpfr_add(r.Get(), t.Get(), u.Get(), MPFR_RNDN);
    if (mpfr_cmp_si(r.Get(), 4) < 0)
        mpfr_set_si(r.Get(), 4, MPFR_RNDN);
    for (mpfr_ptr v : {zr.Get(), zi.Get(), dr.Get(), di.Get()})
        mpfr_set_zero(v, 1);
    const auto norm = [&] {
        mpfr_sqr(t.Get(), zr.Get(), MPFR_RNDN);
        mpfr_sqr(u.Get(), zi.Get(), MPFR_RNDN);
        mpfr_add(s.Get(), t.Get(), u.Get(), MPFR_RNDN);
    };
    const auto step = [&] {
        // z' <- 2 (zr dr - zi di) + 1 + i 2 (zr di + zi dr)
        mpfr_mul(t.Get(), zr.Get(), dr.Get(), MPFR_RNDN);
        mpfr_mul(u.Get(), zi.Get(), di.Get(), MPFR_RNDN);
        mpfr_sub(t.Get(), t.Get(), u.Get(), MPFR_RNDN);
        mpfr_mul(u.Get(), zr.Get(), di.Get(), MPFR_RNDN);
        mpfr_mul(di.Get(), zi.Get(), dr.Get(), MPFR_RNDN);
        mpfr_add(di.Get(), di.Get(), u.Get(), MPFR_RNDN);
        mpfr_mul_2ui(di.Get(), di.Get(), 1, MPFR_RNDN);
        mpfr_mul_2ui(dr.Get(), t.Get(), 1, MPFR_RNDN);
        mpfr_add_ui(dr.Get(), dr.Get(), 1, MPFR_RNDN);
        // z <- z^2 + c
        mpfr_mul(t.Get(), zr.Get(), zi.Get(), MPFR_RNDN);
        mpfr_sqr(u.Get(), zr.Get(), MPFR_RNDN);
        mpfr_sqr(zr.Get(), zi.Get(), MPFR_RNDN);
        mpfr_sub(zr.Get(), u.Get(), zr.Get(), MPFR_RNDN);
        mpfr_add(zr.Get(), zr.Get(), cRe.Get(), MPFR_RNDN);
        mpfr_mul_2ui(zi.Get(), t.Get(), 1, MPFR_RNDN);
        mpfr_add(zi.Get(), zi.Get(), cIm.Get(), MPFR_RNDN);
    };
    int32_t n = 0;
    for (;; ++n, step()) {
        norm();
        if (mpfr_less_p(r.Get(), s.Get()))
            break;
        if (n == maxIt)
            return {};
    }
    for (norm(); mpfr_cmp_d(s.Get(), kDistanceRadius2) < 0; norm())
        step();
    // (z / z') / h: z' h as doubles would underflow at the floatexp path's depths.
    mpfr_mul(dr.Get(), dr.Get(), spacing.Get(), MPFR_RNDN);
    mpfr_mul(di.Get(), di.Get(), spacing.Get(), MPFR_RNDN);
    const std::complex<double> z(mpfr_get_d(zr.Get(), MPFR_RNDN), mpfr_get_d(zi.Get(), MPFR_RNDN));
    const std::complex<double> d(mpfr_get_d(dr.Get(), MPFR_RNDN), mpfr_get_d(di.Get(), MPFR_RNDN));
    return z / d * std::log(std::norm(z));
}

struct TDistanceCase {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Width;
    int32_t MaxIt;
};

const TDistanceCase kCases[] = {
    {"around i 1e-30", "3e-31", "1", "1e-30", 2000},
    {"seahorse 1e-25", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "2e-25", 20000},
    {"around i 1e-300", "3e-301", "1", "1e-300", 2000},
};

class DeepDistanceVectors : public testing::TestWithParam<TDistanceCase> {};

TEST_P(DeepDistanceVectors, AreThoseOfTheExactOrbitsDerivative) {
    const TDistanceCase& c = GetParam();
    constexpr int32_t kSize = 96;
    constexpr int32_t kStride = 8;
    const TDeepTestGrid grid(c.Re, c.Im, c.Width, kSize, c.MaxIt);
    ASSERT_TRUE(grid.Picture);
    const TDeepPicture& picture = *grid.Picture;
    const mpfr_prec_t bits = grid.Bits;
    TMpReal re(bits), im(bits);

    std::vector<int32_t> counts(kSize), plainCounts(kSize);
    std::vector<TDistanceVector> vectors(kSize);
    int32_t escaping = 0;
    for (int32_t row = kStride / 2; row < kSize; row += kStride) {
        DeepCountsRow(picture, row, counts.data(), nullptr, nullptr, vectors.data());
        DeepCountsRow(picture, row, plainCounts.data());
        // Carrying the derivative leaves the counts alone.
        ASSERT_EQ(counts, plainCounts) << "row " << row;
        grid.Row(row, im);
        for (int32_t column = kStride / 3; column < kSize; column += kStride) {
            grid.Column(column, re);
            const std::complex<double> expected = MpfrVector(re, im, grid.Dx, bits, c.MaxIt);
            const TDistanceVector v = vectors[static_cast<size_t>(column)];
            const std::complex<double> got(v.Re, v.Im);
            if (expected == std::complex<double>()) {
                EXPECT_EQ(got, expected) << "column " << column << " row " << row;
                continue;
            }
            // Far below a pixel from the set the orbit lingers by repelling points, which
            // magnify the perturbed orbit's rounding in its derivative beyond any use: such a
            // pixel is on the set as far as a picture can tell.
            if (std::abs(expected) < 1e-3)
                continue;
            ++escaping;
            // Float rounding, and the double delta's own error: measured at 6e-8.
            EXPECT_LE(std::abs(got - expected), 1e-5 * std::abs(expected))
                << "column " << column << " row " << row << ": " << got << ", MPFR " << expected;
        }
    }
    EXPECT_GT(escaping, kSize / kStride);
}

// A mirrored axis turns the picture, not the set: the vector at a plane point is the unmirrored
// picture's, with its part along each mirrored axis reversed.
TEST(DeepDistanceVectorsInMirroredPictures, TurnWithThePictureAxes) {
    struct TMirror {
        const char* Name;
        bool X, Y;
    };
    constexpr int32_t kSize = 48;
    constexpr int32_t kMaxIt = 2000;
    const TDeepTestGrid grid("3e-31", "1", "1e-30", kSize, kMaxIt);
    ASSERT_TRUE(grid.Picture);
    for (const TMirror m :
         {TMirror{"x", true, false}, TMirror{"y", false, true}, TMirror{"x and y", true, true}}) {
        SCOPED_TRACE(std::string("mirrored ") + m.Name);
        TDeepView view = grid.View;
        if (m.X)
            std::swap(view.XMin, view.XMax);
        if (m.Y)
            std::swap(view.YMin, view.YMax);
        const auto mirrored = BuildDeepPicture(view, kSize, kSize, kMaxIt);
        ASSERT_TRUE(mirrored);
        std::vector<int32_t> counts(kSize), mirroredCounts(kSize);
        std::vector<TDistanceVector> vectors(kSize), mirroredVectors(kSize);
        int32_t compared = 0;
        // Column (row) k of a mirrored axis lies where column (row) kSize - k of the plain one
        // does.
        for (int32_t y = 1; y < kSize; y += 5) {
            DeepCountsRow(*grid.Picture, y, counts.data(), nullptr, nullptr, vectors.data());
            DeepCountsRow(*mirrored, m.Y ? kSize - y : y, mirroredCounts.data(), nullptr, nullptr,
                          mirroredVectors.data());
            for (int32_t x = 1; x < kSize; ++x) {
                const size_t at = static_cast<size_t>(x);
                const size_t mirroredAt = static_cast<size_t>(m.X ? kSize - x : x);
                if (counts[at] >= kMaxIt || counts[at] != mirroredCounts[mirroredAt])
                    continue;
                const TDistanceVector v = vectors[at], w = mirroredVectors[mirroredAt];
                const std::complex<double> expected(m.X ? -v.Re : v.Re, m.Y ? -v.Im : v.Im);
                const std::complex<double> got(w.Re, w.Im);
                EXPECT_LE(std::abs(got - expected), 1e-3 * std::abs(expected))
                    << "column " << x << " row " << y << ": " << got << ", expected " << expected;
                ++compared;
            }
        }
        EXPECT_GT(compared, kSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Views, DeepDistanceVectors, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TDistanceCase>& param) {
                             std::string name;
                             for (const char* p = param.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
