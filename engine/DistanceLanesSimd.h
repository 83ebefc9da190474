#pragma once

// The lanes of DistanceLanes.h, written once over the lane operations of an instruction set
// (SimdOpsAvx2.h, SimdOpsAvx512.h) and included by one source file per instruction set. Internal
// linkage, as those operations have.

#include "DistanceLanes.h"
#include "LaneFill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace { // internal linkage on purpose, see above

namespace distancelanes {

// kGroups groups of lanes advance side by side, so that one step's chain of arithmetic (the
// iterate's) waits less. A lane steps until its count is used up, then keeps its orbit (or names
// its job a stray) and takes the next job; the lanes left without one are parked, with a count
// that never runs out and an orbit that stays at 0.
template <class TOps, int kGroups>
void Run(const TDerivativeJobs& jobs, double seed, double addDc, TLaneOutcome& outcome) {
    using V = typename TOps::V;
    using M = typename TOps::M;
    const V zero = TOps::Broadcast(0), one = TOps::Broadcast(1), four = TOps::Broadcast(4);
    const V add = TOps::Broadcast(addDc), start = TOps::Broadcast(seed);
    const V never = TOps::Broadcast(__builtin_inf()), nowhere = TOps::Broadcast(-1);
    const M allLanes = TOps::All();

    // Iterate (a, b), derivative (p, q), c = (re, im), steps left, the job's position, and |z|^2
    // of the iterate the last step started from (0 before the first step).
    struct TGroup {
        V a, b, p, q, re, im, left, position, before;
    };
    TGroup groups[static_cast<size_t>(kGroups)];
    const int64_t end = static_cast<int64_t>(jobs.Size);
    int64_t next = 0;
    int64_t live = 0;

    // Gives the lanes of `fill` the next jobs, in lane order; parks those left over at the end.
    const auto refill = [&](TGroup & g, M fill) __attribute__((always_inline)) {
        const TLaneSplit<TOps> split = SplitFill<TOps>(fill, end - next);
        fill = split.Fill;
        const M park = split.Park;
        const size_t at = static_cast<size_t>(next);
        g.a = TOps::Expand(g.a, fill, jobs.Z0Re.data() + at);
        g.b = TOps::Expand(g.b, fill, jobs.Z0Im.data() + at);
        g.re = TOps::Expand(g.re, fill, jobs.CRe.data() + at);
        g.im = TOps::Expand(g.im, fill, jobs.CIm.data() + at);
        g.left = TOps::Expand(g.left, fill, jobs.Count.data() + at);
        g.position = TOps::Expand(g.position, fill, jobs.Position.data() + at);
        g.p = TOps::Select(fill, start, g.p);
        g.q = TOps::Select(fill, zero, g.q);
        g.before = TOps::Select(fill, zero, g.before);
        const int32_t taken = split.Taken;
        next += taken;
        live += taken;
        if (TOps::Any(park)) {
            g.a = TOps::Select(park, zero, g.a);
            g.b = TOps::Select(park, zero, g.b);
            g.p = TOps::Select(park, zero, g.p);
            g.q = TOps::Select(park, zero, g.q);
            g.re = TOps::Select(park, zero, g.re);
            g.im = TOps::Select(park, zero, g.im);
            g.left = TOps::Select(park, never, g.left);
            g.position = TOps::Select(park, nowhere, g.position);
        }
    };

    // The lanes of `done`: whether the orbit escapes at its count as the escape rule says in
    // double, past max(|c|^2, 4) at the count and not at the iterate before (a job of count 0
    // has no iterate before, and its `before` of 0 passes); the orbit kept, or the job a stray;
    // then the next jobs.
    const auto settle = [&](TGroup & g, M done) __attribute__((always_inline)) {
        const V norm = g.a * g.a + g.b * g.b;
        const V c2 = g.re * g.re + g.im * g.im;
        const V radius2 = TOps::Select(TOps::Lt(c2, four), four, c2); // std::max(c2, 4)
        const M escapes = TOps::Gt(norm, radius2) & TOps::Le(g.before, radius2);
        const M kept = done & escapes;
        const M strays = done & ~escapes;
        if (TOps::Any(kept)) {
            const size_t at = outcome.Escaped;
            TOps::CompressStore(outcome.Re.data() + at, kept, g.a);
            TOps::CompressStore(outcome.Im.data() + at, kept, g.b);
            TOps::CompressStore(outcome.DRe.data() + at, kept, g.p);
            TOps::CompressStore(outcome.DIm.data() + at, kept, g.q);
            TOps::CompressStore(outcome.CRe.data() + at, kept, g.re);
            TOps::CompressStore(outcome.CIm.data() + at, kept, g.im);
            TOps::CompressStore(outcome.Position.data() + at, kept, g.position);
            outcome.Escaped += static_cast<size_t>(TOps::Count(kept));
        }
        if (TOps::Any(strays)) {
            TOps::CompressStore(outcome.Strays.data() + outcome.StrayCount, strays, g.position);
            outcome.StrayCount += static_cast<size_t>(TOps::Count(strays));
        }
        live -= TOps::Count(done);
        refill(g, done);
    };
    // Settles lanes whose count is used up, again while refills bring jobs of count 0.
    const auto settleEnded = [&](TGroup & g) __attribute__((always_inline)) {
        for (M ended = TOps::Eq(g.left, zero); TOps::Any(ended); ended = TOps::Eq(g.left, zero))
            settle(g, ended);
    };

    for (TGroup& g : groups) {
        g = TGroup{zero, zero, zero, zero, zero, zero, never, nowhere, zero};
        refill(g, allLanes);
    }
    for (TGroup& g : groups)
        settleEnded(g);
    // One step of every lane of a group; the lanes whose count it uses up.
    const auto advance = [&](TGroup & g) __attribute__((always_inline)) {
        // 2 (a p - b q) + add and 2 (a q + b p) with the doubling taken first: doubling is exact
        // (short of overflow and underflow), so the values are the same.
        const V a2 = g.a + g.a, b2 = g.b + g.b;
        const V np = (a2 * g.p - b2 * g.q) + add;
        g.q = a2 * g.q + b2 * g.p;
        g.p = np;
        const V nb = a2 * g.b + g.im;
        const V aa = g.a * g.a, bb = g.b * g.b;
        g.before = aa + bb;
        g.a = (aa - bb) + g.re;
        g.b = nb;
        g.left = g.left - one;
        return TOps::Eq(g.left, zero);
    };
    const auto settleGroup = [&](TGroup & g, M ended) __attribute__((always_inline)) {
        settle(g, ended);
        settleEnded(g);
    };
    // (The groups named one by one, not in a loop, so that their state stays in registers.)
    while (live > 0) {
        const M endedA = advance(groups[0]);
        if constexpr (kGroups == 1) {
            if (TOps::Any(endedA))
                settleGroup(groups[0], endedA);
        } else {
            static_assert(kGroups == 2);
            const M endedB = advance(groups[1]);
            if (!TOps::Any(endedA | endedB))
                continue;
            if (TOps::Any(endedA))
                settleGroup(groups[0], endedA);
            if (TOps::Any(endedB))
                settleGroup(groups[1], endedB);
        }
    }
}

// The orbits the lanes kept, continued to the estimate's radius R, and their vectors' parts: the
// steps and the vector of TOrbitWithDerivative::ContinuedVector in the same operations, each lane
// stepping while its norm is below R (at most 64 steps); X and Y get the vector's parts in
// double (0 where |z'|^2 is not positive). The logarithm of the float norm is the library's,
// lane by lane.
template <class TOps>
void Continue(TLaneOutcome& outcome, double addDc, double radius2) {
    using V = typename TOps::V;
    using M = typename TOps::M;
    constexpr int L = TOps::kLanes;
    const V zero = TOps::Broadcast(0), two = TOps::Broadcast(2), add = TOps::Broadcast(addDc);
    const V r2 = TOps::Broadcast(radius2), beyond = TOps::Broadcast(0x1p20);
    const V unit = TOps::Broadcast(1);
    for (size_t first = 0; first < outcome.Escaped; first += L) {
        const size_t count = std::min(static_cast<size_t>(L), outcome.Escaped - first);
        const M lanes = TOps::FromBits((1u << count) - 1);
        // Lanes past the end start beyond the radius.
        V re = TOps::Expand(beyond, lanes, outcome.Re.data() + first);
        V im = TOps::Expand(zero, lanes, outcome.Im.data() + first);
        V dRe = TOps::Expand(unit, lanes, outcome.DRe.data() + first);
        V dIm = TOps::Expand(zero, lanes, outcome.DIm.data() + first);
        const V cRe = TOps::Expand(zero, lanes, outcome.CRe.data() + first);
        const V cIm = TOps::Expand(zero, lanes, outcome.CIm.data() + first);
        V norm = re * re + im * im;
        for (int k = 0; k < 64; ++k) {
            const M going = TOps::Lt(norm, r2);
            if (!TOps::Any(going))
                break;
            const V nextDRe = two * (re * dRe - im * dIm) + add;
            const V nextDIm = two * (re * dIm + im * dRe);
            const V re2 = re * re, im2 = im * im;
            const V nextIm = (re * two) * im + cIm;
            const V nextRe = (re2 - im2) + cRe;
            dRe = TOps::Select(going, nextDRe, dRe);
            dIm = TOps::Select(going, nextDIm, dIm);
            re = TOps::Select(going, nextRe, re);
            im = TOps::Select(going, nextIm, im);
            norm = re * re + im * im;
        }
        // DistanceVectorOf: (z conj(z')) ln|z|^2 / |z'|^2.
        const V d2 = dRe * dRe + dIm * dIm;
        double norms[static_cast<size_t>(L)], logs[static_cast<size_t>(L)] = {};
        std::memcpy(norms, &norm, sizeof norms);
        for (size_t lane = 0; lane < count; ++lane)
            logs[lane] = static_cast<double>(std::log(static_cast<float>(norms[lane])));
        V scale;
        std::memcpy(&scale, logs, sizeof logs);
        scale = scale / d2;
        const M positive = TOps::Gt(d2, zero);
        const V x = TOps::Select(positive, (re * dRe + im * dIm) * scale, zero);
        const V y = TOps::Select(positive, (im * dRe - re * dIm) * scale, zero);
        TOps::CompressStore(outcome.X.data() + first, lanes, x);
        TOps::CompressStore(outcome.Y.data() + first, lanes, y);
    }
}

} // namespace distancelanes

} // namespace
