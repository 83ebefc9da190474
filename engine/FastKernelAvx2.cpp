// The double path with 4 lanes; built with -mavx2 and no FMA.
#include "FastKernelSimd.h"

#include <immintrin.h>

namespace {

struct TAvx2Ops {
    typedef double V __attribute__((vector_size(32)));
    typedef long M __attribute__((vector_size(32)));
    static constexpr int kLanes = 4;
    static V Broadcast(double x) { return V{x, x, x, x}; }
    static V Abs(V x) { return reinterpret_cast<V>(reinterpret_cast<M>(x) & 0x7fffffffffffffffL); }
    // b when either is NaN, as the max and min instructions do.
    static V Max(V a, V b) { return a > b ? a : b; }
    // The single-precision square root, each rounding to nearest.
    static V Root(V x) { return reinterpret_cast<V>(_mm256_cvtps_pd(_mm_sqrt_ps(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(x))))); }
    static bool Any(M m) { return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) != 0; }
};

} // namespace

int32_t SimdCountsAvx2(const TSimdRow& row, const int32_t* indices, int32_t count, int32_t maxIt,
                       int32_t* counts, int32_t* fallback) {
    return simd::Counts<TAvx2Ops>(row, indices, count, maxIt, counts, fallback);
}
