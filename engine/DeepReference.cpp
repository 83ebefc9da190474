#include "DeepReference.h"

#include <algorithm>

TFloatExp FeFromMp(mpfr_srcptr value) {
    if (mpfr_zero_p(value))
        return {};
    long exponent = 0;
    const double mantissa = mpfr_get_d_2exp(&exponent, value, MPFR_RNDN);
    return FeMake(mantissa, static_cast<int64_t>(exponent));
}

bool ComputeReferenceOrbit(const TMpReal& re, const TMpReal& im, mpfr_prec_t precision,
                           int32_t maxIt, TDeepReference& orbit, const std::atomic<bool>* stop,
                           const TReferenceProgress& progress) {
    constexpr int64_t kProgressEvery = 4096;
    orbit = {};
    const size_t expected = static_cast<size_t>(std::clamp(maxIt, 0, 1 << 20)) + 1;
    orbit.FRe.reserve(expected);
    orbit.FIm.reserve(expected);
    orbit.FExcess.reserve(expected);

    TMpReal cr(precision), ci(precision), zr(precision), zi(precision), zr2(precision),
        zi2(precision), norm(precision), excess(precision), bailout(precision);
    mpfr_set(cr.Get(), re.Get(), MPFR_RNDN);
    mpfr_set(ci.Get(), im.Get(), MPFR_RNDN);
    // max(4, |C|^2)
    mpfr_sqr(zr2.Get(), cr.Get(), MPFR_RNDN);
    mpfr_sqr(zi2.Get(), ci.Get(), MPFR_RNDN);
    mpfr_add(bailout.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
    if (mpfr_cmp_si(bailout.Get(), 4) < 0)
        mpfr_set_si(bailout.Get(), 4, MPFR_RNDN);
    mpfr_set_zero(zr.Get(), 1);
    mpfr_set_zero(zi.Get(), 1);
    mpfr_set_zero(zr2.Get(), 1);
    mpfr_set_zero(zi2.Get(), 1);

    for (int64_t n = 0;; ++n) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        mpfr_add(norm.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        mpfr_sub_si(excess.Get(), norm.Get(), 4, MPFR_RNDN);
        orbit.FRe.push_back(mpfr_get_d(zr.Get(), MPFR_RNDN));
        orbit.FIm.push_back(mpfr_get_d(zi.Get(), MPFR_RNDN));
        orbit.FExcess.push_back(FeFromMp(excess.Get()));
        if (n >= maxIt || mpfr_cmp(bailout.Get(), norm.Get()) < 0)
            break;
        // zi = 2 zr zi + ci; zr = zr^2 - zi^2 + cr
        mpfr_mul(zi.Get(), zr.Get(), zi.Get(), MPFR_RNDN);
        mpfr_mul_2ui(zi.Get(), zi.Get(), 1, MPFR_RNDN);
        mpfr_add(zi.Get(), zi.Get(), ci.Get(), MPFR_RNDN);
        mpfr_sub(zr.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        mpfr_add(zr.Get(), zr.Get(), cr.Get(), MPFR_RNDN);
        mpfr_sqr(zr2.Get(), zr.Get(), MPFR_RNDN);
        mpfr_sqr(zi2.Get(), zi.Get(), MPFR_RNDN);
        if (progress && (n + 1) % kProgressEvery == 0)
            progress(n + 1);
    }
    if (progress)
        progress(orbit.Last());
    return true;
}
