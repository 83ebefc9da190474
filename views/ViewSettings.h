#pragma once

#include "Settings.h"
#include "ViewFile.h"

// Between a view and the viewer's settings records.

// The bounds of the settings' view, with the ranges where the bounds do not hold them exactly.
TPlaneBounds BoundsOf(const TSettingsStruct& s);
// Puts the bounds into the settings' view (XRange = the bounds' XRange()).
void SetBounds(TSettingsStruct& s, const TPlaneBounds& bounds);

// The view of the viewer's display and navigation settings: bounds xMax = XMin + XRange, with the
// range itself where xMax - XMin does not give it back (TPlaneBounds::OfRanges), the
// display's options and size, the palette's first kViewPaletteSize entries (missing ones black).
TViewDescription ViewOfSettings(TViewMode mode, long double cReal, long double cImag,
                                const TSettingsStruct& display, const TSettingsStruct& navigation);

// Puts the view into the settings: display bounds (XRange = the view's XRange()), size, MaxIt,
// Colored, ItersPerColor and a new palette storage of the view's colours (other holders of the
// old palette keep it); the navigation bounds. Other fields stay as they are.
void ApplyViewToSettings(const TViewDescription& view, TSettingsStruct& display,
                         TSettingsStruct& navigation);
