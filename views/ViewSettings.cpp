/*
 * Carries a view between its description, which names corners, and the settings records, which
 * hold a minimum and a range per axis. Both directions go through the same pair of bounds
 * functions, so the display and the navigation rectangles follow one rule. Only extended values
 * cross into the settings: the decimal texts of the corners stay behind in the description.
 */
#include "ViewSettings.h"

TPlaneBounds BoundsOf(const TSettingsStruct& s) {
    return TPlaneBounds::OfRanges(s.XMin, s.YMin, s.XRange, s.YRange);
}

void SetBounds(TSettingsStruct& s, const TPlaneBounds& bounds) {
    s.XMin = bounds.FXMin.FValue;
    s.YMin = bounds.FYMin.FValue;
    // Without a stored range this is maximum minus minimum, so a mirrored axis gives a negative
    // range.
    s.XRange = bounds.XRange();
    s.YRange = bounds.YRange();
}

TViewDescription ViewOfSettings(TViewMode mode, long double cReal, long double cImag,
                                const TSettingsStruct& display, const TSettingsStruct& navigation) {
    // Square pixels, colouring and shading are not among the arguments and keep their defaults
    // here.
    TViewDescription view;
    view.FMode = mode;
    view.FView = BoundsOf(display);
    view.FCReal = TPlaneNumber::Of(cReal);
    view.FCImag = TPlaneNumber::Of(cImag);
    view.FMaxIt = display.Options.MaxIt;
    view.FColored = display.Options.Colored;
    view.FItersPerColor = display.Options.ItersPerColor;
    for (int32_t i = 0; i < kViewPaletteSize; ++i)
        view.FColors[static_cast<size_t>(i)] =
            i < display.Options.Colors.Length() ? display.Options.Colors.Get(i) : TColorTriple{};
    view.FWidth = display.Width;
    view.FHeight = display.Height;
    view.FNavigation = BoundsOf(navigation);
    return view;
}

void ApplyViewToSettings(const TViewDescription& view, TSettingsStruct& display,
                         TSettingsStruct& navigation) {
    // The mode and the Julia parameter are not written to either record; a caller that needs them
    // takes them from the view.
    SetBounds(display, view.FView);
    display.Width = view.FWidth;
    display.Height = view.FHeight;
    display.Options.MaxIt = view.FMaxIt;
    display.Options.Colored = view.FColored;
    display.Options.ItersPerColor = view.FItersPerColor;
    TColorTripleArray colors;
    colors.SetLength(kViewPaletteSize);
    for (int32_t i = 0; i < kViewPaletteSize; ++i)
        colors.Set(i, view.FColors[static_cast<size_t>(i)]);
    display.Options.Colors = colors;
    SetBounds(navigation, view.FNavigation);
}
