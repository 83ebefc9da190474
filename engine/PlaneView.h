#pragma once

#include "DeepView.h"
#include "Settings.h"

#include <memory>

// The rectangle of the plane a picture shows, as one immutable value. It holds the four 80-bit
// numbers the workers and the described arithmetic use (column 0 at XMin, column Width at
// XMin + XRange, row Height at YMin, row 0 at YMin + YRange) and, when it was made at full
// precision (a deep zoom, the digits of a view file or a command line), that rectangle as well;
// the 80-bit numbers are then its rounding. Copies share the full-precision rectangle.
class TPlaneView {
public:
    TPlaneView() = default;
    static TPlaneView Extended(long double xMin, long double yMin, long double xRange,
                               long double yRange);
    // The view fields of the settings.
    static TPlaneView Of(const TSettingsStruct& settings);
    // The rectangle at full precision; the 80-bit numbers rounded from it, each to nearest (the
    // ranges from the exact differences).
    static TPlaneView Exact(TDeepView rectangle);

    long double XMin() const { return FXMin; }
    long double YMin() const { return FYMin; }
    long double XRange() const { return FXRange; }
    long double YRange() const { return FYRange; }

    // True when the view was made at full precision.
    bool IsExact() const { return FExact != nullptr; }
    // The rectangle at full precision: the one it was made from, or the 80-bit rectangle
    // exactly.
    TDeepView Rectangle() const;
    // Beyond what 80 bits resolve in a picture of that size.
    bool IsBeyondExtended(int32_t width, int32_t height) const;

    // Writes the 80-bit numbers into the settings' view fields.
    void ApplyTo(TSettingsStruct& settings) const;

    // Equal 80-bit numbers and equal full-precision rectangles (or none on both sides).
    bool operator==(const TPlaneView& other) const;

private:
    long double FXMin = 0;
    long double FYMin = 0;
    long double FXRange = 0;
    long double FYRange = 0;
    std::shared_ptr<const TDeepView> FExact;
};
