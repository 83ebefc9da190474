#pragma once

#include "Settings.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// Mapping between pixels and plane points of a view. Every operation is one extended operation
// rounded to nearest, in the order written; none is fused or reordered.

// PixelToX in two parts, for loops over a row: the spacing of the columns, then a column's x.
inline long double ColumnStep(const TSettingsStruct& s) {
    return s.Width == 0 ? 0.0L : s.XRange / static_cast<long double>(s.Width);
}
inline long double ColumnX(long double step, long double xMin, int32_t column) {
    return step * static_cast<long double>(column) + xMin;
}

// Real part of a column: (XRange / Width) * column + XMin. A bitmap of width 0 has no columns;
// it maps every column to XMin.
inline long double PixelToX(const TSettingsStruct& s, int32_t column) {
    return ColumnX(ColumnStep(s), s.XMin, column);
}

// Imaginary part of a row: (YRange - (YRange / Height) * row) + YMin. Row 0 is the top edge.
// A bitmap of height 0 maps every row to YMin + YRange.
inline long double PixelToY(const TSettingsStruct& s, int32_t row) {
    const long double step = s.Height == 0 ? 0.0L : s.YRange / static_cast<long double>(s.Height);
    return (s.YRange - step * static_cast<long double>(row)) + s.YMin;
}

// Rounds to the nearest integer, halves to even; nothing when the result is not finite or lies
// outside the int32 range.
inline std::optional<int32_t> RoundToInt32(long double value) {
    const long double rounded = std::nearbyint(value);
    if (!(rounded >= static_cast<long double>(std::numeric_limits<int32_t>::min()) &&
          rounded <= static_cast<long double>(std::numeric_limits<int32_t>::max())))
        return std::nullopt;
    return static_cast<int32_t>(rounded);
}

// Column of a real part: round((Width / XRange) * (x - XMin)). Nothing for a zero range or a
// column outside the int32 range.
inline std::optional<int32_t> TryXToPixel(const TSettingsStruct& s, long double x) {
    if (s.XRange == 0)
        return std::nullopt;
    const long double scale = static_cast<long double>(s.Width) / s.XRange;
    return RoundToInt32(scale * (x - s.XMin));
}

// Row of an imaginary part: round(Height - (Height / YRange) * (y - YMin)).
inline std::optional<int32_t> TryYToPixel(const TSettingsStruct& s, long double y) {
    if (s.YRange == 0)
        return std::nullopt;
    const long double height = static_cast<long double>(s.Height);
    const long double scale = height / s.YRange;
    return RoundToInt32(height - scale * (y - s.YMin));
}
