#include "DeepExactCount.h"

#include "FloatExp.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

TFloatExp FeOfMp(mpfr_srcptr value) {
    if (mpfr_zero_p(value))
        return {};
    long exponent = 0;
    const double mantissa = mpfr_get_d_2exp(&exponent, value, MPFR_RNDN);
    return FeMake(mantissa, static_cast<int64_t>(exponent));
}

// Slightly above 1: covers the rounding of the bound's own arithmetic (a few double operations).
const TFloatExp kBoundGrowth = FeFromDouble(1 + 0x1p-40);

// The count at `bits`, or nothing when an escape test came within the orbit's error bound.
std::optional<int32_t> BoundedCount(const TMpReal& re, const TMpReal& im, int32_t maxIt,
                                    mpfr_prec_t bits) {
    TMpReal cr(bits), ci(bits), zr(bits), zi(bits), zr2(bits), zi2(bits), norm(bits), radius2(bits),
        excess(bits);
    // Exact: bits is at least the point's precision.
    mpfr_set(cr.Get(), re.Get(), MPFR_RNDN);
    mpfr_set(ci.Get(), im.Get(), MPFR_RNDN);
    // max(4, |c|^2), three roundings.
    mpfr_sqr(zr2.Get(), cr.Get(), MPFR_RNDN);
    mpfr_sqr(zi2.Get(), ci.Get(), MPFR_RNDN);
    mpfr_add(radius2.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
    if (mpfr_cmp_si(radius2.Get(), 4) < 0)
        mpfr_set_si(radius2.Get(), 4, MPFR_RNDN);
    const double absC =
        std::hypot(mpfr_get_d(cr.Get(), MPFR_RNDU), mpfr_get_d(ci.Get(), MPFR_RNDU));
    const TFloatExp unit =
        FeMake(1, -static_cast<int64_t>(bits)); // relative rounding of one operation
    const TFloatExp radiusError = unit * FeFromDouble(4 * mpfr_get_d(radius2.Get(), MPFR_RNDU));
    mpfr_set_zero(zr.Get(), 1);
    mpfr_set_zero(zi.Get(), 1);
    mpfr_set_zero(zr2.Get(), 1);
    mpfr_set_zero(zi2.Get(), 1);
    TFloatExp error{}; // |computed z_n - exact z_n|
    for (int32_t n = 0; n < maxIt; ++n) {
        mpfr_add(norm.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        // z_0 = 0 and z_1 = c (computed exactly) never escape.
        if (n >= 2) {
            mpfr_sub(excess.Get(), norm.Get(), radius2.Get(), MPFR_RNDN);
            const double normD = mpfr_get_d(norm.Get(), MPFR_RNDU);
            const TFloatExp absZ = FeSqrt(FeFromDouble(normD));
            // |exact z|^2 - |computed z|^2 is at most (2 |z| + e) e; the norm and the
            // difference are rounded too.
            const TFloatExp margin =
                ((absZ + absZ + error) * error + unit * FeFromDouble(4 * normD) + radiusError) *
                kBoundGrowth;
            const TFloatExp difference = FeOfMp(excess.Get());
            if (!FeLessNonNegative(margin, FeAbs(difference)))
                return std::nullopt;
            if (FeIsPositive(difference))
                return n;
        }
        const double absZ = std::sqrt(mpfr_get_d(norm.Get(), MPFR_RNDU));
        // z -> z^2 + c: seven roundings, each within 2^-bits of a value at most |z|^2 + |c|;
        // an error e grows to at most (2 |z| + e) e.
        error = ((FeFromDouble(2 * absZ) + error) * error +
                 unit * FeFromDouble(8 * (absZ * absZ + absC))) *
                kBoundGrowth;
        mpfr_mul(zi.Get(), zr.Get(), zi.Get(), MPFR_RNDN);
        mpfr_mul_2ui(zi.Get(), zi.Get(), 1, MPFR_RNDN);
        mpfr_add(zi.Get(), zi.Get(), ci.Get(), MPFR_RNDN);
        mpfr_sub(zr.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        mpfr_add(zr.Get(), zr.Get(), cr.Get(), MPFR_RNDN);
        mpfr_sqr(zr2.Get(), zr.Get(), MPFR_RNDN);
        mpfr_sqr(zi2.Get(), zi.Get(), MPFR_RNDN);
    }
    return maxIt;
}

} // namespace

int32_t PlainEscapeCount(const TMpReal& re, const TMpReal& im, int32_t maxIt, mpfr_prec_t bits) {
    TMpReal cr(bits), ci(bits), zr(bits), zi(bits), zr2(bits), zi2(bits), norm(bits), radius2(bits);
    mpfr_set(cr.Get(), re.Get(), MPFR_RNDN);
    mpfr_set(ci.Get(), im.Get(), MPFR_RNDN);
    mpfr_sqr(zr2.Get(), cr.Get(), MPFR_RNDN);
    mpfr_sqr(zi2.Get(), ci.Get(), MPFR_RNDN);
    mpfr_add(radius2.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
    if (mpfr_cmp_si(radius2.Get(), 4) < 0)
        mpfr_set_si(radius2.Get(), 4, MPFR_RNDN);
    mpfr_set_zero(zr.Get(), 1);
    mpfr_set_zero(zi.Get(), 1);
    mpfr_set_zero(zr2.Get(), 1);
    mpfr_set_zero(zi2.Get(), 1);
    for (int32_t n = 0; n < maxIt; ++n) {
        mpfr_add(norm.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        if (n >= 2 && mpfr_less_p(radius2.Get(), norm.Get()))
            return n;
        mpfr_mul(zi.Get(), zr.Get(), zi.Get(), MPFR_RNDN);
        mpfr_mul_2ui(zi.Get(), zi.Get(), 1, MPFR_RNDN);
        mpfr_add(zi.Get(), zi.Get(), ci.Get(), MPFR_RNDN);
        mpfr_sub(zr.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        mpfr_add(zr.Get(), zr.Get(), cr.Get(), MPFR_RNDN);
        mpfr_sqr(zr2.Get(), zr.Get(), MPFR_RNDN);
        mpfr_sqr(zi2.Get(), zi.Get(), MPFR_RNDN);
    }
    return maxIt;
}

std::optional<int32_t> ExactEscapeCount(const TMpReal& re, const TMpReal& im, int32_t maxIt,
                                        mpfr_prec_t startBits) {
    const mpfr_prec_t first =
        std::max({startBits, re.Precision(), im.Precision(), mpfr_prec_t{64}});
    const mpfr_prec_t last = first * kMaxExactBitsFactor;
    for (mpfr_prec_t bits = first; bits <= last; bits *= 2)
        if (const auto count = BoundedCount(re, im, maxIt, bits))
            return count;
    return std::nullopt;
}
