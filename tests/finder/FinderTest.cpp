#include "engine/Finder.h"
#include "engine/DeepView.h"
#include "engine/MisiurewiczNewton.h"
#include "engine/NucleusNewton.h"
#include "engine/PeriodDetection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr mpfr_prec_t kReferenceBits = 320;

TMpReal Number(const std::string& text) { return ReadDeepNumber(text); }

TMpReal At(mpfr_prec_t bits, const std::string& text) {
    const TMpReal exact = ReadDeepNumber(text); // not a temporary: mpfr_set is a macro
    TMpReal value(bits);
    mpfr_set(value.Get(), exact.Get(), MPFR_RNDN);
    return value;
}

// z_p of the real orbit of 0, in plain MPFR.
TMpReal RealIterate(const TMpReal& c, int64_t period) {
    TMpReal z(kReferenceBits);
    for (int64_t n = 0; n < period; ++n) {
        mpfr_sqr(z.Get(), z.Get(), MPFR_RNDN);
        mpfr_add(z.Get(), z.Get(), c.Get(), MPFR_RNDN);
    }
    return z;
}

// The real root of f_c^p(0) between lo and hi (a sign change), by bisection: an oracle
// independent of Newton's method.
TMpReal BisectRealNucleus(const std::string& loText, const std::string& hiText, int64_t period) {
    TMpReal lo = At(kReferenceBits, loText);
    TMpReal hi = At(kReferenceBits, hiText);
    const int loSign = mpfr_sgn(RealIterate(lo, period).Get());
    EXPECT_NE(loSign, mpfr_sgn(RealIterate(hi, period).Get())) << "no sign change";
    TMpReal mid(kReferenceBits);
    for (int i = 0; i < kReferenceBits - 8; ++i) {
        mpfr_add(mid.Get(), lo.Get(), hi.Get(), MPFR_RNDN);
        mpfr_div_2ui(mid.Get(), mid.Get(), 1, MPFR_RNDN);
        if (mpfr_sgn(RealIterate(mid, period).Get()) == loSign)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

struct TComplexValue {
    TMpReal Re;
    TMpReal Im;
};

// The period-3 bulbs' nuclei: the other roots of c^3 + 2c^2 + c + 1 once the real root r is
// divided out, -(2 + r)/2 +- i sqrt(r (4 + 3r))/2.
TComplexValue Period3Bulb(bool upper) {
    const TMpReal r = BisectRealNucleus("-1.76", "-1.75", 3);
    TComplexValue value{TMpReal(kReferenceBits), TMpReal(kReferenceBits)};
    mpfr_add_ui(value.Re.Get(), r.Get(), 2, MPFR_RNDN);
    mpfr_div_si(value.Re.Get(), value.Re.Get(), -2, MPFR_RNDN);
    TMpReal t(kReferenceBits);
    mpfr_mul_ui(t.Get(), r.Get(), 3, MPFR_RNDN);
    mpfr_add_ui(t.Get(), t.Get(), 4, MPFR_RNDN);
    mpfr_mul(t.Get(), t.Get(), r.Get(), MPFR_RNDN);
    mpfr_sqrt(t.Get(), t.Get(), MPFR_RNDN);
    mpfr_div_si(value.Im.Get(), t.Get(), upper ? 2 : -2, MPFR_RNDN);
    return value;
}

TComplexValue RealValue(const TMpReal& re) { return {re, TMpReal(kReferenceBits)}; }

// |a - b| in bits: floor(log2 |a - b|) + 1, or a very low number when they are equal.
long DistanceExponent(const TFoundPoint& found, const TComplexValue& reference) {
    TMpReal dRe(kReferenceBits), dIm(kReferenceBits), d(64);
    mpfr_sub(dRe.Get(), found.Re.Get(), reference.Re.Get(), MPFR_RNDN);
    mpfr_sub(dIm.Get(), found.Im.Get(), reference.Im.Get(), MPFR_RNDN);
    mpfr_hypot(d.Get(), dRe.Get(), dIm.Get(), MPFR_RNDU);
    return mpfr_zero_p(d.Get()) ? -100000 : mpfr_get_exp(d.Get());
}

TFinderQuery Query(const std::string& re, const std::string& im, const std::string& radius) {
    TFinderQuery query;
    query.Re = Number(re);
    query.Im = Number(im);
    query.Radius = Number(radius);
    return query;
}

// |z_p| and the least n with |z_n| below the bound, by a plain complex MPFR loop at the
// point's precision (independent of the finder's own arithmetic).
struct TPlainOrbit {
    TMpReal Residual{64};
    long ResidualExponent = 0;
};
TPlainOrbit PlainIterate(const TMpReal& re, const TMpReal& im, int64_t period) {
    const mpfr_prec_t bits = std::max(re.Precision(), im.Precision()) + 32;
    TMpReal x(bits), y(bits), xx(bits), yy(bits), xy(bits);
    for (int64_t n = 0; n < period; ++n) {
        mpfr_sqr(xx.Get(), x.Get(), MPFR_RNDN);
        mpfr_sqr(yy.Get(), y.Get(), MPFR_RNDN);
        mpfr_mul(xy.Get(), x.Get(), y.Get(), MPFR_RNDN);
        mpfr_sub(x.Get(), xx.Get(), yy.Get(), MPFR_RNDN);
        mpfr_add(x.Get(), x.Get(), re.Get(), MPFR_RNDN);
        mpfr_mul_2ui(y.Get(), xy.Get(), 1, MPFR_RNDN);
        mpfr_add(y.Get(), y.Get(), im.Get(), MPFR_RNDN);
    }
    TPlainOrbit orbit;
    mpfr_hypot(orbit.Residual.Get(), x.Get(), y.Get(), MPFR_RNDU);
    orbit.ResidualExponent =
        mpfr_zero_p(orbit.Residual.Get()) ? -1000000 : mpfr_get_exp(orbit.Residual.Get());
    return orbit;
}

struct TNucleusCase {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Radius;
    int64_t Period;
    std::function<TComplexValue()> Reference;
};

const std::vector<TNucleusCase>& NucleusCases() {
    static const std::vector<TNucleusCase> cases = {
        {"period 3 on the axis", "-1.7549", "0", "1e-4", 3,
         [] { return RealValue(BisectRealNucleus("-1.76", "-1.75", 3)); }},
        {"period 4 on the axis", "-1.94081", "0", "1e-5", 4,
         [] { return RealValue(BisectRealNucleus("-1.9409", "-1.9407", 4)); }},
        {"period 5 left on the axis", "-1.98542", "0", "1e-5", 5,
         [] { return RealValue(BisectRealNucleus("-1.9855", "-1.9853", 5)); }},
        {"period 5 middle on the axis", "-1.86078", "0", "1e-5", 5,
         [] { return RealValue(BisectRealNucleus("-1.8609", "-1.8607", 5)); }},
        {"period 5 right on the axis", "-1.62541", "0", "1e-5", 5,
         [] { return RealValue(BisectRealNucleus("-1.6255", "-1.6253", 5)); }},
        // Inside the component, away from its nucleus: the balls never reach 0 and shrink around
        // the attracting cycle.
        {"inside the period-5 component", "-1.98542", "0", "1e-6", 5,
         [] { return RealValue(BisectRealNucleus("-1.9855", "-1.9853", 5)); }},
        // The balls come nearest to 0 at period 6 there: Newton's method for it reaches the
        // period-3 nucleus, which the check names.
        {"inside the period-3 window", "-1.76", "0", "1e-8", 3,
         [] { return RealValue(BisectRealNucleus("-1.76", "-1.75", 3)); }},
        // Nearest at period 2, whose Newton's method fails right there (f_c^2 has a critical
        // point at -1/2): the divisor 1 gives the main cardioid's nucleus.
        {"inside the main cardioid", "-0.5", "0", "1e-20", 1,
         [] { return RealValue(TMpReal(kReferenceBits)); }},
        // Nearest at period 9 there, whose nucleus Newton's method finds far away (refused),
        // as is that of period 3; period 1 is the component's own.
        {"in the main cardioid, far from 0", "0.22595123003122364", "0.32268667892003644", "1e-8",
         1, [] { return RealValue(TMpReal(kReferenceBits)); }},
        // The balls reach 0 first at period 12 (a satellite of the period-2 disc); Newton's
        // method for it reaches the disc's nucleus -1, whose own period the check names.
        {"period-2 disc beside its satellites", "-0.76", "0", "2e-2", 2,
         [] { return RealValue(At(kReferenceBits, "-1")); }},
        {"upper period-3 bulb", "-0.1226", "0.7449", "1e-3", 3, [] { return Period3Bulb(true); }},
        {"lower period-3 bulb", "-0.1225", "-0.7448", "1e-3", 3, [] { return Period3Bulb(false); }},
    };
    return cases;
}

TEST(FinderTest, FindsKnownNucleiToTheirCheckedPrecision) {
    for (const TNucleusCase& testCase : NucleusCases()) {
        SCOPED_TRACE(testCase.Name);
        const TFinderOutcome outcome =
            FindNucleus(Query(testCase.Re, testCase.Im, testCase.Radius), {});
        ASSERT_TRUE(outcome.Found) << outcome.Failure;
        const TFoundPoint& found = *outcome.Found;
        EXPECT_EQ(found.Kind, TFoundKind::Nucleus);
        EXPECT_EQ(found.Period, testCase.Period);
        EXPECT_EQ(found.Preperiod, 0);
        EXPECT_GE(found.Precision, 64);
        EXPECT_LE(DistanceExponent(found, testCase.Reference()),
                  -std::min<long>(found.Precision, kReferenceBits - 16));
        EXPECT_LT(PlainIterate(found.Re, found.Im, found.Period).ResidualExponent,
                  -(found.Precision - 20));
    }
}

TEST(FinderTest, AtomSizeFramesTheMinibrot) {
    // The period-2 disc: z_1 = -1, lambda = -2, F' = -1, size 1 / |F' lambda| = 1/2, upright.
    const TFinderOutcome two = FindNucleus(Query("-1.01", "0.01", "0.02"), {});
    ASSERT_TRUE(two.Found) << two.Failure;
    EXPECT_EQ(two.Found->Period, 2);
    EXPECT_EQ(mpfr_cmp_d(two.Found->Size.Get(), 0.5), 0);
    EXPECT_NEAR(two.Found->Orientation, 0.0, 1e-12);
    // The real period-3 minibrot: its cusp at -7/4 lies inside the frame of a few sizes around
    // the nucleus, and the frame is not much larger than the copy.
    const TFinderOutcome three = FindNucleus(Query("-1.7549", "0", "1e-4"), {});
    ASSERT_TRUE(three.Found) << three.Failure;
    const double size = mpfr_get_d(three.Found->Size.Get(), MPFR_RNDN);
    const double toCusp = mpfr_get_d(three.Found->Re.Get(), MPFR_RNDN) + 1.75;
    EXPECT_GT(std::abs(toCusp), 0.1 * size);
    EXPECT_LT(std::abs(toCusp), 0.5 * size);
    EXPECT_NEAR(three.Found->Orientation, 0.0, 1e-12);
}

struct TMisiurewiczCase {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Radius;
    int64_t Preperiod;
    int64_t Period;
    const char* ExactRe;
    const char* ExactIm;
    double SpiralSize; // |mu - 1| / |g'|, worked out by hand in docs/finder.md
};

TEST(FinderTest, FindsKnownMisiurewiczPoints) {
    // Preperiods count from z_0 = 0: i has z_4 = z_2, -2 has z_3 = z_2.
    const TMisiurewiczCase cases[] = {
        {"c = i", "0.0003", "0.9998", "1e-3", 2, 2, "0", "1", 0.5590169943749474},
        {"c = -i", "0.0002", "-1.0003", "1e-3", 2, 2, "0", "-1", 0.5590169943749474},
        {"c = -2", "-1.9997", "0", "1e-3", 2, 1, "-2", "0", 0.375},
    };
    for (const TMisiurewiczCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const TFinderOutcome outcome =
            FindMisiurewicz(Query(testCase.Re, testCase.Im, testCase.Radius), {});
        ASSERT_TRUE(outcome.Found) << outcome.Failure;
        const TFoundPoint& found = *outcome.Found;
        EXPECT_EQ(found.Kind, TFoundKind::Misiurewicz);
        EXPECT_EQ(found.Preperiod, testCase.Preperiod);
        EXPECT_EQ(found.Period, testCase.Period);
        const TComplexValue exact{Number(testCase.ExactRe), Number(testCase.ExactIm)};
        EXPECT_LE(DistanceExponent(found, exact), -found.Precision);
        EXPECT_NEAR(mpfr_get_d(found.Size.Get(), MPFR_RNDN), testCase.SpiralSize, 1e-15);
    }
}

TEST(FinderTest, DeepMinibrotsCheckOutByIteration) {
    struct TCase {
        const char* Name;
        const char* Re;
        const char* Im;
        const char* Radius;
        double LargestSize;
    };
    const TCase cases[] = {
        {"seahorse valley, radius 1e-30", "-0.743643887037158704752191506114774",
         "0.131825904205311970493132056385139", "1e-30", 1e-30},
        {"next to i, radius 1e-100", "0", "1", "1e-100", 1e-100},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const TFinderOutcome outcome =
            FindNucleus(Query(testCase.Re, testCase.Im, testCase.Radius), {});
        ASSERT_TRUE(outcome.Found) << outcome.Failure;
        const TFoundPoint& found = *outcome.Found;
        EXPECT_GT(found.Period, 100);
        EXPECT_GT(found.Precision, PrecisionForRadius(Number(testCase.Radius)));
        EXPECT_LT(mpfr_cmp_d(found.Size.Get(), testCase.LargestSize), 0);
        EXPECT_LT(PlainIterate(found.Re, found.Im, found.Period).ResidualExponent,
                  -(found.Precision - 20));
        // The period is the least one: no earlier iterate whose period divides it comes near 0.
        for (int64_t q = 1; q < found.Period; ++q) {
            if (found.Period % q == 0) {
                EXPECT_GT(PlainIterate(found.Re, found.Im, q).ResidualExponent,
                          -(found.Precision / 2))
                    << q;
            }
        }
    }
}

TEST(FinderTest, RefusesBadInput) {
    struct TCase {
        const char* Name;
        TFinderQuery Query;
        TFinderInputProblem Problem;
    };
    TFinderQuery nanRadius = Query("0", "0", "1");
    mpfr_set_nan(nanRadius.Radius.Get());
    TFinderQuery nanPoint = Query("0", "0", "1");
    mpfr_set_nan(nanPoint.Im.Get());
    TFinderQuery infiniteRadius = Query("0", "0", "1");
    mpfr_set_inf(infiniteRadius.Radius.Get(), 1);
    const TCase cases[] = {
        {"radius 0", Query("-1", "0", "0"), TFinderInputProblem::Radius},
        {"negative radius", Query("-1", "0", "-1e-5"), TFinderInputProblem::Radius},
        {"nan radius", nanRadius, TFinderInputProblem::Radius},
        {"infinite radius", infiniteRadius, TFinderInputProblem::Radius},
        {"nan point", nanPoint, TFinderInputProblem::Point},
        {"point beyond 2", Query("1.5", "1.5", "1e-3"), TFinderInputProblem::Point},
        {"just beyond -2", Query("-2.0000000000000000000000001", "0", "1e-3"),
         TFinderInputProblem::Point},
        {"-2 itself", Query("-2", "0", "1e-3"), TFinderInputProblem::None},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(FinderInputProblem(testCase.Query), testCase.Problem);
        if (testCase.Problem != TFinderInputProblem::None) {
            EXPECT_FALSE(FindNucleus(testCase.Query, {}).Found);
            EXPECT_FALSE(FindMisiurewicz(testCase.Query, {}).Found);
        }
    }
}

TEST(FinderTest, SaysSoWhenNothingIsFound) {
    // Outside the set: every orbit of the disc escapes.
    const TFinderOutcome outside = FindNucleus(Query("0.5", "0.5", "1e-3"), {});
    EXPECT_FALSE(outside.Found);
    EXPECT_NE(outside.Failure.find("escapes"), std::string::npos) << outside.Failure;
    EXPECT_FALSE(FindMisiurewicz(Query("0.5", "0.5", "1e-3"), {}).Found);
    // Period 3 lies beyond the last period searched.
    TFinderQuery shortSearch = Query("-1.7549", "0", "1e-4");
    shortSearch.MaxPeriod = 2;
    const TFinderOutcome tooShort = FindNucleus(shortSearch, {});
    EXPECT_FALSE(tooShort.Found);
    EXPECT_NE(tooShort.Failure.find("no period up to 2"), std::string::npos) << tooShort.Failure;
}

TEST(FinderTest, NeverReportsAPointOfTheWrongPeriod) {
    // Newton's method for period 6 from the period-3 nucleus stays there (a root of f^6 too);
    // the check refuses it.
    const TFinderOutcome six =
        RefineNucleus(Number("-1.7548776662466927600495"), Number("0"), 6, 96, {});
    EXPECT_FALSE(six.Found);
    EXPECT_NE(six.Failure.find("period 3, not 6"), std::string::npos) << six.Failure;
    // -2 has preperiod 2 and period 1; asked for preperiod 3 or period 2, it is refused.
    TMpReal residual;
    EXPECT_NE(VerifyMisiurewicz(Number("-2"), Number("0"), 3, 1, 64, residual, {})
                  .find("preperiod is below 3"),
              std::string::npos);
    EXPECT_NE(VerifyMisiurewicz(Number("-2"), Number("0"), 2, 2, 64, residual, {})
                  .find("period is 1, not 2"),
              std::string::npos);
    EXPECT_EQ(VerifyMisiurewicz(Number("-2"), Number("0"), 2, 1, 64, residual, {}), "");
    // A point a little off the nucleus does not check out.
    EXPECT_NE(VerifyNucleus(Number("-1.75487766624669"), Number("0"), 3, 80, residual, {})
                  .find("does not check out"),
              std::string::npos);
}

TEST(FinderTest, StopsAndReportsProgress) {
    int64_t calls = 0;
    int64_t lastTotal = 0;
    TFinderCallbacks callbacks;
    callbacks.Progress = [&](int64_t, int64_t total) {
        ++calls;
        lastTotal = total;
    };
    ASSERT_TRUE(FindNucleus(Query("-1.7549", "0", "1e-4"), callbacks).Found);
    EXPECT_GT(calls, 0);
    EXPECT_GT(lastTotal, 0);
    callbacks.StopRequested = [] { return true; };
    EXPECT_THROW(FindNucleus(Query("-1.7549", "0", "1e-4"), callbacks), EFinderStopped);
    EXPECT_THROW(FindMisiurewicz(Query("0", "1", "1e-3"), callbacks), EFinderStopped);
}

TEST(FinderTest, BallsHoldTheOrbitsOfTheDiscsPoints) {
    // Points on the disc's rim and its centre, iterated at 256 bits, stay in every ball until
    // the balls are too large to say anything.
    struct TDisc {
        const char* Re;
        const char* Im;
        const char* Radius;
    };
    const TDisc discs[] = {
        {"-1.3", "0.05", "1e-4"}, {"-0.1", "0.8", "1e-2"}, {"0.3", "0.5", "1e-6"}};
    constexpr int kRimPoints = 64;
    constexpr mpfr_prec_t kBits = 256;
    for (const TDisc& disc : discs) {
        SCOPED_TRACE(disc.Re);
        const TMpReal re = Number(disc.Re), im = Number(disc.Im), radius = Number(disc.Radius);
        std::vector<TComplexValue> c, z;
        for (int k = 0; k <= kRimPoints; ++k) {
            TComplexValue point{At(kBits, disc.Re), At(kBits, disc.Im)};
            if (k < kRimPoints) {
                TMpReal angle(kBits), part(kBits);
                mpfr_const_pi(angle.Get(), MPFR_RNDN);
                mpfr_mul_d(angle.Get(), angle.Get(), 2.0 * k / kRimPoints, MPFR_RNDN);
                mpfr_cos(part.Get(), angle.Get(), MPFR_RNDN);
                mpfr_mul(part.Get(), part.Get(), radius.Get(), MPFR_RNDN);
                mpfr_add(point.Re.Get(), point.Re.Get(), part.Get(), MPFR_RNDN);
                mpfr_sin(part.Get(), angle.Get(), MPFR_RNDN);
                mpfr_mul(part.Get(), part.Get(), radius.Get(), MPFR_RNDN);
                mpfr_add(point.Im.Get(), point.Im.Get(), part.Get(), MPFR_RNDN);
            }
            c.push_back(point);
            z.push_back({TMpReal(kBits), TMpReal(kBits)});
        }
        TBallOrbit orbit(re, im, radius);
        int steps = 0;
        TMpReal x(kBits), y(kBits), t(kBits), d(kBits);
        while (mpfr_cmp_d(orbit.Radius().Get(), 1.0) < 0 && steps < 200) {
            orbit.Step();
            ++steps;
            for (size_t i = 0; i < c.size(); ++i) {
                mpfr_sqr(x.Get(), z[i].Re.Get(), MPFR_RNDN);
                mpfr_sqr(t.Get(), z[i].Im.Get(), MPFR_RNDN);
                mpfr_sub(x.Get(), x.Get(), t.Get(), MPFR_RNDN);
                mpfr_add(x.Get(), x.Get(), c[i].Re.Get(), MPFR_RNDN);
                mpfr_mul(y.Get(), z[i].Re.Get(), z[i].Im.Get(), MPFR_RNDN);
                mpfr_mul_2ui(y.Get(), y.Get(), 1, MPFR_RNDN);
                mpfr_add(y.Get(), y.Get(), c[i].Im.Get(), MPFR_RNDN);
                mpfr_set(z[i].Re.Get(), x.Get(), MPFR_RNDN);
                mpfr_set(z[i].Im.Get(), y.Get(), MPFR_RNDN);
                mpfr_sub(x.Get(), x.Get(), orbit.Centre().Re.Get(), MPFR_RNDN);
                mpfr_sub(y.Get(), y.Get(), orbit.Centre().Im.Get(), MPFR_RNDN);
                mpfr_hypot(d.Get(), x.Get(), y.Get(), MPFR_RNDN);
                ASSERT_LE(mpfr_cmp(d.Get(), orbit.Radius().Get()), 0)
                    << "step " << steps << " point " << i;
            }
        }
        EXPECT_GT(steps, 5);
    }
}

TEST(FinderTest, PeriodBallsEncloseEveryOrbitOfTheDisc) {
    // The period-3 nucleus lies in this disc, so its ball must contain 0 at iteration 3 at the
    // latest; a disc around the period-4 nucleus small enough to miss period 1 to 3 gives 4.
    EXPECT_EQ(DetectPeriod(Number("-1.7548"), Number("0.0001"), Number("2e-4"), 100, {}).Period, 3);
    EXPECT_EQ(DetectPeriod(Number("-1.9408"), Number("0"), Number("1e-6"), 100, {}).Period, 4);
    EXPECT_EQ(DetectPeriod(Number("0.01"), Number("0"), Number("0.02"), 100, {}).Period, 1);
}

} // namespace
