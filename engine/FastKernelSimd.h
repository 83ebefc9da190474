#pragma once

// The certified double-precision path, written once over a vector type and included by one
// source file per instruction set (FastKernelAvx2.cpp, FastKernelAvx512.cpp). Everything here has
// internal linkage, so code built for one instruction set never stands in for another's.
// FastKernel.md derives every constant and every bound below.

#include "FastKernel.h"
#include "FastKernelRow.h"
#include "LaneFill.h"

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
// Covers the rounding of the bound arithmetic itself (FastKernel.md, "Rounding of the bound").
constexpr double kUp = 1 + 0x1p-40;
// An escape norm from the double path is kept when its bound is at most this share of it, else
// the norm lanes or the extended loop give it (the proven count stands). The continuous count
// n + 1 - log2(ln |z|) then moves by at most 2^-7 / (ln 2)^2 < 0.017. The viewer keeps norms for
// every picture, and a tighter share leaves many more norms to the extended loop near the
// boundary: when those pixels were redone from scratch, keeping norms made the 80-bit seahorse
// view 12% slower at 2^-6, 28% at 2^-10, four times as slow at 2^-24.
constexpr double kNormSlack = 0x1p-6;
// Each constant of the bound, rounded to double, lies on the safe side of what the analysis
// needs: the collected step coefficient 3.01 + 3.01 / 2^11 + 2.01 (1 + 1 / 2^11) < 5.0225, and
// the scale at least (1 + kStep) kUp. Long double compares these with room to spare.
static_assert(static_cast<long double>(kStep) >= 5.0225L * 0x1p-53L);
static_assert(static_cast<long double>(kScale) >=
              (1.0L + static_cast<long double>(kStep)) * (1.0L + 0x1p-40L));
static_assert(static_cast<long double>(kUp) == 1.0L + 0x1p-40L);
// Traps: the first one at this iterate, then at twice the index; radius at least kTrapFloor
// and at least kTrapGrowth times the distance bound at the time.
constexpr double kFirstTrap = 64;
constexpr double kTrapFloor = 0x1p-10;
constexpr double kTrapGrowth = 2;

// One step of the double path: the iterate (p, q) with distance bound e, the constant (cx, cy)
// and per-step constant dc give the squared magnitude s of the iterate, the next iterate and
// bound, and the parts of the bound that a trap's bound reuses (m2 = 2m, eBase). The new bound is
// also the margin of the escape test of (p, q).
template <class V>
struct TStepOf {
    V s, m2, eBase, p, q, e;
};

template <class TOps>
__attribute__((always_inline)) inline TStepOf<typename TOps::V>
StepOf(typename TOps::V p, typename TOps::V q, typename TOps::V e, typename TOps::V cx,
       typename TOps::V cy, typename TOps::V dc) {
    using V = typename TOps::V;
    const V p2 = p * p;
    const V q2 = q * q;
    const V s = p2 + q2;
    const V m = TOps::RootUp(s); // >= |w|
    const V m2 = m + m;
    const V mm = m * m;
    const V eBase = mm * kStepScaled + dc;
    const V grow = (e * kScale) * (m2 + e);
    // The iteration, in double, in the order of the extended loop.
    const V t = p + p;
    const V newQ = t * q + cy;
    const V newP = (p2 - q2) + cx;
    return {s, m2, eBase, newP, newQ, grow + eBase};
}

// kGroups groups of lanes advance side by side: when lanes of one group finish, its refill waits
// for the long chain of the escape test, while the other group's steps keep the processor busy.
template <class TOps, int kGroups>
int32_t CountsOf(const TSimdRow& row, int32_t begin, int32_t end, int32_t maxIt, int32_t* counts,
                 int32_t* fallback) {
    using V = typename TOps::V;
    using M = typename TOps::M;
    constexpr int L = TOps::kLanes;
    const V zero = TOps::Broadcast(0);
    const V limit = TOps::Broadcast(static_cast<double>(maxIt));
    const V firstN = TOps::Broadcast(static_cast<double>(row.FirstN));
    // Trap points come at kFirstTrap times powers of two; lanes set a trap there when the row
    // has traps on, and from interior::kFirstProof (one of those points) on look for an interior
    // proof. Without traps the first point is the first proof.
    static_assert(interior::kFirstProof % static_cast<int32_t>(kFirstTrap) == 0 &&
                  __builtin_popcount(interior::kFirstProof / static_cast<int32_t>(kFirstTrap)) ==
                      1);
    const V firstTrap = TOps::Broadcast(row.Traps      ? kFirstTrap
                                        : row.Interior ? interior::kFirstProof
                                                       : __builtin_inf());
    const M trapsOn = row.Traps ? TOps::All() : TOps::None();
    const V firstProof = TOps::Broadcast(row.Interior ? interior::kFirstProof : __builtin_inf());
    const V undecided = TOps::Broadcast(-1);
    const V four = TOps::Broadcast(4);
    const V infinity = TOps::Broadcast(__builtin_inf());
    const V minusInfinity = -infinity;
    const M noLanes = TOps::None();
    const M allLanes = TOps::All();
    const V firstStop = TOps::Min(firstTrap, limit);

    // Lane state: the pixel's list position, iterate w = (p, q), distance bound e to the extended
    // orbit, iteration n, the pixel's c in double and its per-step constant dc (dcT kScale), the
    // escape radius rounded down and up, the trap (centre, radius tr, bound f that holds for
    // every start in the trap disk, whether every escape test since the trap was passed by the
    // whole disk) and the index of the next trap. A parked lane (no pixel left; z = 0, c = 0)
    // never stops: its n is -inf and its next trap +inf.
    struct TGroup {
        V position, p, q, e, n, cx, cy, dc, rLo, rHi, tx, ty, tr, f, nextTrap;
        V nextStop; // min(nextTrap, limit)
        M trapHolds;
    };
    TGroup groups[static_cast<size_t>(kGroups)];
    for (TGroup& g : groups) {
        g = TGroup{zero, zero, zero, zero, zero, zero, zero, zero,   zero,
                   zero, zero, zero, zero, zero, zero, zero, noLanes};
        if (row.SameC) {
            g.cx = TOps::Broadcast(row.CRe[0]);
            g.cy = TOps::Broadcast(row.CIm[0]);
            g.dc = TOps::Broadcast(row.Dc[0]);
            g.rLo = TOps::Broadcast(row.RLo[0]);
            g.rHi = TOps::Broadcast(row.RHi[0]);
        }
    }
    int32_t next = begin;
    int32_t live = 0;
    int32_t fallbacks = 0;

    // Gives the lanes of `fill` the next pixels, in lane order; parks those left over at the end.
    // (Whole-vector operations only: a lane accessed on its own would keep the state vectors in
    // memory.)
    const auto refill = [&](TGroup & g, M fill) __attribute__((always_inline)) {
        const TLaneSplit<TOps> split = SplitFill<TOps>(fill, end - next);
        fill = split.Fill;
        const M park = split.Park;
        const int32_t wanted = split.Taken;
        g.position = TOps::Expand(g.position, fill, row.Position + next);
        g.p = TOps::Expand(g.p, fill, row.Z0Re + next);
        g.q = TOps::Expand(g.q, fill, row.Z0Im + next);
        g.e = TOps::Expand(g.e, fill, row.E0 + next);
        if (!row.SameC) {
            g.cx = TOps::Expand(g.cx, fill, row.CRe + next);
            g.cy = TOps::Expand(g.cy, fill, row.CIm + next);
            g.dc = TOps::Expand(g.dc, fill, row.Dc + next);
            g.rLo = TOps::Expand(g.rLo, fill, row.RLo + next);
            g.rHi = TOps::Expand(g.rHi, fill, row.RHi + next);
        }
        g.n = TOps::Select(fill, firstN, g.n);
        g.nextTrap = TOps::Select(fill, firstTrap, g.nextTrap);
        g.nextStop = TOps::Select(fill, firstStop, g.nextStop);
        g.trapHolds = g.trapHolds & ~(fill | park);
        next += wanted;
        live += wanted;
        if (TOps::Any(park)) {
            g.position = TOps::Select(park, undecided, g.position);
            g.p = TOps::Select(park, zero, g.p);
            g.q = TOps::Select(park, zero, g.q);
            g.e = TOps::Select(park, zero, g.e);
            g.cx = TOps::Select(park, zero, g.cx);
            g.cy = TOps::Select(park, zero, g.cy);
            g.rLo = TOps::Select(park, four, g.rLo);
            g.rHi = TOps::Select(park, four, g.rHi);
            g.n = TOps::Select(park, minusInfinity, g.n);
            g.nextTrap = TOps::Select(park, infinity, g.nextTrap);
            g.nextStop = TOps::Select(park, infinity, g.nextStop);
        }
    };

    // The outcome of one step of a group: the lanes that stop, and what settles their counts.
    struct TStep {
        M done, atLimit, stays;
        V s, d;
    };
    // The lanes of `at` (at a trap point) whose iterate and bound an interior proof covers.
    // Out of line, and given the lanes' values rather than their group, whose address would
    // otherwise escape and keep the state of every group in memory throughout the loop.
    const auto proveLanes = [&row](V pv, V qv, V ev, V nv, V positionv, M at)
        __attribute__((noinline)) {
        double p[static_cast<size_t>(L)], q[static_cast<size_t>(L)], e[static_cast<size_t>(L)],
            n[static_cast<size_t>(L)], positions[static_cast<size_t>(L)];
        std::memcpy(p, &pv, sizeof p);
        std::memcpy(q, &qv, sizeof q);
        std::memcpy(e, &ev, sizeof e);
        std::memcpy(n, &nv, sizeof n);
        std::memcpy(positions, &positionv, sizeof positions);
        unsigned proven = 0;
        for (unsigned bits = TOps::Bits(at); bits != 0; bits &= bits - 1) {
            const int i = __builtin_ctz(bits);
            const int32_t column = row.Column[static_cast<int32_t>(positions[i])];
            if (interior::ColumnNeverEscapes(*row.Interior, column, p[i], q[i], e[i],
                                             static_cast<int64_t>(n[i])))
                proven |= 1u << i;
        }
        ThreadFastKernelStats().Proven += __builtin_popcount(proven);
        return TOps::FromBits(proven);
    };
    // Where escape norms are wanted, an escape's |w|^2 is kept only when it is within kNormSlack
    // of the extended one; the norm lanes or the extended loop give the others.
    const V normSlack = TOps::Broadcast(row.EscapeNorms != nullptr ? kNormSlack : __builtin_inf());
    const auto normTight = [&normSlack](V s, V d) __attribute__((always_inline)) {
        return TOps::Le(d, s * normSlack);
    };
    // One step of every lane of a group.
    const auto advance = [&](TGroup & g) __attribute__((always_inline)) {
        // n reaches the next trap index or the limit.
        const M special = TOps::Ge(g.n, g.nextStop);
        M atLimit = noLanes;
        if (TOps::Any(special)) {
            const M trapPoint = TOps::Eq(g.n, g.nextTrap);
            const M trapNow = trapPoint & trapsOn;
            // (max gives its second operand when one is NaN: a NaN bound stays NaN.)
            const V radius = TOps::Max(TOps::Broadcast(kTrapFloor), g.e * kTrapGrowth);
            g.tx = TOps::Select(trapNow, g.p, g.tx);
            g.ty = TOps::Select(trapNow, g.q, g.ty);
            g.tr = TOps::Select(trapNow, radius, g.tr);
            g.f = TOps::Select(trapNow, radius, g.f);
            g.trapHolds = g.trapHolds | trapNow;
            g.nextTrap = TOps::Select(trapPoint, g.nextTrap + g.nextTrap, g.nextTrap);
            g.nextStop = TOps::Min(g.nextTrap, limit);
            atLimit = TOps::Ge(g.n, limit);
            // (The iterate w_n, not yet tested, lies within e of the extended one, and every
            // earlier test was decided "stays".) A proven lane counts MaxIt, as at the limit.
            const M prove = trapPoint & TOps::Ge(g.n, firstProof) & ~atLimit;
            if (TOps::Any(prove))
                atLimit = atLimit | proveLanes(g.p, g.q, g.e, g.n, g.position, prove);
        }
        const TStepOf<V> step = StepOf<TOps>(g.p, g.q, g.e, g.cx, g.cy, g.dc);
        const V s = step.s, m2 = step.m2, eBase = step.eBase, newP = step.p, newQ = step.q;
        const V newE = step.e;
        const V d = newE;
        const M stays = TOps::Lt(s + d, g.rLo);
        M trapped = noLanes;
        if (TOps::Any(g.trapHolds)) {
            // The same for the trap disk; trapped: the new iterate's disk for the whole trap
            // disk lies inside the trap disk. (f means nothing in lanes without a trap.)
            const V growF = (g.f * kScale) * (m2 + g.f);
            g.f = growF + eBase;
            g.trapHolds = g.trapHolds & TOps::Lt(s + g.f, g.rLo);
            const V distance = (TOps::Abs(newP - g.tx) + TOps::Abs(newQ - g.ty)) * kUp;
            trapped = g.trapHolds & TOps::Le((distance + g.f) * kUp, g.tr);
        }
        g.p = newP;
        g.q = newQ;
        g.e = newE;
        g.n = g.n + 1;
        const M done = atLimit | ~stays | trapped;
        return TStep{done, atLimit, stays, s, d};
    };

    // Settles the finished lanes of a group (the step just taken is void for them): the count,
    // or -1 for a pixel the extended loop must redo. Trapped and proven lanes count MaxIt.
    const auto settle = [&](TGroup & g, const TStep& step) __attribute__((always_inline)) {
        const M escapes = TOps::Gt(step.s - step.d, g.rHi);
        const V result = TOps::Select(
            step.atLimit, limit,
            TOps::Select(escapes, g.n - 1, TOps::Select(step.stays, limit, undecided)));
        double results[static_cast<size_t>(L)], positions[static_cast<size_t>(L)],
            norms[static_cast<size_t>(L)];
        std::memcpy(results, &result, sizeof results);
        std::memcpy(positions, &g.position, sizeof positions);
        // Where norms are wanted, the escaping lanes' |w|^2 go with their counts, or the lane's
        // column goes to the list of norms to redo.
        unsigned escaped = 0, redo = 0;
        if (row.EscapeNorms != nullptr) {
            const M escapedHere = step.done & escapes & ~step.atLimit;
            escaped = TOps::Bits(escapedHere & normTight(step.s, step.d));
            redo = TOps::Bits(escapedHere) & ~escaped;
        }
        if (escaped != 0)
            std::memcpy(norms, &step.s, sizeof norms);
        for (unsigned bits = TOps::Bits(step.done); bits != 0; bits &= bits - 1) {
            const int i = __builtin_ctz(bits);
            const int32_t k = static_cast<int32_t>(positions[i]);
            if (results[i] < 0) {
                fallback[fallbacks++] = k;
                continue;
            }
            const int32_t column = row.Column[k];
            counts[column] = static_cast<int32_t>(results[i]);
            if ((escaped >> i) & 1u)
                row.EscapeNorms[column] = static_cast<float>(norms[i]);
            else if ((redo >> i) & 1u)
                row.NormsToRedo[(*row.NormsToRedoCount)++] = column;
        }
        if (row.Tally != nullptr) {
            row.Tally->Trapped += TOps::Count(step.done & step.stays & ~step.atLimit);
            row.Tally->AtLimit += TOps::Count(step.atLimit);
        }
        live -= TOps::Count(step.done);
        refill(g, step.done);
    };

    for (TGroup& g : groups)
        refill(g, allLanes);

    uint32_t steps = 0;
    while (live > 0) {
        // A stop request is looked at every 2^20 steps; the row is then abandoned.
        if ((++steps & ((1u << 20) - 1)) == 0 && fastkernel::StopRequested(row.Stop))
            return fallbacks;
        const TStep a = advance(groups[0]);
        if constexpr (kGroups == 1) {
            if (TOps::Any(a.done))
                settle(groups[0], a);
        } else {
            static_assert(kGroups == 2);
            const TStep b = advance(groups[1]);
            if (!TOps::Any(a.done | b.done))
                continue;
            if (TOps::Any(a.done))
                settle(groups[0], a);
            if (TOps::Any(b.done))
                settle(groups[1], b);
        }
    }
    return fallbacks;
}

// The first `steps` steps of a Julia row, straight from its columns in fixed groups of lanes,
// without refills: most pixels of a light view escape within them, and there the lane loop
// would spend more on refilling lanes than on the steps. The start iterate of a column is its
// point (x rounded to double, the row's y), its bound the two rounding errors (FastKernel.md).
// A pixel decided by an escape gets its count; an undecided one, or one whose x is 2^20 or more
// in magnitude (or not a number), goes to `fallbackColumns`; the others are listed, in column
// order, with their iterate and bound `steps` iterates on. Requires steps < maxIt, so no limit
// falls inside. Returns the length of the list.
template <class TOps>
int32_t JuliaStart(const TSimdRow& row, const TJuliaColumns& columns, int32_t steps,
                   int32_t* counts, const TSimdList& list, int32_t* fallbackColumns,
                   int32_t& fallbacks) {
    using V = typename TOps::V;
    using M = typename TOps::M;
    constexpr int L = TOps::kLanes;
    const V zero = TOps::Broadcast(0);
    const V cx = TOps::Broadcast(row.CRe[0]);
    const V cy = TOps::Broadcast(row.CIm[0]);
    const V dc = TOps::Broadcast(row.Dc[0]);
    const V rLo = TOps::Broadcast(row.RLo[0]);
    const V rHi = TOps::Broadcast(row.RHi[0]);
    const V y = TOps::Broadcast(columns.Y);
    const V yError = TOps::Broadcast(columns.YError);
    const V moderate = TOps::Broadcast(0x1p20);
    const V normSlack = TOps::Broadcast(row.EscapeNorms != nullptr ? kNormSlack : __builtin_inf());
    int32_t listed = 0;
    for (int32_t at = 0; at < columns.Width; at += L) {
        const int32_t lanes = columns.Width - at < L ? columns.Width - at : L;
        const M valid = lanes == L ? TOps::All() : TOps::FromBits((1u << lanes) - 1);
        V p = TOps::Expand(zero, valid, columns.X + at);
        V q = y;
        V e = (TOps::Expand(zero, valid, columns.XError + at) + yError) * kSumUp;
        // |x rounded| < 2^20 implies |x| <= 2^20.
        const M taken = valid & TOps::Lt(TOps::Abs(p), moderate);
        V result = TOps::Broadcast(-1);
        V norm = zero;
        M live = taken;
        M undecided = valid & ~taken;
        for (int32_t j = 0; j < steps; ++j) {
            const TStepOf<V> step = StepOf<TOps>(p, q, e, cx, cy, dc);
            const M stays = TOps::Lt(step.s + step.e, rLo);
            const M escapes = TOps::Gt(step.s - step.e, rHi) & TOps::Le(step.e, step.s * normSlack);
            result = TOps::Select(live & escapes, TOps::Broadcast(j), result);
            norm = TOps::Select(live & escapes, step.s, norm);
            undecided = undecided | (live & ~(stays | escapes));
            live = live & stays;
            p = step.p;
            q = step.q;
            e = step.e;
        }
        // Every lane's result is written; those of the listed and undecided pixels are written
        // again when they are decided.
        TOps::StoreCounts(counts + at, result, lanes);
        if (row.EscapeNorms != nullptr) {
            double norms[static_cast<size_t>(L)];
            std::memcpy(norms, &norm, sizeof norms);
            for (int32_t i = 0; i < lanes; ++i)
                row.EscapeNorms[at + i] = static_cast<float>(norms[i]);
        }
        for (unsigned bits = TOps::Bits(undecided); bits != 0; bits &= bits - 1)
            fallbackColumns[fallbacks++] = at + __builtin_ctz(bits);
        TOps::CompressColumns(list.Column + listed, live, at);
        TOps::CompressStore(list.Z0Re + listed, live, p);
        TOps::CompressStore(list.Z0Im + listed, live, q);
        TOps::CompressStore(list.E0 + listed, live, e);
        listed += TOps::Count(live);
    }
    return listed;
}

// With one constant for the row (Julia rows) two groups; otherwise their lane state, which holds
// each lane's constant and radius too, would not fit in the vector registers, and one group.
template <class TOps>
int32_t Counts(const TSimdRow& row, int32_t begin, int32_t end, int32_t maxIt, int32_t* counts,
               int32_t* fallback) {
    return row.SameC ? CountsOf<TOps, 2>(row, begin, end, maxIt, counts, fallback)
                     : CountsOf<TOps, 1>(row, begin, end, maxIt, counts, fallback);
}

} // namespace simd

} // namespace
