// The double path with 8 lanes; built with -mavx512f -mavx512dq -mavx512vl and no FMA.
#include "FastKernelSimd.h"

#include <immintrin.h>

namespace {

struct TAvx512Ops {
    typedef double V __attribute__((vector_size(64)));
    typedef long M __attribute__((vector_size(64)));
    static constexpr int kLanes = 8;
    static V Broadcast(double x) { return V{x, x, x, x, x, x, x, x}; }
    static V Abs(V x) { return reinterpret_cast<V>(reinterpret_cast<M>(x) & 0x7fffffffffffffffL); }
    // b when either is NaN, as the max and min instructions do.
    static V Max(V a, V b) { return a > b ? a : b; }
    // The single-precision square root, each rounding to nearest.
    static V Root(V x) { return reinterpret_cast<V>(_mm512_maskz_cvtps_pd(0xFF, _mm256_sqrt_ps(_mm512_maskz_cvtpd_ps(0xFF, reinterpret_cast<__m512d>(x))))); }
    static bool Any(M m) {
        return _mm512_test_epi64_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m)) != 0;
    }
};

} // namespace

int32_t SimdCountsAvx512(const TSimdRow& row, const int32_t* indices, int32_t count,
                         int32_t maxIt, int32_t* counts, int32_t* fallback) {
    return simd::Counts<TAvx512Ops>(row, indices, count, maxIt, counts, fallback);
}
