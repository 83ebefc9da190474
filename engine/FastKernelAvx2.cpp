// The double path with 4 lanes; built with -mavx2 and no FMA.
#include "FastKernelSimd.h"
#include "SimdOpsAvx2.h"

// Instantiates the shared lane templates for four doubles per vector behind two plain functions,
// which may run only on a processor with AVX2.
int32_t SimdCountsAvx2(const TSimdRow& row, int32_t begin, int32_t end, int32_t maxIt,
                       int32_t* counts, int32_t* fallback) {
    return simd::Counts<TAvx2Ops>(row, begin, end, maxIt, counts, fallback);
}

// Appends from the incoming value of fallbacks, so the caller sets it first; entries are columns,
// not list positions as above.
int32_t SimdJuliaStartAvx2(const TSimdRow& row, const TJuliaColumns& columns, int32_t steps,
                           int32_t* counts, const TSimdList& list, int32_t* fallbackColumns,
                           int32_t& fallbacks) {
    return simd::JuliaStart<TAvx2Ops>(row, columns, steps, counts, list, fallbackColumns,
                                      fallbacks);
}
