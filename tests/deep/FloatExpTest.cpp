// Complex floatexp sums against the same sums in long double, where parts of very different
// sizes share one exponent.

#include "engine/FloatExp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

long double PartOf(double part, int64_t e) {
    return std::ldexp(static_cast<long double>(part), static_cast<int>(e));
}

TEST(FloatExpTest, ComplexSumsKeepEachPartsSmallAddends) {
    const struct {
        TFeComplex A, B;
    } cases[] = {
        // b far below a's magnitude but far above a's imaginary part.
        {FeComplexMake(1, 0x1p-200, 0), FeComplexMake(0, 1, -70)},
        {FeComplexMake(1, 0x1p-200, 0), FeComplexMake(0, -1, -150)},
        {FeComplexMake(0x1p-300, 1, 40), FeComplexMake(1, 1, -30)},
        {FeComplexMake(1, 0, 0), FeComplexMake(1, 0, -40)},
        {FeComplexMake(0.75, -0.5, 3), FeComplexMake(-0.75, 0.5, 3)},
    };
    for (const auto& c : cases) {
        for (const TFeComplex sum : {c.A + c.B, c.B + c.A}) {
            const long double re = PartOf(c.A.Re, c.A.E) + PartOf(c.B.Re, c.B.E);
            const long double im = PartOf(c.A.Im, c.A.E) + PartOf(c.B.Im, c.B.E);
            EXPECT_NEAR(static_cast<double>(PartOf(sum.Re, sum.E) / (re == 0 ? 1 : re)),
                        re == 0 ? 0 : 1, 1e-15)
                << c.A.Re << " " << c.A.Im << " " << c.A.E;
            EXPECT_NEAR(static_cast<double>(PartOf(sum.Im, sum.E) / (im == 0 ? 1 : im)),
                        im == 0 ? 0 : 1, 1e-15)
                << c.A.Re << " " << c.A.Im << " " << c.A.E;
        }
    }
}

// Making a number keeps its value and leaves the larger part's magnitude in [1, 2), whatever
// exponent its doubles start with: subnormal, normal, or within a factor 2 of overflow.
TEST(FloatExpTest, NumbersAreNormalisedOverTheWholeDoubleRange) {
    const double kTiny = std::ldexp(1.25, -1060); // subnormal
    const double kHuge = std::ldexp(1.5, 1023);   // in [2^1023, 2^1024)
    const struct {
        double Re, Im;
        int64_t E;
    } cases[] = {
        {kHuge, 1, 0},         {1, -kHuge, 7},        {kTiny, 0, 0}, {0, -kTiny, -5},
        {kTiny, kTiny / 2, 3}, {0.75, 0x1p-600, 100}, {-3, 2, -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Re << " " << c.Im << " " << c.E);
        const TFeComplex z = FeComplexMake(c.Re, c.Im, c.E);
        const double larger = std::max(std::fabs(z.Re), std::fabs(z.Im));
        EXPECT_GE(larger, 1);
        EXPECT_LT(larger, 2);
        EXPECT_EQ(PartOf(z.Re, z.E), PartOf(c.Re, c.E));
        EXPECT_EQ(PartOf(z.Im, z.E), PartOf(c.Im, c.E));
        const TFloatExp re = FeMake(c.Re, c.E);
        EXPECT_EQ(PartOf(re.M, re.E), PartOf(c.Re, c.E));
        if (c.Re != 0) {
            EXPECT_GE(std::fabs(re.M), 1);
            EXPECT_LT(std::fabs(re.M), 2);
        }
    }
}

} // namespace
