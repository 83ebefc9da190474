#pragma once

#include <cstdint>

// The per-pixel inputs of the double-precision path of one row, prepared in extended arithmetic
// (FastKernel.cpp), one array entry per column.
struct TSimdRow {
    const double* Z0Re; // start iterate, rounded to nearest
    const double* Z0Im;
    const double* CRe;  // the added constant, rounded to nearest
    const double* CIm;
    const double* E0;   // >= the distance between the extended and the rounded start
    const double* Dc;   // >= the distance between the extended and the rounded constant
    const double* RLo;  // the squared escape radius, rounded down
    const double* RHi;  // and rounded up
    int32_t FirstN;     // the index of the start iterate
};

// Counts of the pixels (FirstN < maxIt) `indices[0 .. count - 1]` that the double path can prove, written to
// counts[index]; the others are listed in `fallback`, and their number is returned.
int32_t SimdCountsAvx2(const TSimdRow& row, const int32_t* indices, int32_t count, int32_t maxIt,
                       int32_t* counts, int32_t* fallback);
int32_t SimdCountsAvx512(const TSimdRow& row, const int32_t* indices, int32_t count,
                         int32_t maxIt, int32_t* counts, int32_t* fallback);
