#pragma once

// Lane operations on 8 doubles for code built with -mavx512f -mavx512dq -mavx512vl (and no FMA);
// include this only in such files. Internal linkage, so no other instruction set's code stands in
// for it.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace { // internal linkage on purpose, see above

struct TAvx512Ops {
    typedef double V __attribute__((vector_size(64)));
    typedef __mmask8 M; // one bit per lane, in the mask registers
    static constexpr int kLanes = 8;
    static V Broadcast(double x) { return V{x, x, x, x, x, x, x, x}; }
    static __m512d Raw(V x) { return reinterpret_cast<__m512d>(x); }
    static V Abs(V x) { return reinterpret_cast<V>(_mm512_abs_pd(Raw(x))); }
    // Ordered comparisons: false when either is NaN, as in C++.
    static M Lt(V a, V b) { return _mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_LT_OQ); }
    static M Le(V a, V b) { return _mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_LE_OQ); }
    static M Gt(V a, V b) { return _mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_GT_OQ); }
    static M Ge(V a, V b) { return _mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_GE_OQ); }
    static M Eq(V a, V b) { return _mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_EQ_OQ); }
    // m ? a : b, lane by lane.
    static V Select(M m, V a, V b) {
        return reinterpret_cast<V>(_mm512_mask_blend_pd(m, Raw(b), Raw(a)));
    }
    // b when either is NaN, as the max and min instructions do.
    static V Max(V a, V b) { return Select(Gt(a, b), a, b); }
    static V Min(V a, V b) { return Select(Lt(a, b), a, b); }
    // m >= |w| for the iterate w whose p * p + q * q, rounded, is s, and m * m >= s
    // (FastKernel.md): s times its approximate reciprocal root (relative error below 2^-14),
    // scaled up; inputs below 2^-100 are raised to it, and the constant covers their roots.
    static V RootUp(V s) {
        const __m512d floor = _mm512_set1_pd(0x1p-100);
        const __m512d reciprocal =
            _mm512_maskz_rsqrt14_pd(0xFF, _mm512_maskz_max_pd(0xFF, Raw(s), floor));
        return reinterpret_cast<V>(Raw(s) * reciprocal) * (1 + 0x1p-13) + 0x1p-49;
    }
    static M None() { return 0; }
    static M All() { return 0xFF; }
    static unsigned Bits(M m) { return m; }
    static M FromBits(unsigned bits) { return static_cast<M>(bits); }
    static bool Any(M m) { return m != 0; }
    static int32_t Count(M m) { return __builtin_popcount(Bits(m)); }
    // v with the lanes of m replaced by src[0], src[1], ... in lane order.
    static V Expand(V v, M m, const double* src) {
        return reinterpret_cast<V>(_mm512_mask_expandloadu_pd(Raw(v), m, src));
    }
    // The lanes of m of v, in lane order, to dst[0], dst[1], ...
    static void CompressStore(double* dst, M m, V v) {
        _mm512_mask_compressstoreu_pd(dst, m, Raw(v));
    }
    // The column numbers first + lane of the lanes of m, in lane order, to dst[0], dst[1], ...
    static void CompressColumns(int32_t* dst, M m, int32_t first) {
        const __m256i columns =
            _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_mask_compressstoreu_epi32(dst, m, columns);
    }
    // The first `lanes` lanes of v, whole numbers, as int32 to dst[0], dst[1], ...
    static void StoreCounts(int32_t* dst, V v, int32_t lanes) {
        const __mmask8 stored = static_cast<__mmask8>((1u << lanes) - 1);
        _mm256_mask_storeu_epi32(dst, stored, _mm512_maskz_cvttpd_epi32(0xFF, Raw(v)));
    }
};

} // namespace
