// The deep rows' escape norms (|z|^2 of the first iterate past the radius) against a plain
// per-pixel MPFR iteration, on the double and the floatexp paths.

#include "DeepTestGrid.h"

#include "engine/DeepKernel.h"
#include "engine/DeepView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Result of one reference orbit. Count equals the iteration limit when no escape was found, and
// Norm is then exactly 0, which the test's tolerance relies on.
struct TMpfrEnd {
    int32_t Count;
    double Norm; // 0 when the orbit did not escape
};

// The exact rule at `bits` bits: z_0 = 0, the first n < maxIt with max(4, |c|^2) < |z_n|^2.
TMpfrEnd MpfrEnd(const TMpReal& cRe, const TMpReal& cIm, mpfr_prec_t bits, int32_t maxIt) {
    TMpReal zr(bits), zi(bits), zr2(bits), zi2(bits), s(bits), r(bits), t(bits);
    // zr2 and zi2 first serve as scratch for |c|^2, so they must be zeroed again before the loop,
    // which reads them as the squares of z_0.
    mpfr_sqr(zr2.Get(), cRe.Get(), MPFR_RNDN);
    mpfr_sqr(zi2.Get(), cIm.Get(), MPFR_RNDN);
    mpfr_add(r.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
    if (mpfr_cmp_si(r.Get(), 4) < 0)
        mpfr_set_si(r.Get(), 4, MPFR_RNDN);
    mpfr_set_zero(zr.Get(), 1);
    mpfr_set_zero(zi.Get(), 1);
    mpfr_set_zero(zr2.Get(), 1);
    mpfr_set_zero(zi2.Get(), 1);
    for (int32_t n = 0; n < maxIt; ++n) {
        mpfr_add(s.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        // Tested before z is advanced, and strictly: for c = 1 the norms run 0, 1, 4, 25, so 4
        // does not escape and the result is count 3 with norm 25.
        if (mpfr_less_p(r.Get(), s.Get()))
            return {n, mpfr_get_d(s.Get(), MPFR_RNDN)};
        mpfr_mul(t.Get(), zr.Get(), zi.Get(), MPFR_RNDN);
        // The product was taken from the old zr and zi. Overwriting zi here is fine because the
        // new zr needs only the saved squares.
        mpfr_mul_2ui(zi.Get(), t.Get(), 1, MPFR_RNDN);
        mpfr_add(zi.Get(), zi.Get(), cIm.Get(), MPFR_RNDN);
        mpfr_sub(zr.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        mpfr_add(zr.Get(), zr.Get(), cRe.Get(), MPFR_RNDN);
        mpfr_sqr(zr2.Get(), zr.Get(), MPFR_RNDN);
        mpfr_sqr(zi2.Get(), zi.Get(), MPFR_RNDN);
    }
    return {maxIt, 0};
}

struct TNormCase {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Width;
    int32_t MaxIt;
};

const TNormCase kNormCases[] = {
    {"around i 1e-30", "3e-31", "1", "1e-30", 2000},
    {"close to -2, 1e-100",
     "-1.99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "9999999999999",
     "0", "1e-100", 1000},
    {"around i 1e-300", "3e-301", "1", "1e-300", 2000},
};

class DeepEscapeNorms : public testing::TestWithParam<TNormCase> {};

// Float rounding and the double delta's own error; measured well below this.
constexpr double kRelativeTolerance = 1e-6;

// Samples 12 rows (4, 12, ... 92) by 12 columns (2, 10, ... 90) of the picture, comparing the
// kernel's count and norm at each with MpfrEnd.
TEST_P(DeepEscapeNorms, NormsAreThoseOfTheExactOrbit) {
    const TNormCase& c = GetParam();
    constexpr int32_t kSize = 96;
    constexpr int32_t kStride = 8;
    const TDeepTestGrid grid(c.Re, c.Im, c.Width, kSize, c.MaxIt);
    ASSERT_TRUE(grid.Picture);
    const TDeepPicture& picture = *grid.Picture;
    const mpfr_prec_t bits = grid.Bits;
    TMpReal re(bits), im(bits);

    std::vector<int32_t> counts(kSize);
    // No norm is negative, so an entry the first sampled row leaves unwritten fails the
    // comparison.
    std::vector<float> norms(kSize, -1.0f);
    int32_t escaping = 0;
    for (int32_t row = kStride / 2; row < kSize; row += kStride) {
        DeepCountsRow(picture, row, counts.data(), nullptr, norms.data());
        grid.Row(row, im);
        for (int32_t column = kStride / 3; column < kSize; column += kStride) {
            grid.Column(column, re);
            const TMpfrEnd end = MpfrEnd(re, im, bits, c.MaxIt);
            const size_t i = static_cast<size_t>(column);
            // Counts must agree first, since norms of different iterates are not comparable.
            ASSERT_EQ(counts[i], end.Count) << "column " << column << " row " << row;
            escaping += end.Count < c.MaxIt;
            // The tolerance is relative, so for a point that does not escape it is 0 and the row
            // must hold exactly 0.
            EXPECT_LE(std::fabs(norms[i] - end.Norm), kRelativeTolerance * end.Norm)
                << "column " << column << " row " << row << ": norm " << norms[i] << ", MPFR "
                << end.Norm;
        }
    }
    // More than 12 of the 144 samples must escape, or the norms would hardly be tested.
    EXPECT_GT(escaping, kSize / kStride);
}

INSTANTIATE_TEST_SUITE_P(Views, DeepEscapeNorms, testing::ValuesIn(kNormCases),
                         [](const testing::TestParamInfo<TNormCase>& param) {
                             std::string name;
                             // GoogleTest names allow only letters, digits and underscores:
                             // "around i 1e-30" becomes "around_i_1e_30".
                             for (const char* p = param.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
