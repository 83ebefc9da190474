#include "DeepPreciseCount.h"

#include "DoubleDouble.h"

#include <cfloat>
#include <cmath>

static_assert(LDBL_MANT_DIG >= 64, "the precise walk needs 64-bit long double significands");

namespace {

using TLd = long double;

// Slightly above 1: covers the rounding of the error bound's own arithmetic (in long double).
constexpr TLd kGrowthLd = 1 + 0x1p-60L;

// The number kinds of the precise walk. Unit: the relative error of one operation, at most;
// Floor: an absolute error each step may add where parts reach the subnormal range;
// LowestExponent: offsets below 2^LowestExponent are left to the next kind.
struct TLongDoubleNumbers {
    using T = TLd;
    static constexpr TLd kUnit = 0x1p-64L;
    static constexpr TLd kFloor = 0x1p-16300L;
    static constexpr int64_t kLowestExponent = -16000;
    static T FromParts(double high, double low) { return static_cast<TLd>(high) + low; }
    static T FromDouble(double a) { return a; }
    static T FromMp(const TMpReal& a) { return mpfr_get_ld(a.Get(), MPFR_RNDN); }
    static TLd ToLd(T a) { return a; }
    static T Twice(T a) { return a + a; }
};

struct TDoubleDoubleNumbers {
    using T = TDoubleDouble;
    static constexpr TLd kUnit = 0x1p-100L;
    static constexpr TLd kFloor = 0x1p-1000L;
    static constexpr int64_t kLowestExponent = -900;
    static T FromParts(double high, double low) { return NDoubleDouble::TwoSum(high, low); }
    static T FromDouble(double a) { return {a, 0}; }
    static T FromMp(const TMpReal& a) {
        TMpReal rest(a.Precision());
        const double high = mpfr_get_d(a.Get(), MPFR_RNDN);
        mpfr_sub_d(rest.Get(), a.Get(), high, MPFR_RNDN);
        return NDoubleDouble::FastTwoSum(high, mpfr_get_d(rest.Get(), MPFR_RNDN));
    }
    static TLd ToLd(T a) { return ToLongDouble(a); }
    static T Twice(T a) { return ::Twice(a); }
};

TLd LdOf(TFloatExp a) {
    return a.M == 0 ? 0 : std::ldexp(static_cast<TLd>(a.M), static_cast<int>(a.E));
}

enum class TTest { Inside, Outside, Undecided };

// The walk of one pixel: z the delta against the reference Z_m (its double and low parts
// together), err a bound on |Z_m + z - the exact orbit's point| (docs/deep-engine.md).
template <class TNumbers>
class TPreciseWalk {
public:
    using T = typename TNumbers::T;
    struct TComplex {
        T Re{};
        T Im{};
    };
    static constexpr TLd kUnit = TNumbers::kUnit;

    TPreciseWalk(const TDeepPicture& p, TComplex dc)
        : FPicture(p), FLast(p.FReference.Last()), FDc(dc), FDcAbs(AbsBound(dc)),
          FReferenceStep(LdOf(p.FReference.FStepError * FeFromDouble(1 + 0x1p-40))),
          FMpExcess(std::ldexp(TLd{1}, 11 - static_cast<int>(p.FPrecision))) {
        // max(4, |c|^2) - 4 as the escape test computes |z_1|^2 - 4 (z_1 = c), and how far it
        // can be from the exact one: the stored excess's rounding, Z_1's, dc's and the sums'.
        const TLd excess1 = TNumbers::ToLd(Excess(1, dc));
        FCExcess = excess1 > 0 ? Excess(1, dc) : T{};
        const TLd absC = AbsBound(Reference(1));
        FCExcessError = 2 * 0x1p-52L * std::fabs(static_cast<TLd>(StoredExcess(1))) + FMpExcess +
                        8 * kUnit * (std::fabs(excess1) + FDcAbs * (4 * absC + 8 + 3 * FDcAbs)) +
                        TNumbers::kFloor;
        const TLd radius2 = 4 + (excess1 > 0 ? excess1 : 0);
        FAbove = radius2 * (1 + 0x1p-48L);
        FBelow = radius2 * (1 - 0x1p-48L);
        FQuickLimit = std::sqrt(radius2) * 0x1p-50L - 32 * kUnit;
    }

    std::optional<int32_t> Count() {
        TComplex z{};
        int64_t m = 0;
        TLd err = 0;
        for (int64_t n = 0; n < FPicture.FMaxIt; ++n) {
            TComplex zm = Reference(m);
            const TComplex full{zm.Re + z.Re, zm.Im + z.Im};
            const TLd fullNorm = TNumbers::ToLd(Norm(full));
            // |Z_m + z|, rounded up past the conversions and the root.
            const TLd a = std::sqrt(fullNorm) * (1 + 0x1p-60L);
            TLd zAbs = AbsBound(z);
            const TTest test = Test(m, n, fullNorm, a, z, zAbs, err);
            if (test == TTest::Outside)
                return static_cast<int32_t>(n);
            if (test == TTest::Undecided)
                return std::nullopt;
            if (m == FLast || !(TNumbers::ToLd(Norm(z)) < fullNorm)) {
                // z <- Z_m + z: the sum's rounding and Z_m's rounding join the bound.
                err = (err + 4 * kUnit * (2 * a + zAbs) + TNumbers::kFloor) * kGrowthLd;
                z = full;
                m = 0;
                zm = {};
                zAbs = AbsBound(z);
            }
            err = StepError(err, a, zAbs);
            z = Single(zm, z);
            ++m;
        }
        return FPicture.FMaxIt;
    }

private:
    static T Norm(TComplex a) { return a.Re * a.Re + a.Im * a.Im; }
    static TLd AbsBound(TComplex a) {
        return (std::fabs(TNumbers::ToLd(a.Re)) + std::fabs(TNumbers::ToLd(a.Im))) * (1 + 0x1p-60L);
    }

    TComplex Reference(int64_t m) const {
        const size_t i = static_cast<size_t>(m);
        const auto& high = FPicture.FReference.FPoints[i];
        const auto& low = FPicture.FReference.FLowParts[i];
        return {TNumbers::FromParts(high.Re, low.Re), TNumbers::FromParts(high.Im, low.Im)};
    }

    double StoredExcess(int64_t m) const {
        return FPicture.FReference.FPoints[static_cast<size_t>(m)].Excess;
    }

    // |Z_m + z|^2 - 4 from the reference's excess |Z_m|^2 - 4.
    T Excess(int64_t m, TComplex z) const {
        const TComplex zm = Reference(m);
        return TNumbers::FromDouble(StoredExcess(m)) +
               TNumbers::Twice(zm.Re * z.Re + zm.Im * z.Im) + Norm(z);
    }

    // z -> 2 Z z + z^2 + dc.
    TComplex Single(TComplex zm, TComplex z) const {
        return {TNumbers::Twice(zm.Re * z.Re - zm.Im * z.Im) + (z.Re * z.Re - z.Im * z.Im) + FDc.Re,
                TNumbers::Twice(zm.Re * z.Im + zm.Im * z.Re) + TNumbers::Twice(z.Re * z.Im) +
                    FDc.Im};
    }

    // The bound after a single step, as the double walk's with this kind's rounding unit.
    TLd StepError(TLd err, TLd a, TLd zAbs) const {
        const TLd grown = (2 * a + err) * err;
        const TLd rounding = zAbs * (14 * kUnit * a + 20 * kUnit * zAbs) + 4 * kUnit * FDcAbs +
                             FReferenceStep + TNumbers::kFloor;
        return (grown + rounding) * kGrowthLd;
    }

    // Where Z_m + z (of squared magnitude s and magnitude at most a) lies against the
    // radius at iteration n, z (of magnitude at most zAbs) within err of the exact orbit's delta.
    TTest Test(int64_t m, int64_t n, TLd s, TLd a, TComplex z, TLd zAbs, TLd err) const {
        // z_1 = c never escapes: its test is max(4, |c|^2) < |c|^2.
        if (n == 1)
            return TTest::Inside;
        // The quick test while the point's error (with Z_m's and the sum's rounding, |Z_m| at
        // most 8) stays below 2^-50 of the radius.
        if (err < FQuickLimit) {
            if (s > FAbove)
                return TTest::Outside;
            if (s < FBelow)
                return TTest::Inside;
        }
        const TLd difference = TNumbers::ToLd(Excess(m, z) - FCExcess);
        const TLd aUp = a + 2 * kUnit * zAbs;
        const TLd stored = std::fabs(static_cast<TLd>(StoredExcess(m)));
        const TLd cExcess = std::fabs(TNumbers::ToLd(FCExcess));
        const TLd margin =
            ((2 * aUp + err) * err + 2 * 0x1p-52L * stored + FMpExcess + FCExcessError +
             8 * kUnit * (stored + zAbs * (2 * aUp + 3 * zAbs) + cExcess) + TNumbers::kFloor) *
            kGrowthLd;
        if (!(margin < std::fabs(difference)))
            return TTest::Undecided;
        return difference > 0 ? TTest::Outside : TTest::Inside;
    }

    const TDeepPicture& FPicture;
    int64_t FLast;
    TComplex FDc;
    TLd FDcAbs;
    TLd FReferenceStep; // the reference's rounding in each iteration
    TLd FMpExcess;
    T FCExcess{};
    TLd FCExcessError = 0;
    TLd FAbove = 0;
    TLd FBelow = 0;
    TLd FQuickLimit = 0;
};

template <class TNumbers>
std::optional<int32_t> CountIn(const TDeepPicture& picture, int32_t column, int32_t row,
                               const TMpReal& dcRe, const TMpReal& dcIm) {
    for (const TFloatExp& part :
         {picture.FColumnDc[static_cast<size_t>(column)], picture.FRowDc[static_cast<size_t>(row)]})
        if (part.M != 0 && part.E < TNumbers::kLowestExponent)
            return std::nullopt;
    using TWalk = TPreciseWalk<TNumbers>;
    return TWalk(picture, {TNumbers::FromMp(dcRe), TNumbers::FromMp(dcIm)}).Count();
}

} // namespace

std::optional<int32_t> PreciseDeepCount(const TDeepPicture& picture, int32_t column, int32_t row) {
    if (picture.FReference.FLowParts.size() != picture.FReference.FPoints.size())
        return std::nullopt;
    // The pixel's offset from the reference, exactly: both are near each other at FPrecision bits.
    const mpfr_prec_t bits = picture.FPrecision;
    TMpReal re(bits), im(bits), dcRe(2 * bits + 2), dcIm(2 * bits + 2);
    DeepPixelPoint(picture, column, row, re, im);
    mpfr_sub(dcRe.Get(), re.Get(), picture.FReferenceRe.Get(), MPFR_RNDN);
    mpfr_sub(dcIm.Get(), im.Get(), picture.FReferenceIm.Get(), MPFR_RNDN);
    if (const auto count = CountIn<TLongDoubleNumbers>(picture, column, row, dcRe, dcIm))
        return count;
    return CountIn<TDoubleDoubleNumbers>(picture, column, row, dcRe, dcIm);
}
