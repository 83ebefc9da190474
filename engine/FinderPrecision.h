#pragma once

#include "MpReal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// The precision rules of the finder's Newton iterations (docs/finder.md).

// Guard bits of the working precision above the checked one, beyond the derivative's size:
// rounding along an orbit of p steps costs up to about log2 p bits.
inline mpfr_prec_t NewtonMargin(int64_t period) {
    return 16 + static_cast<mpfr_prec_t>(std::bit_width(static_cast<uint64_t>(period)));
}

// floor(log2 |x|) + 1 for x not zero, else 0 (an MPFR exponent).
inline long BinaryExponent(const TMpReal& x) {
    return mpfr_zero_p(x.Get()) || !mpfr_number_p(x.Get()) ? 0 : mpfr_get_exp(x.Get());
}

// The checked precision for a result of this size: 64 bits below the size, and never fewer
// than the search started with.
inline mpfr_prec_t CheckedPrecision(mpfr_prec_t startPrecision, const TMpReal& size) {
    return std::max<mpfr_prec_t>(startPrecision, 64 - BinaryExponent(size));
}

// Bits to hold the point with: the residual is about |derivative| times the point's error.
inline mpfr_prec_t WorkingPrecision(mpfr_prec_t checked, const TMpReal& derivativeMagnitude,
                                    int64_t period) {
    return checked + std::max<long>(0, BinaryExponent(derivativeMagnitude)) + NewtonMargin(period);
}

// The precision of Newton's next step: raised towards `target`, at most doubled at a time, and
// only while the method converges (its step at most half the last one, or within the size
// estimate), so that estimates made far from the root cannot ask for millions of bits.
// Quadratic convergence doubles the correct bits per step, and the precision keeps pace.
inline mpfr_prec_t NextPrecision(mpfr_prec_t working, mpfr_prec_t target, const TMpReal& step,
                                 const TMpReal& lastStep, const TMpReal& size) {
    if (target <= working)
        return working;
    TMpReal half(64);
    mpfr_div_2ui(half.Get(), lastStep.Get(), 1, MPFR_RNDN);
    const bool converging =
        mpfr_lessequal_p(step.Get(), half.Get()) || mpfr_lessequal_p(step.Get(), size.Get());
    return converging ? std::min(target, 2 * working) : working;
}

// Far beyond any depth a view can be written at; a search needing more gives up.
inline constexpr mpfr_prec_t kMaxFinderPrecision = 1 << 22;
