#include "SmoothSteps.h"

#include "FastKernel.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// N lanes of floats, of their bits, and of doubles (GCC vector extensions: each operation is
// the IEEE operation of every lane, so one lane and sixteen give the same bits).
template <int N>
struct TLanes {
    typedef float F __attribute__((vector_size(4 * N)));
    typedef int32_t I __attribute__((vector_size(4 * N)));
    typedef double D __attribute__((vector_size(8 * N)));
};

// ln 2 / 2, for ln sqrt(x) = log2(x) ln 2 / 2.
constexpr float kHalfLn2 = 0.34657359f;

// log2 x = e + log2 m for x = m 2^e with m in [sqrt 1/2, sqrt 2), and
// log2 m = (2 / ln 2) atanh t for t = (m - 1) / (m + 1), |t| <= 0.1716: the series to t^9 leaves
// less than 2e-9. Lanes that are not positive and finite give some finite value, never a trap.
// (Vectors go by reference: by value their registers would depend on the caller's target.)
template <int N>
[[gnu::always_inline]] inline void Log2Lanes(const typename TLanes<N>::F& x,
                                             typename TLanes<N>::F& result) {
    using F = typename TLanes<N>::F;
    using I = typename TLanes<N>::I;
    constexpr float kC1 = 2.8853900817779268f; // 2 / ln 2
    const I bits = reinterpret_cast<I>(x);
    const I mantissa = (bits & 0x007FFFFF) | 0x3F800000;
    const F m0 = reinterpret_cast<F>(mantissa);
    const I big = m0 > 1.41421356f;
    const F m = big ? m0 * 0.5f : m0;
    const I e = ((bits >> 23) & 0xFF) - 127 - big; // big is -1 where true
    const F t = (m - 1.0f) / (m + 1.0f);
    const F t2 = t * t;
    const F series = t * (kC1 + t2 * (kC1 / 3 + t2 * (kC1 / 5 + t2 * (kC1 / 7 + t2 * (kC1 / 9)))));
    const F log2 = __builtin_convertvector(e, F) + series;
    result = x == std::numeric_limits<float>::infinity() ? x : log2;
}

template <int N>
[[gnu::always_inline]] inline void SmoothCountLanes(const typename TLanes<N>::I& counts,
                                                    const typename TLanes<N>::F& norms,
                                                    typename TLanes<N>::D& result) {
    using D = typename TLanes<N>::D;
    using F = typename TLanes<N>::F;
    F outer, inner;
    Log2Lanes<N>(norms, outer);
    Log2Lanes<N>(outer * kHalfLn2, inner);
    const D counted = __builtin_convertvector(counts, D);
    const D smooth = (counted + 1.0) - __builtin_convertvector(inner, D);
    const auto escaped = __builtin_convertvector(norms > 1.0f, typename TLanes<N>::I);
    // The float mask as a double mask: lanes widen alike.
    typedef int64_t L __attribute__((vector_size(8 * N)));
    const L wide = __builtin_convertvector(escaped, L);
    result = wide ? smooth : counted;
}

// The steps of N pixels.
template <int N>
[[gnu::always_inline]] inline void StepsOfLanes(const int32_t* counts, const float* norms,
                                                double stepsPerCount, double last, int32_t* steps) {
    using I = typename TLanes<N>::I;
    using F = typename TLanes<N>::F;
    using D = typename TLanes<N>::D;
    I c;
    F n;
    std::memcpy(&c, counts, sizeof c);
    std::memcpy(&n, norms, sizeof n);
    D smooth;
    SmoothCountLanes<N>(c, n, smooth);
    const D step = smooth * stepsPerCount;
    // NaN and negative steps to 0 (as "step > 0" fails for them), then at most the last.
    const D positive = step > 0.0 ? step : D{};
    const D held = positive < last ? positive : last;
    const I whole = __builtin_convertvector(held, I);
    std::memcpy(steps, &whole, sizeof whole);
}

template <int N>
[[gnu::always_inline]] inline void StepsBody(const int32_t* counts, const float* norms,
                                             int32_t width, double stepsPerCount, int32_t lastStep,
                                             int32_t* steps) {
    int32_t column = 0;
    for (; column + N <= width; column += N)
        StepsOfLanes<N>(counts + column, norms + column, stepsPerCount, lastStep, steps + column);
    for (; column < width; ++column)
        StepsOfLanes<1>(counts + column, norms + column, stepsPerCount, lastStep, steps + column);
}

[[gnu::target("avx512f")]] void StepsAvx512(const int32_t* counts, const float* norms,
                                            int32_t width, double stepsPerCount, int32_t lastStep,
                                            int32_t* steps) {
    // Eight lanes: eight doubles fill a register, and GCC 12 fails to build sixteen unoptimised.
    StepsBody<8>(counts, norms, width, stepsPerCount, lastStep, steps);
}

[[gnu::target("avx2")]] void StepsAvx2(const int32_t* counts, const float* norms, int32_t width,
                                       double stepsPerCount, int32_t lastStep, int32_t* steps) {
    StepsBody<8>(counts, norms, width, stepsPerCount, lastStep, steps);
}

void StepsBaseline(const int32_t* counts, const float* norms, int32_t width, double stepsPerCount,
                   int32_t lastStep, int32_t* steps) {
    StepsBody<4>(counts, norms, width, stepsPerCount, lastStep, steps);
}

} // namespace

float SmoothLog2(float x) {
    const typename TLanes<1>::F lane = {x};
    typename TLanes<1>::F log2;
    Log2Lanes<1>(lane, log2);
    return log2[0];
}

double SmoothCount(int32_t count, float norm) {
    const typename TLanes<1>::I c = {count};
    const typename TLanes<1>::F n = {norm};
    typename TLanes<1>::D smooth;
    SmoothCountLanes<1>(c, n, smooth);
    return smooth[0];
}

void SmoothStepsOfRow(const int32_t* counts, const float* norms, int32_t width,
                      double stepsPerCount, int32_t lastStep, int32_t* steps, TSimdLevel level) {
    const TSimdLevel used = SupportedSimdLevel(level);
    (used == TSimdLevel::Avx512 ? StepsAvx512
     : used == TSimdLevel::Avx2
         ? StepsAvx2
         : StepsBaseline)(counts, norms, width, stepsPerCount, lastStep, steps);
}

void SmoothStepsOfRow(const int32_t* counts, const float* norms, int32_t width,
                      double stepsPerCount, int32_t lastStep, int32_t* steps) {
    // An ordinary test, not an ifunc, which sanitizer runtimes cannot start before.
    static const TSimdLevel level = DetectedSimdLevel();
    SmoothStepsOfRow(counts, norms, width, stepsPerCount, lastStep, steps, level);
}
