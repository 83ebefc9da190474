/*
 * Builds plane views by three routes, then widens, exports and compares them. Each route fills
 * four 80-bit numbers; only the full-precision one also keeps a shared rectangle, and its presence
 * decides how a view is widened and compared.
 */
#include "PlaneView.h"

#include <algorithm>

namespace {

// Compares values, not precisions: 0.5 held in 64 bits equals 0.5 held in 200. A NaN equals
// nothing, itself included.
bool SameNumber(const TMpReal& a, const TMpReal& b) { return mpfr_equal_p(a.Get(), b.Get()) != 0; }

} // namespace

TPlaneView TPlaneView::Extended(long double xMin, long double yMin, long double xRange,
                                long double yRange) {
    TPlaneView view;
    view.FXMin = xMin;
    view.FYMin = yMin;
    view.FXRange = xRange;
    view.FYRange = yRange;
    return view;
}

TPlaneView TPlaneView::Of(const TSettingsStruct& settings) {
    return Extended(settings.XMin, settings.YMin, settings.XRange, settings.YRange);
}

TPlaneView TPlaneView::Exact(TDeepView rectangle) {
    const mpfr_prec_t bits = std::max({rectangle.XMin.Precision(), rectangle.XMax.Precision(),
                                       rectangle.YMin.Precision(), rectangle.YMax.Precision()});
    TMpReal xRange(bits);
    TMpReal yRange(bits);
    // Subtracting before rounding to 80 bits keeps narrow views alive: edges 1e-30 apart near
    // -0.75 round to the same long double, and their rounded difference would be 0.
    mpfr_sub(xRange.Get(), rectangle.XMax.Get(), rectangle.XMin.Get(), MPFR_RNDN);
    mpfr_sub(yRange.Get(), rectangle.YMax.Get(), rectangle.YMin.Get(), MPFR_RNDN);
    TPlaneView view = Extended(ExtendedValue(rectangle.XMin), ExtendedValue(rectangle.YMin),
                               ExtendedValue(xRange), ExtendedValue(yRange));
    // The move comes last because the conversions above still read the corners.
    view.FExact = std::make_shared<const TDeepView>(std::move(rectangle));
    return view;
}

TDeepView TPlaneView::Rectangle() const {
    if (FExact)
        return *FExact;
    return ExactRectangle(FXMin, FYMin, FXRange, FYRange);
}

bool TPlaneView::IsBeyondExtended(int32_t width, int32_t height) const {
    // The leading :: is needed, as the plain name would find this member instead.
    return ::IsBeyondExtended(Rectangle(), width, height);
}

void TPlaneView::ApplyTo(TSettingsStruct& settings) const {
    settings.XMin = FXMin;
    settings.YMin = FYMin;
    settings.XRange = FXRange;
    settings.YRange = FYRange;
}

bool TPlaneView::operator==(const TPlaneView& other) const {
    if (FXMin != other.FXMin || FYMin != other.FYMin || FXRange != other.FXRange ||
        FYRange != other.FYRange)
        return false;
    // A view with a full-precision rectangle never equals one without, even when their 80-bit
    // numbers match.
    if (!FExact || !other.FExact)
        return !FExact && !other.FExact;
    return SameNumber(FExact->XMin, other.FExact->XMin) &&
           SameNumber(FExact->YMin, other.FExact->YMin) &&
           SameNumber(FExact->XMax, other.FExact->XMax) &&
           SameNumber(FExact->YMax, other.FExact->YMax);
}
