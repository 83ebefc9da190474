// The double path with 8 lanes; built with -mavx512f -mavx512dq -mavx512vl and no FMA.
#include "FastKernelSimd.h"

#include <immintrin.h>

#include <cstring>

namespace {

struct TAvx512Ops {
    typedef double V __attribute__((vector_size(64)));
    typedef long M __attribute__((vector_size(64)));
    static constexpr int kLanes = 8;
    static V Broadcast(double x) { return V{x, x, x, x, x, x, x, x}; }
    static V Abs(V x) { return reinterpret_cast<V>(reinterpret_cast<M>(x) & 0x7fffffffffffffffL); }
    // b when either is NaN, as the max and min instructions do.
    static V Max(V a, V b) { return a > b ? a : b; }
    static V Min(V a, V b) { return a < b ? a : b; }
    // The single-precision square root, each rounding to nearest.
    static V Root(V x) { return reinterpret_cast<V>(_mm512_maskz_cvtps_pd(0xFF, _mm256_sqrt_ps(_mm512_maskz_cvtpd_ps(0xFF, reinterpret_cast<__m512d>(x))))); }
    static __mmask8 Mask(M m) { return _mm512_movepi64_mask(reinterpret_cast<__m512i>(m)); }
    static bool Any(M m) { return Mask(m) != 0; }
    static unsigned Bits(M m) { return static_cast<unsigned>(Mask(m)); }
    static int32_t Count(M m) { return __builtin_popcount(Bits(m)); }
    static M FromBits(unsigned bits) {
        return reinterpret_cast<M>(_mm512_movm_epi64(static_cast<__mmask8>(bits)));
    }
    // v with the lanes of m replaced by src[0], src[1], ... in lane order.
    static V Expand(V v, M m, const double* src) {
        return reinterpret_cast<V>(
            _mm512_mask_expandloadu_pd(reinterpret_cast<__m512d>(v), Mask(m), src));
    }
};

} // namespace

int32_t SimdCountsAvx512(const TSimdRow& row, int32_t begin, int32_t end, int32_t maxIt,
                         int32_t* counts, int32_t* fallback) {
    return simd::Counts<TAvx512Ops>(row, begin, end, maxIt, counts, fallback);
}
