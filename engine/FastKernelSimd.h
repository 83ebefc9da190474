#pragma once

// The certified double-precision path, written once over a vector type and included by one
// source file per instruction set (FastKernelAvx2.cpp, FastKernelAvx512.cpp). Everything here has
// internal linkage, so code built for one instruction set never stands in for another's.
// FastKernel.md derives every constant and every bound below.

#include "FastKernelRow.h"
#include "Kernels.h"

#include <cstdint>
#include <cstring>

namespace { // internal linkage on purpose, see above

namespace simd {

// u = 2^-53, the unit roundoff of double. With m >= |w| and g = m + E >= |z|, the next distance
// bound is E' = (E (m + g) + dcT + kStep g^2) kUp, where the per-pixel constant
// dcT = (dc + 1.02 u (|c_re| + |c_im|) + 2 kTiny) kUp comes from the row set-up; E' also bounds
// |computed |w|^2 - |z|^2|, so it serves as the escape test's margin. As g = m + E, this is
// (1 + kStep) E (2m + E) + kStep m^2 + dcT, evaluated as (E kScale)(2m + E) + (...), which keeps
// the chain from E to E' three operations long.
constexpr double kU = 0x1p-53;
constexpr double kStep = 5.04 * kU;
// kScale >= (1 + kStep) kUp.
constexpr double kScale = (1 + kStep) * (1 + 0x1p-40);
constexpr double kStepScaled = kStep * kScale;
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
constexpr double kTrapFloor = 0x1p-10;
constexpr double kTrapGrowth = 2;

template <class TOps>
int32_t Counts(const TSimdRow& row, int32_t begin, int32_t end, int32_t maxIt, int32_t* counts,
               int32_t* fallback) {
    using V = typename TOps::V;
    using M = typename TOps::M;
    constexpr int L = TOps::kLanes;
    const V zero = TOps::Broadcast(0);
    const V limit = TOps::Broadcast(static_cast<double>(maxIt));
    const V firstN = TOps::Broadcast(static_cast<double>(row.FirstN));
    const V firstTrap = TOps::Broadcast(kFirstTrap);
    const V undecided = TOps::Broadcast(-1);
    const V four = TOps::Broadcast(4);
    const V infinity = TOps::Broadcast(__builtin_inf());
    const V minusInfinity = -infinity;
    const M noLanes = TOps::None();
    const M allLanes = TOps::All();

    // Lane state: the pixel's list position, iterate w = (p, q), distance bound e to the extended
    // orbit, iteration n, the pixel's c in double and its per-step constant dc (dcT kScale), the
    // escape radius rounded down and up, the trap (centre, radius tr, bound f that holds for
    // every start in the trap disk, whether every escape test since the trap was passed by the
    // whole disk) and the index of the next trap. A parked lane (no pixel left; z = 0, c = 0)
    // never stops: its n is -inf and its next trap +inf.
    V position = zero, p = zero, q = zero, e = zero, n = zero, cx = zero, cy = zero, dc = zero;
    V rLo = zero, rHi = zero, tx = zero, ty = zero, tr = zero, f = zero, nextTrap = zero;
    V nextStop = zero; // min(nextTrap, limit)
    const V firstStop = TOps::Min(firstTrap, limit);
    M trapHolds = noLanes;
    if (row.SameC) {
        cx = TOps::Broadcast(row.CRe[0]);
        cy = TOps::Broadcast(row.CIm[0]);
        dc = TOps::Broadcast(row.Dc[0]);
        rLo = TOps::Broadcast(row.RLo[0]);
        rHi = TOps::Broadcast(row.RHi[0]);
    }
    int32_t next = begin;
    int32_t live = 0;
    int32_t fallbacks = 0;

    // Gives the lanes of `fill` the next pixels, in lane order; parks those left over at the end.
    // (Whole-vector operations only: a lane accessed on its own would keep the state vectors in
    // memory.)
    const auto refill = [&](M fill) __attribute__((always_inline)) {
        unsigned bits = TOps::Bits(fill);
        M park = noLanes;
        if (TOps::Count(fill) > end - next) {
            unsigned kept = 0;
            for (int32_t left = end - next; left > 0; --left) {
                kept |= bits & (0u - bits);
                bits &= bits - 1;
            }
            park = TOps::FromBits(bits);
            bits = kept;
            fill = TOps::FromBits(kept);
        }
        const int32_t wanted = __builtin_popcount(bits);
        position = TOps::Expand(position, fill, row.Position + next);
        p = TOps::Expand(p, fill, row.Z0Re + next);
        q = TOps::Expand(q, fill, row.Z0Im + next);
        e = TOps::Expand(e, fill, row.E0 + next);
        if (!row.SameC) {
            cx = TOps::Expand(cx, fill, row.CRe + next);
            cy = TOps::Expand(cy, fill, row.CIm + next);
            dc = TOps::Expand(dc, fill, row.Dc + next);
            rLo = TOps::Expand(rLo, fill, row.RLo + next);
            rHi = TOps::Expand(rHi, fill, row.RHi + next);
        }
        n = TOps::Select(fill, firstN, n);
        nextTrap = TOps::Select(fill, firstTrap, nextTrap);
        nextStop = TOps::Select(fill, firstStop, nextStop);
        trapHolds = trapHolds & ~(fill | park);
        next += wanted;
        live += wanted;
        if (TOps::Any(park)) {
            position = TOps::Select(park, undecided, position);
            p = TOps::Select(park, zero, p);
            q = TOps::Select(park, zero, q);
            e = TOps::Select(park, zero, e);
            cx = TOps::Select(park, zero, cx);
            cy = TOps::Select(park, zero, cy);
            rLo = TOps::Select(park, four, rLo);
            rHi = TOps::Select(park, four, rHi);
            n = TOps::Select(park, minusInfinity, n);
            nextTrap = TOps::Select(park, infinity, nextTrap);
            nextStop = TOps::Select(park, infinity, nextStop);
        }
    };
    refill(allLanes);

    uint32_t steps = 0;
    while (live > 0) {
        // n reaches the next trap index or the limit.
        const M special = TOps::Ge(n, nextStop);
        M atLimit = noLanes;
        if (TOps::Any(special)) {
            const M trapNow = TOps::Eq(n, nextTrap);
            // (max gives its second operand when one is NaN: a NaN bound stays NaN.)
            const V radius = TOps::Max(TOps::Broadcast(kTrapFloor), e * kTrapGrowth);
            tx = TOps::Select(trapNow, p, tx);
            ty = TOps::Select(trapNow, q, ty);
            tr = TOps::Select(trapNow, radius, tr);
            f = TOps::Select(trapNow, radius, f);
            trapHolds = trapHolds | trapNow;
            nextTrap = TOps::Select(trapNow, nextTrap + nextTrap, nextTrap);
            nextStop = TOps::Min(nextTrap, limit);
            atLimit = TOps::Ge(n, limit);
        }
        const V p2 = p * p;
        const V q2 = q * q;
        const V s = p2 + q2;
        const V m = TOps::Root(s) * kRootUp + kRootTiny; // >= |w|
        const V m2 = m + m;
        const V mm = m * m;
        const V eBase = mm * kStepScaled + dc;
        const V grow = (e * kScale) * (m2 + e);
        // The iteration, in double, in the order of the extended loop, and the new bound, which
        // is also the margin d of this iterate's escape test.
        const V t = p + p;
        const V newQ = t * q + cy;
        const V newP = (p2 - q2) + cx;
        const V newE = grow + eBase;
        const V d = newE;
        const M stays = TOps::Lt(s + d, rLo);
        M trapped = noLanes;
        if (TOps::Any(trapHolds)) {
            // The same for the trap disk; trapped: the new iterate's disk for the whole trap
            // disk lies inside the trap disk. (f means nothing in lanes without a trap.)
            const V growF = (f * kScale) * (m2 + f);
            f = growF + eBase;
            trapHolds = trapHolds & TOps::Lt(s + f, rLo);
            const V distance = (TOps::Abs(newP - tx) + TOps::Abs(newQ - ty)) * kUp;
            trapped = trapHolds & TOps::Le((distance + f) * kUp, tr);
        }
        const M done = atLimit | ~stays | trapped;
        p = newP;
        q = newQ;
        e = newE;
        n = n + 1;
        if (!TOps::Any(done)) {
            // A stop request is looked at every 2^20 steps; the row is then abandoned.
            if ((++steps & ((1u << 20) - 1)) == 0 && RowCancelled())
                return fallbacks;
            continue;
        }
        // Settle the finished lanes (the step just taken is void for them): the count, or -1
        // for a pixel the extended loop must redo. Trapped lanes count MaxIt.
        const M escapes = TOps::Gt(s - d, rHi);
        const V result = TOps::Select(
            atLimit, limit, TOps::Select(escapes, n - 1, TOps::Select(stays, limit, undecided)));
        double results[L], positions[L];
        std::memcpy(results, &result, sizeof results);
        std::memcpy(positions, &position, sizeof positions);
        for (unsigned bits = TOps::Bits(done); bits != 0; bits &= bits - 1) {
            const int i = __builtin_ctz(bits);
            const int32_t k = static_cast<int32_t>(positions[i]);
            if (results[i] < 0)
                fallback[fallbacks++] = k;
            else
                counts[row.Column[k]] = static_cast<int32_t>(results[i]);
        }
        live -= TOps::Count(done);
        refill(done);
    }
    return fallbacks;
}

} // namespace simd

} // namespace
