/*
 * Works out the rectangle of a single frame of a zoom, in MPFR or in long double, from the two end
 * views and the frame's share of the path. No frame depends on another, so rounding errors do not
 * build up along the sequence. The x and y axes are handled separately by the same formula. Its
 * division and power need non-zero ranges of matching sign, which the frame functions do not test,
 * so ZoomPathProblem must have returned nothing for the pair beforehand.
 */
#include "ZoomPath.h"

#include <algorithm>
#include <cmath>

namespace {

// Bits below the smaller range that the frames keep: far more than any picture's pixels need.
constexpr mpfr_prec_t kSpareBits = 96;

TMpReal Difference(const TMpReal& a, const TMpReal& b, mpfr_prec_t bits) {
    TMpReal result(bits);
    mpfr_sub(result.Get(), a.Get(), b.Get(), MPFR_RNDN);
    return result;
}

// Comparing the corners avoids a subtraction whose rounding could matter for a tiny range. A NaN
// corner compares as 0 and is refused like an empty range. Matching signs make the ratio of the
// ranges positive, which a power with a fractional exponent needs.
bool Crosses(const TMpReal& min0, const TMpReal& max0, const TMpReal& min1, const TMpReal& max1) {
    const int sign0 = mpfr_cmp(max0.Get(), min0.Get());
    const int sign1 = mpfr_cmp(max1.Get(), min1.Get());
    return sign0 == 0 || sign1 == 0 || (sign0 < 0) != (sign1 < 0);
}

// MPFR defines an exponent only for regular numbers, so zero needs a value of its own.
mpfr_exp_t ExponentOf(const TMpReal& value) {
    return mpfr_zero_p(value.Get()) ? 0 : mpfr_get_exp(value.Get());
}

// Bits for the arithmetic of a path between the two views.
mpfr_prec_t PathPrecision(const TDeepView& start, const TDeepView& target) {
    mpfr_prec_t bits = 64;
    mpfr_exp_t largest = 0;
    for (const TDeepView* view : {&start, &target})
        for (const TMpReal* v : {&view->XMin, &view->YMin, &view->XMax, &view->YMax}) {
            bits = std::max(bits, v->Precision());
            largest = std::max(largest, ExponentOf(*v));
        }
    mpfr_exp_t smallest = largest;
    for (const TDeepView* view : {&start, &target}) {
        // Only the exponent of the difference is used, so a rounded last bit does little harm
        // here.
        const mpfr_prec_t p = bits + 2;
        smallest = std::min(smallest, ExponentOf(Difference(view->XMax, view->XMin, p)));
        smallest = std::min(smallest, ExponentOf(Difference(view->YMax, view->YMin, p)));
    }
    // The exponent gap is about the number of leading bits lost when nearby corners are
    // subtracted. Corners near 2 have exponent 2 and a range of 2^-100 has exponent -99, a gap of
    // 101; with 128-bit corners the result is 128 + 101 + 96 = 325 bits. The gap cannot be
    // negative, as the smallest exponent starts at the largest.
    return bits + static_cast<mpfr_prec_t>(largest - smallest) + kSpareBits;
}

struct TAxis {
    TMpReal FMin;
    TMpReal FMax;
};

// One axis at `share` (0 .. 1) of the zoom: the range is start * ratio^share, and the centre has
// gone (1 - ratio^share) / (1 - ratio) of the way, which keeps its speed in step with the range.
TAxis AxisAt(const TMpReal& min0, const TMpReal& max0, const TMpReal& min1, const TMpReal& max1,
             const TMpReal& share, mpfr_prec_t bits) {
    const TMpReal range0 = Difference(max0, min0, bits);
    const TMpReal range1 = Difference(max1, min1, bits);
    TMpReal centre0(bits);
    mpfr_add(centre0.Get(), min0.Get(), max0.Get(), MPFR_RNDN);
    mpfr_div_2ui(centre0.Get(), centre0.Get(), 1, MPFR_RNDN);
    TMpReal centre1(bits);
    mpfr_add(centre1.Get(), min1.Get(), max1.Get(), MPFR_RNDN);
    mpfr_div_2ui(centre1.Get(), centre1.Get(), 1, MPFR_RNDN);
    // For ranges 4 and 1 at share 0.5, the ratio is 0.25 and the scale 0.5, so the range is 2. The
    // centre has gone (1 - 0.5) / (1 - 0.25) = 2/3 of its way: from 0 towards 3 it stands at 2,
    // and the axis runs from 1 to 3.
    TMpReal ratio(bits);
    mpfr_div(ratio.Get(), range1.Get(), range0.Get(), MPFR_RNDN);
    TMpReal scale(bits);
    mpfr_pow(scale.Get(), ratio.Get(), share.Get(), MPFR_RNDN);
    TMpReal halfRange(bits);
    mpfr_mul(halfRange.Get(), range0.Get(), scale.Get(), MPFR_RNDN);
    mpfr_div_2ui(halfRange.Get(), halfRange.Get(), 1, MPFR_RNDN);
    TMpReal travelled(bits);
    // Equal ranges would give 0 / 0 below. The share is the limit of that quotient as the ratio
    // nears 1, so a pure pan moves in even steps.
    if (mpfr_cmp_ui(ratio.Get(), 1) == 0) {
        mpfr_set(travelled.Get(), share.Get(), MPFR_RNDN);
    } else {
        TMpReal below(bits);
        mpfr_ui_sub(travelled.Get(), 1, scale.Get(), MPFR_RNDN);
        mpfr_ui_sub(below.Get(), 1, ratio.Get(), MPFR_RNDN);
        mpfr_div(travelled.Get(), travelled.Get(), below.Get(), MPFR_RNDN);
    }
    TMpReal centre = Difference(centre1, centre0, bits);
    mpfr_mul(centre.Get(), centre.Get(), travelled.Get(), MPFR_RNDN);
    mpfr_add(centre.Get(), centre.Get(), centre0.Get(), MPFR_RNDN);
    TAxis axis{TMpReal(bits), TMpReal(bits)};
    // On a mirrored axis the half range is negative, which puts the minimum above the maximum and
    // keeps the frame mirrored.
    mpfr_sub(axis.FMin.Get(), centre.Get(), halfRange.Get(), MPFR_RNDN);
    mpfr_add(axis.FMax.Get(), centre.Get(), halfRange.Get(), MPFR_RNDN);
    return axis;
}

TDeepView ExactBounds(const TViewBounds& bounds) {
    return {ExactValue(bounds.FXMin), ExactValue(bounds.FYMin), ExactValue(bounds.FXMax),
            ExactValue(bounds.FYMax)};
}

struct TExtendedAxis {
    long double FMin;
    long double FMax;
};

// AxisAt in the extended format, as sequences of views that 80 bits resolve have always been
// made (their frames stay the same pictures).
TExtendedAxis ExtendedAxisAt(long double min0, long double max0, long double min1, long double max1,
                             long double share) {
    const long double range0 = max0 - min0;
    const long double range1 = max1 - min1;
    // Every step rounds, so even an algebraically equal form, such as half the sum of the corners,
    // can change the last bits of a frame.
    const long double centre0 = min0 + range0 / 2;
    const long double centre1 = min1 + range1 / 2;
    const long double ratio = range1 / range0;
    const long double scale = std::pow(ratio, share);
    const long double range = range0 * scale;
    const long double travelled = ratio == 1 ? share : (1 - scale) / (1 - ratio);
    const long double centre = centre0 + (centre1 - centre0) * travelled;
    return {centre - range / 2, centre + range / 2};
}

} // namespace

std::optional<std::string> ZoomPathProblem(const TDeepView& start, const TDeepView& target) {
    if (Crosses(start.XMin, start.XMax, target.XMin, target.XMax))
        return "the x ranges of the start view and the target view must both be non-zero and of "
               "the same direction";
    if (Crosses(start.YMin, start.YMax, target.YMin, target.YMax))
        return "the y ranges of the start view and the target view must both be non-zero and of "
               "the same direction";
    return std::nullopt;
}

std::optional<std::string> ZoomPathProblem(const TViewBounds& start, const TViewBounds& target) {
    // Both formats share one test and so refuse pairs by the same rule.
    return ZoomPathProblem(ExactBounds(start), ExactBounds(target));
}

TDeepView ZoomFrameView(const TDeepView& start, const TDeepView& target, int32_t frames,
                        int32_t frame) {
    // The ends are returned untouched because the arithmetic would round them. Past both tests,
    // frames - 1 is at least 2, so the division below cannot be by zero.
    if (frame <= 0)
        return start;
    if (frame >= frames - 1)
        return target;
    const mpfr_prec_t bits = PathPrecision(start, target);
    TMpReal share(bits);
    // The share is divided at the path's full precision, since a coarser quotient would limit the
    // accuracy of the whole frame. Frame 1 of 5 gives 1/4.
    mpfr_set_si(share.Get(), frame, MPFR_RNDN);
    mpfr_div_si(share.Get(), share.Get(), frames - 1, MPFR_RNDN);
    TAxis x = AxisAt(start.XMin, start.XMax, target.XMin, target.XMax, share, bits);
    TAxis y = AxisAt(start.YMin, start.YMax, target.YMin, target.YMax, share, bits);
    return {std::move(x.FMin), std::move(y.FMin), std::move(x.FMax), std::move(y.FMax)};
}

TViewBounds ZoomFrameBounds(const TViewBounds& start, const TViewBounds& target, int32_t frames,
                            int32_t frame) {
    if (frame <= 0)
        return start;
    if (frame >= frames - 1)
        return target;
    // Converting before dividing matters: the frame is below frames - 1 here, so an integer
    // quotient would be 0.
    const long double share =
        static_cast<long double>(frame) / static_cast<long double>(frames - 1);
    const TExtendedAxis x =
        ExtendedAxisAt(start.FXMin, start.FXMax, target.FXMin, target.FXMax, share);
    const TExtendedAxis y =
        ExtendedAxisAt(start.FYMin, start.FYMax, target.FYMin, target.FYMax, share);
    return {x.FMin, y.FMin, x.FMax, y.FMax};
}
