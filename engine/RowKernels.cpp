/*
 * Each row is computed in two steps, first the counts with optional norms, then the distance
 * vectors, which take the finished counts as input.
 */
#include "RowKernels.h"

#include "FastKernel.h"

void MandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts,
                         const std::atomic<bool>* stop, float* escapeNorms,
                         TDistanceVector* vectors) {
    FastMandelbrotCountsRow(s, row, counts, DetectedSimdLevel(), stop, escapeNorms);
    // A stopped row's counts are undefined: nothing to estimate from.
    if (vectors != nullptr && !fastkernel::StopRequested(stop))
        MandelbrotDistanceRow(s, row, counts, vectors);
}

void JuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                    long double bailout, int32_t row, int32_t* counts,
                    const std::atomic<bool>* stop, float* escapeNorms, TDistanceVector* vectors) {
    FastJuliaCountsRow(s, cReal, cImag, bailout, row, counts, DetectedSimdLevel(), stop,
                       escapeNorms);
    // A stop raised just after the counts were completed also skips this step, so once stop is set
    // the caller cannot rely on vectors having been written.
    if (vectors != nullptr && !fastkernel::StopRequested(stop))
        JuliaDistanceRow(s, cReal, cImag, row, counts, vectors);
}
