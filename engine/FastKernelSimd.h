#pragma once

// The certified double-precision path, written once over a vector type and included by one
// source file per instruction set (FastKernelAvx2.cpp, FastKernelAvx512.cpp). Everything here has
// internal linkage, so code built for one instruction set never stands in for another's.
// FastKernel.md derives every constant and every bound below.

#include "FastKernelRow.h"

#include <cstdint>

namespace { // NOLINT: internal linkage on purpose, see above

namespace simd {

// u = 2^-53, the unit roundoff of double; uX = 2^-64, that of the extended format.
constexpr double kU = 0x1p-53;
constexpr double kUX = 0x1p-64;
// Bound of |computed |w|^2 - |z|^2|: D = (E (m + g) + kSquareD s + kSquareX g^2 + kTiny) kUp.
constexpr double kSquareD = 2.02 * kU;
constexpr double kSquareX = 2.01 * kUX;
// Bound of the next distance: E' = (E (m + g) + dc + kStepD s + kStepX g^2 + kStepNew a + kTiny) kUp.
constexpr double kStepD = 3.02 * kU;
constexpr double kStepX = 3.01 * kUX;
constexpr double kStepNew = kU + kUX;
// Absolute slack for results in the subnormal range, far above all of them together.
constexpr double kTiny = 0x1p-1000;
// Covers the rounding of the bound arithmetic itself (at most 16 operations deep).
constexpr double kUp = 1 + 0x1p-40;
// |w| <= sqrt(s) (1 + 3u); the square root is taken in single precision, each of the two
// roundings (to float, of the root) at most 2^-24 relative, then scaled up by kRootUp; kRootTiny
// covers roots of values below the normal float range.
constexpr double kRootUp = 1 + 0x1p-20;
constexpr double kRootTiny = 0x1p-59;
// Traps: the first one at this iterate, then at twice the index; radius at least kTrapFloor
// and at least kTrapGrowth times the distance bound at the time.
constexpr double kFirstTrap = 64;
constexpr double kTrapFloor = 0x1p-24;
constexpr double kTrapGrowth = 2;

template <class TOps>
int32_t Counts(const TSimdRow& row, const int32_t* indices, int32_t count, int32_t maxIt,
               int32_t* counts, int32_t* fallback) {
    const double firstN = row.FirstN;
    using V = typename TOps::V;
    using M = typename TOps::M;
    constexpr int L = TOps::kLanes;
    const V zero = TOps::Broadcast(0);
    const V limit = TOps::Broadcast(static_cast<double>(maxIt));
    const M none = M{} == 1;

    // Lane state: iterate w = (p, q), distance bound e to the extended orbit, iteration n, the
    // pixel's c in double and its rounding bound dc, the escape radius rounded down and up, the
    // trap (centre, radius tr, bound f that holds for every start in the trap disk, whether every
    // escape test since the trap was passed by the whole disk) and the index of the next trap.
    V p = zero, q = zero, e = zero, n = zero, cx = zero, cy = zero, dc = zero;
    V rLo = TOps::Broadcast(4), rHi = TOps::Broadcast(4);
    V tx = zero, ty = zero, tr = zero, f = zero, nextTrap = TOps::Broadcast(kFirstTrap);
    M trapHolds = none;
    int32_t lanePixel[L];
    int32_t next = 0;
    int32_t live = 0;
    int32_t fallbacks = 0;

    // Puts the next pixel into lane i, or parks the lane (z = 0, c = 0 never stops, never traps)
    // when none is left.
    const auto load = [&](int i) {
        trapHolds[i] = 0;
        tr[i] = f[i] = 0;
        if (next < count) {
            const int32_t k = indices[next++];
            lanePixel[i] = k;
            p[i] = row.Z0Re[k];
            q[i] = row.Z0Im[k];
            e[i] = row.E0[k];
            cx[i] = row.CRe[k];
            cy[i] = row.CIm[k];
            dc[i] = row.Dc[k];
            rLo[i] = row.RLo[k];
            rHi[i] = row.RHi[k];
            n[i] = firstN;
            nextTrap[i] = kFirstTrap;
            ++live;
        } else {
            lanePixel[i] = -1;
            p[i] = q[i] = e[i] = cx[i] = cy[i] = dc[i] = 0;
            rLo[i] = rHi[i] = 4;
            n[i] = -__builtin_inf();
            nextTrap[i] = __builtin_inf();
        }
    };
    for (int i = 0; i < L; ++i)
        load(i);

    while (live > 0) {
        const auto trapNow = n == nextTrap;
        if (TOps::Any(trapNow)) {
            // (max gives its second operand when one is NaN: a NaN bound stays NaN.)
            const V radius = TOps::Max(TOps::Broadcast(kTrapFloor), e * kTrapGrowth);
            tx = trapNow ? p : tx;
            ty = trapNow ? q : ty;
            tr = trapNow ? radius : tr;
            f = trapNow ? radius : f;
            trapHolds = trapHolds | trapNow;
            nextTrap = trapNow ? nextTrap + nextTrap : nextTrap;
        }
        const V p2 = p * p;
        const V q2 = q * q;
        const V s = p2 + q2;
        const V m = TOps::Root(s) * kRootUp + kRootTiny; // >= |w|
        // The escape test, decided for the extended orbit (within e) and for the trap disk
        // (within f).
        const V g = m + e; // >= |z|
        const V grow = e * (m + g);
        const V gg = g * g;
        const V sD = s * kSquareD + kTiny;
        const V d = (grow + sD + gg * kSquareX) * kUp;
        const V gf = m + f;
        const V growF = f * (m + gf);
        const V ggF = gf * gf;
        const V dF = (growF + sD + ggF * kSquareX) * kUp;
        const auto atLimit = n >= limit;
        const auto escapes = (s - d) > rHi;
        const auto stays = (s + d) < rLo;
        trapHolds = trapHolds & ((s + dF) < rLo);
        const auto stops = atLimit | escapes | ~stays;
        // The iteration, in double, in the order of the extended loop, and the new bounds.
        const V t = p + p;
        const V newQ = t * q + cy;
        const V newP = (p2 - q2) + cx;
        const V a = TOps::Abs(newP) + TOps::Abs(newQ);
        const V common = dc + s * kStepD + a * kStepNew + kTiny;
        const V newE = (grow + common + gg * kStepX) * kUp;
        const V newF = (growF + common + ggF * kStepX) * kUp;
        // Trapped: the new iterate's disk for the whole trap disk lies inside the trap disk.
        const V distance = (TOps::Abs(newP - tx) + TOps::Abs(newQ - ty)) * kUp;
        const auto trapped = trapHolds & (((distance + newF) * kUp) <= tr);
        const auto done = stops | trapped;
        p = newP;
        q = newQ;
        e = newE;
        f = newF;
        n = n + 1;
        if (!TOps::Any(done))
            continue;
        // Settle every finished lane (the step just taken is void for those that stopped).
        for (int i = 0; i < L; ++i) {
            if (!done[i] || lanePixel[i] < 0)
                continue;
            const int32_t k = lanePixel[i];
            if (atLimit[i])
                counts[k] = maxIt;
            else if (escapes[i])
                counts[k] = static_cast<int32_t>(n[i]) - 1;
            else if (!stays[i])
                fallback[fallbacks++] = k;
            else
                counts[k] = maxIt; // trapped
            --live;
            load(i);
        }
    }
    return fallbacks;
}

} // namespace simd

} // namespace
