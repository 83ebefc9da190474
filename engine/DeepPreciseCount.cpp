#include "DeepPreciseCount.h"

#include <cfloat>
#include <cmath>

static_assert(LDBL_MANT_DIG >= 64, "the precise walk needs 64-bit long double significands");

namespace {

using TLd = long double;

constexpr TLd kUnitLd = 0x1p-64L;
// Slightly above 1: covers the rounding of the error bound's own arithmetic.
constexpr TLd kGrowthLd = 1 + 0x1p-60L;
// Offsets below 2^kLowestExponent are left to MPFR: long double's exponents end near 2^-16445.
constexpr int64_t kLowestExponent = -16000;

struct TLdComplex {
    TLd Re = 0;
    TLd Im = 0;
};

TLd LdOf(TFloatExp a) {
    return a.M == 0 ? 0 : std::ldexp(static_cast<TLd>(a.M), static_cast<int>(a.E));
}

TLd LdOf(const TMpReal& a) { return mpfr_get_ld(a.Get(), MPFR_RNDN); }

TLd AbsBound(TLdComplex a) { return std::fabs(a.Re) + std::fabs(a.Im); }
TLd Norm(TLdComplex a) { return a.Re * a.Re + a.Im * a.Im; }

enum class TTest { Inside, Outside, Undecided };

// The walk of one pixel: z the delta against the reference Z_m (its double and low parts
// together), err a bound on |z - the exact orbit's delta| (docs/deep-engine.md).
class TPreciseWalk {
public:
    TPreciseWalk(const TDeepPicture& p, TLdComplex dc)
        : FPicture(p), FLast(p.FReference.Last()), FDc(dc), FDcAbs(AbsBound(dc)),
          FReferenceStep(LdOf(p.FReference.FStepError * FeFromDouble(1 + 0x1p-40))),
          FMpExcess(std::ldexp(TLd{1}, 11 - static_cast<int>(p.FPrecision))) {
        // max(4, |c|^2) - 4 as the escape test computes |z_1|^2 - 4 (z_1 = c), and how far it
        // can be from the exact one: the stored excess's rounding, Z_1's, dc's and the sums'.
        const TLd excess1 = Excess(1, dc);
        FCExcess = excess1 > 0 ? excess1 : 0;
        const TLdComplex c1 = Reference(1);
        const TLd absC = AbsBound(c1);
        FCExcessError = 2 * 0x1p-52L * std::fabs(static_cast<TLd>(StoredExcess(1))) + FMpExcess +
                        8 * kUnitLd *
                            (std::fabs(excess1) + FDcAbs * (4 * absC + 8 + 3 * FDcAbs));
        FRadius2 = 4 + FCExcess;
        FRadius = std::sqrt(FRadius2);
    }

    std::optional<int32_t> Count() {
        TLdComplex z{};
        int64_t m = 0;
        TLd err = 0;
        for (int64_t n = 0; n < FPicture.FMaxIt; ++n) {
            const TLdComplex zm = Reference(m);
            const TLdComplex full{zm.Re + z.Re, zm.Im + z.Im};
            const TLd a = std::sqrt(Norm(full));
            const TTest test = Test(m, n, full, a, z, err);
            if (test == TTest::Outside)
                return static_cast<int32_t>(n);
            if (test == TTest::Undecided)
                return std::nullopt;
            if (m == FLast || !(Norm(z) < Norm(full))) {
                // z <- Z_m + z: the sum's rounding and Z_m's rounding and error join the bound.
                err = (err + 4 * kUnitLd * (2 * a + AbsBound(z))) * kGrowthLd;
                z = full;
                m = 0;
            }
            err = StepError(err, a, AbsBound(z));
            z = Single(Reference(m), z);
            ++m;
        }
        return FPicture.FMaxIt;
    }

private:
    TLdComplex Reference(int64_t m) const {
        const size_t i = static_cast<size_t>(m);
        const auto& high = FPicture.FReference.FPoints[i];
        const auto& low = FPicture.FReference.FLowParts[i];
        return {static_cast<TLd>(high.Re) + low.Re, static_cast<TLd>(high.Im) + low.Im};
    }

    double StoredExcess(int64_t m) const {
        return FPicture.FReference.FPoints[static_cast<size_t>(m)].Excess;
    }

    // |Z_m + z|^2 - 4 from the reference's excess |Z_m|^2 - 4.
    TLd Excess(int64_t m, TLdComplex z) const {
        const TLdComplex zm = Reference(m);
        return static_cast<TLd>(StoredExcess(m)) + 2 * (zm.Re * z.Re + zm.Im * z.Im) + Norm(z);
    }

    // z -> 2 Z z + z^2 + dc.
    TLdComplex Single(TLdComplex zm, TLdComplex z) const {
        return {2 * (zm.Re * z.Re - zm.Im * z.Im) + (z.Re * z.Re - z.Im * z.Im) + FDc.Re,
                2 * (zm.Re * z.Im + zm.Im * z.Re) + 2 * z.Re * z.Im + FDc.Im};
    }

    // The bound after a single step, as the double walk's with long double's rounding unit.
    TLd StepError(TLd err, TLd a, TLd zAbs) const {
        const TLd grown = (2 * a + err) * err;
        const TLd rounding =
            zAbs * (14 * kUnitLd * a + 20 * kUnitLd * zAbs) + 4 * kUnitLd * FDcAbs +
            FReferenceStep;
        return (grown + rounding) * kGrowthLd;
    }

    TTest Test(int64_t m, int64_t n, TLdComplex full, TLd a, TLdComplex z, TLd err) const {
        // z_1 = c never escapes: its test is max(4, |c|^2) < |c|^2.
        if (n == 1)
            return TTest::Inside;
        const TLd zAbs = AbsBound(z);
        const TLd pointError = err + 2 * kUnitLd * (2 * a + zAbs);
        if (pointError < FRadius * 0x1p-50L) {
            const TLd s = Norm(full);
            if (s > FRadius2 * (1 + 0x1p-48L))
                return TTest::Outside;
            if (s < FRadius2 * (1 - 0x1p-48L))
                return TTest::Inside;
        }
        const TLd difference = Excess(m, z) - FCExcess;
        const TLd e = err;
        const TLd aUp = a * (1 + 0x1p-60L) + 2 * kUnitLd * zAbs;
        const TLd stored = std::fabs(static_cast<TLd>(StoredExcess(m)));
        const TLd margin =
            ((2 * aUp + e) * e + 2 * 0x1p-52L * stored + FMpExcess + FCExcessError +
             8 * kUnitLd * (stored + zAbs * (2 * aUp + 3 * zAbs) + FCExcess) + 0x1p-1070L) *
            kGrowthLd;
        if (!(margin < std::fabs(difference)))
            return TTest::Undecided;
        return difference > 0 ? TTest::Outside : TTest::Inside;
    }

    const TDeepPicture& FPicture;
    int64_t FLast;
    TLdComplex FDc;
    TLd FDcAbs;
    TLd FReferenceStep; // the reference's rounding in each iteration
    TLd FMpExcess;
    TLd FCExcess = 0;
    TLd FCExcessError = 0;
    TLd FRadius2 = 4;
    TLd FRadius = 2;
};

// The pixel's offset from the reference, rounded once to long double.
TLd OffsetOf(const TMpReal& point, const TMpReal& reference, mpfr_prec_t bits) {
    TMpReal d(bits);
    mpfr_sub(d.Get(), point.Get(), reference.Get(), MPFR_RNDN);
    return LdOf(d);
}

} // namespace

std::optional<int32_t> PreciseDeepCount(const TDeepPicture& picture, int32_t column, int32_t row) {
    const TFloatExp dcRe = picture.FColumnDc[static_cast<size_t>(column)];
    const TFloatExp dcIm = picture.FRowDc[static_cast<size_t>(row)];
    for (const TFloatExp& part : {dcRe, dcIm})
        if (part.M != 0 && part.E < kLowestExponent)
            return std::nullopt;
    if (picture.FReference.FLowParts.size() != picture.FReference.FPoints.size())
        return std::nullopt;
    TMpReal re(picture.FPrecision), im(picture.FPrecision);
    DeepPixelPoint(picture, column, row, re, im);
    const TLdComplex dc{OffsetOf(re, picture.FReferenceRe, picture.FPrecision),
                        OffsetOf(im, picture.FReferenceIm, picture.FPrecision)};
    return TPreciseWalk(picture, dc).Count();
}
