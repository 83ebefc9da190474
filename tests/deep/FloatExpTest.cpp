// Complex floatexp sums against the same sums in long double, where parts of very different
// sizes share one exponent.

#include "engine/FloatExp.h"

#include <gtest/gtest.h>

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

} // namespace
