// Escape norms of pixels whose count is known, 8 at a time: each orbit as a double iterate w and
// a double correction x, whose sum follows the extended orbit within a proven bound
// (FastKernel.md, "Norm lanes"). Built with -mavx512f -mavx512dq -mavx512vl; the exact products
// use AVX-512F's fused multiply-subtract on purpose, and nothing else is fused.
#include "FastKernelRow.h"
#include "SimdOpsAvx512.h"

#include <algorithm>
#include <climits>
#include <immintrin.h>

namespace {

using TOps = TAvx512Ops;
using V = TOps::V;
constexpr int kLanes = TOps::kLanes;

constexpr double kU = 0x1p-53;
constexpr double kUX = 0x1p-64;
constexpr double kUp = 1 + 0x1p-40;
// The step's coefficient of m^2: the extended step's rounding, 5.02 uX, and the correction's
// rounding of its parts made from w alone, below 0.01 uX.
constexpr double kStep = 5.04 * kUX;
// >= (1 + kStep) K, which double cannot hold exactly.
constexpr double kScale = 1 + 0x1p-39;
constexpr double kStepScaled = kStep * kScale;
// The coefficient of |x| m: the correction's rounding of its parts that hold x.
constexpr double kCorrectionScaled = 17 * kU * kScale;
// At the end: |computed |v|^2 - s_X| <= (1 + 4.03 u) D (2m + D) + 4.03 u m^2.
constexpr double kNormRound = 4.03 * kU;
constexpr double kNormScale = 1 + 0x1p-39; // >= (1 + kNormRound) K
constexpr double kNormRoundScaled = kNormRound * kNormScale;
// A norm is kept where the bound is at most this share of it, as on the double path.
constexpr double kNormSlack = 0x1p-6;
// Steps between looks at a stop request.
constexpr int32_t kStopCheckSteps = 1 << 20;

static_assert(static_cast<long double>(kStep) >= 5.03L * 0x1p-64L);
static_assert(static_cast<long double>(kScale) >=
              (1.0L + static_cast<long double>(kStep)) * (1.0L + 0x1p-40L));
static_assert(static_cast<long double>(kNormRound) >= 4.03L * 0x1p-53L);
static_assert(static_cast<long double>(kNormScale) >=
              (1.0L + static_cast<long double>(kNormRound)) * (1.0L + 0x1p-40L));

// a b - c, rounded once: with c = a b rounded, the exact error of that product.
inline V ProductError(V a, V b, V c) {
    return reinterpret_cast<V>(_mm512_fmsub_pd(TOps::Raw(a), TOps::Raw(b), TOps::Raw(c)));
}

// With s = a + b rounded, the exact a + b - s (Knuth's two-sum).
inline V SumError(V a, V b, V s) {
    const V bb = s - a;
    return (a - (s - bb)) + (b - bb);
}

// m >= |w + x|, from w's p*p + q*q (each rounded) and x.
inline V MagnitudeUp(V pp, V qq, V sx) { return (TOps::RootUp(pp + qq) + sx) * kUp; }

struct TLanes {
    V p, q, xr, xi, d;      // iterate, correction, bound
    V cx, cy, clx, cly, dc; // constant and its rest, per-step constant of the bound
};

// `steps` steps of every lane.
__attribute__((noinline)) void StepLanes(TLanes& lanes, int32_t steps) {
    V p = lanes.p, q = lanes.q, xr = lanes.xr, xi = lanes.xi, d = lanes.d;
    const V cx = lanes.cx, cy = lanes.cy, clx = lanes.clx, cly = lanes.cly, dc = lanes.dc;
    for (int32_t i = 0; i < steps; ++i) {
        // w' = w^2 + c_d in double, and the exact rest of each rounding in it.
        const V pp = p * p, qq = q * q;
        const V diff = pp - qq;
        const V newP = diff + cx;
        const V t = p + p;
        const V tq = t * q;
        const V newQ = tq + cy;
        const V restRe = ((ProductError(p, p, pp) - ProductError(q, q, qq)) +
                          (SumError(pp, -qq, diff) + SumError(diff, cx, newP))) +
                         clx;
        const V restIm = (ProductError(t, q, tq) + SumError(tq, cy, newQ)) + cly;
        // x' = (v^2 + c) - w': the rests, 2 w x and x^2.
        const V linRe = (p * xr - q * xi) * 2;
        const V linIm = (p * xi + q * xr) * 2;
        const V newXr = (restRe + linRe) + (xr * xr - xi * xi);
        const V newXi = (restIm + linIm) + (xr + xr) * xi;
        // D' = (1 + k) D (2m + D) + k m^2 + 17 u |x| m + dc, all scaled by K.
        const V sx = TOps::Abs(xr) + TOps::Abs(xi);
        const V m = MagnitudeUp(pp, qq, sx);
        const V grow = (d * kScale) * ((m + m) + d);
        d = grow + (((m * m) * kStepScaled + (sx * m) * kCorrectionScaled) + dc);
        p = newP;
        q = newQ;
        xr = newXr;
        xi = newXi;
    }
    lanes.p = p;
    lanes.q = q;
    lanes.xr = xr;
    lanes.xi = xi;
    lanes.d = d;
}

} // namespace

int32_t NormLanesAvx512(const TNormJob* jobs, int32_t count, float* norms, int32_t* left,
                        const std::atomic<bool>* stop) {
    TLanes lanes{};
    alignas(64) double p[kLanes], q[kLanes], xr[kLanes], xi[kLanes], d[kLanes], cx[kLanes],
        cy[kLanes], clx[kLanes], cly[kLanes], dc[kLanes];
    int32_t toGo[kLanes], index[kLanes];
    int32_t next = 0, leftCount = 0;
    // A parked lane iterates 0 with c = 0, which stays 0. Pixels of count 0 are left to the
    // extended loop: the lanes give norms after steps only.
    const auto refill = [&](int k) {
        while (next < count && jobs[next].Steps <= 0)
            left[leftCount++] = jobs[next++].Index;
        if (next >= count) {
            p[k] = q[k] = xr[k] = xi[k] = d[k] = cx[k] = cy[k] = clx[k] = cly[k] = dc[k] = 0;
            toGo[k] = INT32_MAX;
            index[k] = -1;
            return;
        }
        const TNormJob& job = jobs[next++];
        p[k] = job.WRe;
        q[k] = job.WIm;
        xr[k] = job.XRe;
        xi[k] = job.XIm;
        d[k] = job.E0;
        cx[k] = job.CRe;
        cy[k] = job.CIm;
        clx[k] = job.ClRe;
        cly[k] = job.ClIm;
        dc[k] = job.Dc;
        toGo[k] = job.Steps;
        index[k] = job.Index;
    };
    const auto load = [](const double* a) { return reinterpret_cast<V>(_mm512_load_pd(a)); };
    const auto store = [](double* a, V v) { _mm512_store_pd(a, TOps::Raw(v)); };
    for (int k = 0; k < kLanes; ++k)
        refill(k);
    lanes = {load(p),  load(q),  load(xr),  load(xi),  load(d),
             load(cx), load(cy), load(clx), load(cly), load(dc)};
    for (;;) {
        // Lanes at their escaping iterate give their norm, or their index, and take the next
        // pixel.
        bool refilled = false;
        for (int k = 0; k < kLanes && !refilled; ++k)
            refilled = index[k] >= 0 && toGo[k] == 0;
        if (refilled) {
            store(p, lanes.p);
            store(q, lanes.q);
            store(xr, lanes.xr);
            store(xi, lanes.xi);
            store(d, lanes.d);
            const V pv = lanes.p + lanes.xr, qv = lanes.q + lanes.xi;
            const V s = pv * pv + qv * qv;
            const V sx = TOps::Abs(lanes.xr) + TOps::Abs(lanes.xi);
            const V m = MagnitudeUp(lanes.p * lanes.p, lanes.q * lanes.q, sx);
            const V bound =
                (lanes.d * kNormScale) * ((m + m) + lanes.d) + (m * m) * kNormRoundScaled;
            const unsigned kept = TOps::Bits(TOps::Le(bound, s * kNormSlack));
            alignas(64) double norm[kLanes];
            store(norm, s);
            for (int k = 0; k < kLanes; ++k) {
                if (index[k] < 0 || toGo[k] != 0)
                    continue;
                if ((kept >> k) & 1u)
                    norms[index[k]] = static_cast<float>(norm[k]);
                else
                    left[leftCount++] = index[k];
                refill(k);
            }
            lanes = {load(p),  load(q),  load(xr),  load(xi),  load(d),
                     load(cx), load(cy), load(clx), load(cly), load(dc)};
        }
        int32_t steps = kStopCheckSteps;
        bool live = false;
        for (int k = 0; k < kLanes; ++k)
            if (index[k] >= 0) {
                live = true;
                steps = std::min(steps, toGo[k]);
            }
        if (!live || (stop != nullptr && stop->load(std::memory_order_relaxed)))
            return live ? 0 : leftCount;
        StepLanes(lanes, steps);
        for (int k = 0; k < kLanes; ++k)
            if (index[k] >= 0)
                toGo[k] -= steps;
    }
}
