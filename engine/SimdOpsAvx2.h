#pragma once

// Lane operations on 4 doubles for code built with -mavx2 (and no FMA); include this only
// in such files. Internal linkage, so no other instruction set's code stands in for it.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace { // internal linkage on purpose, see above

struct TAvx2Ops {
    typedef double V __attribute__((vector_size(32)));
    typedef long M __attribute__((vector_size(32))); // all ones or all zeros per lane
    static constexpr int kLanes = 4;
    static V Broadcast(double x) { return V{x, x, x, x}; }
    static V Abs(V x) { return reinterpret_cast<V>(reinterpret_cast<M>(x) & 0x7fffffffffffffffL); }
    // Ordered comparisons: false when either is NaN.
    static M Lt(V a, V b) { return a < b; }
    static M Le(V a, V b) { return a <= b; }
    static M Gt(V a, V b) { return a > b; }
    static M Ge(V a, V b) { return a >= b; }
    static M Eq(V a, V b) { return a == b; }
    // m ? a : b, lane by lane.
    static V Select(M m, V a, V b) { return m ? a : b; }
    // b when either is NaN, as the max and min instructions do.
    static V Max(V a, V b) { return Select(Gt(a, b), a, b); }
    static V Min(V a, V b) { return Select(Lt(a, b), a, b); }
    // m >= |w| for the iterate w whose p * p + q * q, rounded, is s, and m * m >= s
    // (FastKernel.md): the root taken in single precision, each of the two roundings (to float,
    // of the root) within 2^-24 relative, scaled up; the constant covers values below the normal
    // float range.
    static V RootUp(V s) {
        const V root = reinterpret_cast<V>(
            _mm256_cvtps_pd(_mm_sqrt_ps(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(s)))));
        return root * (1 + 0x1p-20) + 0x1p-59;
    }
    static M None() { return M{} != M{}; }
    static M All() { return M{} == M{}; }
    static unsigned Bits(M m) {
        return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
    }
    static M FromBits(unsigned bits) {
        const M lane{1, 2, 4, 8};
        return (lane & static_cast<long>(bits)) != 0;
    }
    static bool Any(M m) { return Bits(m) != 0; }
    static int32_t Count(M m) { return __builtin_popcount(Bits(m)); }
    // v with the lanes of m replaced by src[0], src[1], ... in lane order.
    static V Expand(V v, M m, const double* src) {
        double lanes[kLanes];
        std::memcpy(lanes, &v, sizeof lanes);
        int j = 0;
        for (unsigned bits = Bits(m); bits != 0; bits &= bits - 1)
            lanes[__builtin_ctz(bits)] = src[j++];
        std::memcpy(&v, lanes, sizeof lanes);
        return v;
    }
    // The lanes of m of v, in lane order, to dst[0], dst[1], ...
    static void CompressStore(double* dst, M m, V v) {
        double lanes[kLanes];
        std::memcpy(lanes, &v, sizeof lanes);
        for (unsigned bits = Bits(m); bits != 0; bits &= bits - 1)
            *dst++ = lanes[__builtin_ctz(bits)];
    }
    // The column numbers first + lane of the lanes of m, in lane order, to dst[0], dst[1], ...
    static void CompressColumns(int32_t* dst, M m, int32_t first) {
        for (unsigned bits = Bits(m); bits != 0; bits &= bits - 1)
            *dst++ = first + __builtin_ctz(bits);
    }
    // The first `lanes` lanes of v, whole numbers, as int32 to dst[0], dst[1], ...
    static void StoreCounts(int32_t* dst, V v, int32_t lanes) {
        const __m128i whole = _mm256_cvttpd_epi32(reinterpret_cast<__m256d>(v));
        if (lanes == kLanes) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), whole);
            return;
        }
        int32_t values[kLanes];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values), whole);
        for (int32_t i = 0; i < lanes; ++i)
            dst[i] = values[i];
    }
};

} // namespace
