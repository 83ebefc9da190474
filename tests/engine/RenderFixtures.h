/*
 * Builds the settings a render test runs with and the bytes that render should leave in its
 * bitmap. A test hands the same settings to the engine and to the expected-pixel builder, then
 * compares the two byte vectors. The expected side takes its counts from the reference loop but
 * its colours from the engine's own row functions, so a match speaks for the counts and the row
 * handling, not for the colour formulas.
 */
#pragma once

#include "ReferenceKernel.h"

#include "engine/Gradient.h"
#include "engine/Kernels.h"
#include "engine/PixelCalcThread.h"
#include "engine/RowColoring.h"
#include "engine/RowKernels.h"

#include <cstring>
#include <vector>

namespace fixtures {

inline TSettingsStruct View(int32_t w, int32_t h, long double xMin, long double yMin,
                            long double xMax, long double yMax, int32_t maxIt, bool colored,
                            int32_t workers) {
    TSettingsStruct s;
    s.Width = w;
    s.Height = h;
    s.XMin = xMin;
    s.YMin = yMin;
    s.XRange = xMax - xMin;
    s.YRange = yMax - yMin;
    s.Options.Colored = colored;
    s.Options.MaxIt = maxIt;
    // Integer division: a limit of 500 gives bands of 62 counts, 60 gives 7, and limits from 0 to
    // 7 give a width of 0.
    s.Options.ItersPerColor = maxIt / 8;
    s.Options.Colors = MakeDefaultPalette();
    s.Options.ProcessorCount = workers;
    return s;
}

// The bytes a render must leave in its bitmap, from the oracle's counts coloured row by row.
inline std::vector<uint8_t> ExpectedPixels(const TSettingsStruct& s, bool julia, long double cr = 0,
                                           long double ci = 0) {
    const std::vector<int32_t> counts = reference::Counts(s, julia, cr, ci);
    TBitmap bitmap(s.Width, s.Height);
    for (int32_t row = 0; row < s.Height; ++row) {
        const int32_t* rowCounts =
            counts.data() + static_cast<size_t>(row) * static_cast<size_t>(s.Width);
        if (julia)
            ColorJuliaRow(s, rowCounts, bitmap.ScanLine(row));
        else
            ColorMandelbrotRow(s, rowCounts, bitmap.ScanLine(row));
    }
    // The outline works on the whole bitmap rather than on one row, so it has to follow the loop
    // that colours the rows.
    if (julia && !s.Options.Colored)
        OutlinePass(bitmap);
    return std::vector<uint8_t>(bitmap.Bits(), bitmap.Bits() + bitmap.SizeBytes());
}

inline std::vector<uint8_t> BytesOf(const TBitmap& bitmap) {
    return std::vector<uint8_t>(bitmap.Bits(), bitmap.Bits() + bitmap.SizeBytes());
}

} // namespace fixtures
