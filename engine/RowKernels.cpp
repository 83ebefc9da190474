#include "RowKernels.h"

#include "FastKernel.h"

void MandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts,
                         const std::atomic<bool>* stop, float* escapeNorms) {
    FastMandelbrotCountsRow(s, row, counts, DetectedSimdLevel(), stop, escapeNorms);
}

void JuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                    long double bailout, int32_t row, int32_t* counts,
                    const std::atomic<bool>* stop, float* escapeNorms) {
    FastJuliaCountsRow(s, cReal, cImag, bailout, row, counts, DetectedSimdLevel(), stop,
                       escapeNorms);
}
