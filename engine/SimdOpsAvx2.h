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
    // For each lane mask (a bit a lane): the 32-bit halves that move the first values of a
    // vector to the mask's lanes in order (Expand), and the mask's lanes to the front (Compress);
    // and for each count the mask of that many first lanes.
    struct TLaneTables {
        alignas(32) int32_t Expand[16][8];
        alignas(32) int32_t Compress[16][8];
        alignas(32) int64_t Prefix[5][4];
    };
    static constexpr TLaneTables kLaneTables = [] {
        TLaneTables t{};
        for (int mask = 0; mask < 16; ++mask) {
            int rank = 0;
            for (int lane = 0; lane < kLanes; ++lane) {
                if (((mask >> lane) & 1) == 0)
                    continue;
                t.Expand[mask][2 * lane] = 2 * rank;
                t.Expand[mask][2 * lane + 1] = 2 * rank + 1;
                t.Compress[mask][2 * rank] = 2 * lane;
                t.Compress[mask][2 * rank + 1] = 2 * lane + 1;
                ++rank;
            }
        }
        for (int count = 0; count <= kLanes; ++count)
            for (int lane = 0; lane < kLanes; ++lane)
                t.Prefix[count][lane] = lane < count ? -1 : 0;
        return t;
    }();
    static __m256i Prefix(int count) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneTables.Prefix[count]));
    }
    static V Permuted(__m256d x, const int32_t (&halves)[8]) {
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(halves));
        return reinterpret_cast<V>(_mm256_permutevar8x32_ps(reinterpret_cast<__m256>(x), order));
    }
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
    // v with the lanes of m replaced by src[0], src[1], ... in lane order: as many values as m
    // has lanes loaded (no others read), then moved to their lanes.
    static V Expand(V v, M m, const double* src) {
        const unsigned bits = Bits(m);
        const __m256d loaded = _mm256_maskload_pd(src, Prefix(__builtin_popcount(bits)));
        return Select(m, Permuted(loaded, kLaneTables.Expand[bits]), v);
    }
    // The lanes of m of v, in lane order, to dst[0], dst[1], ... (no others written).
    static void CompressStore(double* dst, M m, V v) {
        const unsigned bits = Bits(m);
        _mm256_maskstore_pd(dst, Prefix(__builtin_popcount(bits)),
                            reinterpret_cast<__m256d>(Permuted(reinterpret_cast<__m256d>(v),
                                                               kLaneTables.Compress[bits])));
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
