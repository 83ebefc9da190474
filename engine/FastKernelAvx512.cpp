// The double path with 8 lanes; built with -mavx512f -mavx512dq -mavx512vl and no FMA.
#include "FastKernelSimd.h"
#include "SimdOpsAvx512.h"

// Instantiates the same templates for eight doubles per vector; callers must first know that the
// processor has the AVX-512 subsets named above.
int32_t SimdCountsAvx512(const TSimdRow& row, int32_t begin, int32_t end, int32_t maxIt,
                         int32_t* counts, int32_t* fallback) {
    return simd::Counts<TAvx512Ops>(row, begin, end, maxIt, counts, fallback);
}

// A width of 21 runs as groups of 8, 8 and 5 lanes, the last under mask 31, so no column past the
// row is counted.
int32_t SimdJuliaStartAvx512(const TSimdRow& row, const TJuliaColumns& columns, int32_t steps,
                             int32_t* counts, const TSimdList& list, int32_t* fallbackColumns,
                             int32_t& fallbacks) {
    return simd::JuliaStart<TAvx512Ops>(row, columns, steps, counts, list, fallbackColumns,
                                        fallbacks);
}
