// The extended loop of the fast kernel: the plain loop's operations on two pixels at once, with
// exact cycle detection. FastKernel.md explains why its counts are the plain ones.
#include "FastKernel.h"

#include "InteriorProof.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace fastkernel {

namespace {

// Cycle detection starts at this iterate; most escaping pixels are gone by then.
constexpr int64_t kFirstSave = 32;
constexpr int32_t kCheckEvery = 8;
// Long orbits look for a stop request every 2^20 iterations.
constexpr int32_t kCancelCheckMask = (1 << 20) - 1;

// The per-pixel constants and bookkeeping of one orbit of the extended loop; the iterate itself
// lives in locals of the loop. Iterates are saved for cycle detection at kFirstSave times powers
// of two (Brent).
struct TX87Lane {
    long double CRe, CIm, Bailout, SavedRe, SavedIm;
    double BailoutD; // Bailout, when a double holds it exactly
    int32_t N;
    int32_t Index;
    int64_t NextSave;
};

inline void Start(TX87Lane& lane, long double& re, long double& im, const TFastPixel& pixel,
                  int32_t index) {
    re = pixel.Z0Re;
    im = pixel.Z0Im;
    lane.CRe = pixel.CRe;
    lane.CIm = pixel.CIm;
    lane.Bailout = pixel.Bailout;
    lane.BailoutD = static_cast<double>(pixel.Bailout);
    lane.SavedRe = std::numeric_limits<long double>::quiet_NaN();
    lane.SavedIm = lane.SavedRe;
    lane.N = 0;
    lane.Index = index;
    lane.NextSave = kFirstSave;
}

// Equal (as values) to the saved iterate: the orbit is periodic from the save point on, and every
// iterate of the period has passed the escape test. Otherwise saves the iterate at a save point.
inline bool Repeats(TX87Lane& lane, long double re, long double im) {
    if (im == lane.SavedIm && re == lane.SavedRe)
        return true;
    if (lane.N == lane.NextSave) {
        lane.SavedRe = re;
        lane.SavedIm = im;
        lane.NextSave *= 2;
    }
    return false;
}

// After an iteration of the C++ loops below. Only every kCheckEvery-th iterate is compared (the
// comparison is costly on the x87 stack); the save points are multiples of it, so a cycle of
// period p is still found, kCheckEvery * p iterates after a save point at the latest.
inline bool RepeatsAtCheck(TX87Lane& lane, long double re, long double im) {
    if (lane.N < kFirstSave || (lane.N & (kCheckEvery - 1)) != 0)
        return false;
    return Repeats(lane, re, im);
}

// The 80 bits of a and b are the same.
inline bool SameBits(const long double& a, const long double& b) {
    uint64_t aLow, bLow;
    uint16_t aHigh, bHigh;
    std::memcpy(&aLow, &a, 8);
    std::memcpy(&bLow, &b, 8);
    std::memcpy(&aHigh, reinterpret_cast<const char*>(&a) + 8, 2);
    std::memcpy(&bHigh, reinterpret_cast<const char*>(&b) + 8, 2);
    return aLow == bLow && aHigh == bHigh;
}

// What one pass of the plain loop did to a lane.
enum class TLaneStep { Stepped, Escaped, Repeats, Cancelled };

// The plain loop's test and step of one orbit (iterate (re, im)), then the stop and cycle checks.
// Escaped: the count is lane.N; Repeats: the count is MaxIt.
__attribute__((always_inline)) inline TLaneStep StepLane(TX87Lane& lane, long double& re,
                                                         long double& im, long double cIm,
                                                         long double bailout, int32_t maxIt,
                                                         const std::atomic<bool>* stop) {
    const long double re2 = re * re;
    const long double im2 = im * im;
    if (lane.N >= maxIt || bailout < re2 + im2)
        return TLaneStep::Escaped;
    const long double newIm = (re * 2.0L) * im + cIm;
    re = (re2 - im2) + lane.CRe;
    im = newIm;
    ++lane.N;
    if ((lane.N & kCancelCheckMask) == 0 && StopRequested(stop))
        return TLaneStep::Cancelled;
    return RepeatsAtCheck(lane, re, im) ? TLaneStep::Repeats : TLaneStep::Stepped;
}

// An orbit handed from the C++ loop to the assembly loop: its iterate N (not yet tested) and an
// earlier iterate to compare with.
struct TX87Start {
    long double Re, Im, SavedRe, SavedIm;
    int32_t N, Index;
};

// The squares re * re and im * im of an iterate are taken at the top of the next pass rather than
// at the end of the previous one: the same operations on the same values, so the same bits.
// kShared: every pixel has the same CIm (bit for bit), held in a register, and a radius that a
// double holds exactly, loaded as a double; 80-bit loads are slow, and there are few registers.
// An orbit that reaches iterate handOver below the limit is not tested there but appended to
// `survivors`. False when the row is abandoned at a stop request.
template <bool kShared>
bool X87CountsOf(const TFastPixel* pixels, const int32_t* indices, int32_t count, int32_t maxIt,
                 int32_t* counts, float* norms, const std::atomic<bool>* stop,
                 int32_t handOver = INT32_MAX, std::vector<TX87Start>* survivors = nullptr) {
    const long double sharedCIm = count > 0 ? pixels[indices[0]].CIm : 0.0L;
    const auto cIm = [&](const TX87Lane& lane) { return kShared ? sharedCIm : lane.CIm; };
    const auto bailout = [](const TX87Lane& lane) {
        return kShared ? static_cast<long double>(lane.BailoutD) : lane.Bailout;
    };
    int32_t next = 0;
    TX87Lane a{}, b{};
    long double aRe = 0, aIm = 0, bRe = 0, bIm = 0;
    // Starts the next pixel in a lane; false when there is none.
    const auto refill = [&](TX87Lane& lane, long double& re, long double& im) {
        if (next >= count)
            return false;
        Start(lane, re, im, pixels[indices[next]], indices[next]);
        ++next;
        return true;
    };
    // Settles the lane's pixel after a step that ended its orbit, and starts the next one;
    // false when the lane stays empty or the row is abandoned.
    bool cancelled = false;
    const int32_t limit = std::min(maxIt, handOver);
    const auto advance = [&](TX87Lane & lane, long double& re, long double& im)
        __attribute__((always_inline)) {
        switch (StepLane(lane, re, im, cIm(lane), bailout(lane), limit, stop)) {
        case TLaneStep::Stepped: return true;
        case TLaneStep::Escaped:
            if (lane.N < maxIt && lane.N >= handOver) {
                survivors->push_back({re, im, lane.SavedRe, lane.SavedIm, lane.N, lane.Index});
            } else {
                counts[lane.Index] = lane.N;
                if (norms != nullptr && lane.N < maxIt)
                    norms[lane.Index] = static_cast<float>(re * re + im * im);
            }
            break;
        case TLaneStep::Repeats: counts[lane.Index] = maxIt; break;
        case TLaneStep::Cancelled: cancelled = true; return false;
        }
        return refill(lane, re, im);
    };
    bool aLive = refill(a, aRe, aIm);
    bool bLive = refill(b, bRe, bIm);
    // One pass advances a, then b; each lane's work depends only on itself, so the processor
    // overlaps the two chains while the register stack holds little more than one lane's values.
    while (aLive && bLive) {
        aLive = advance(a, aRe, aIm);
        bLive = advance(b, bRe, bIm);
        if (cancelled)
            return false;
    }
    if (!aLive && bLive) {
        a = b;
        aRe = bRe;
        aIm = bIm;
        aLive = true;
    }
    while (aLive && !cancelled)
        aLive = advance(a, aRe, aIm);
    return !cancelled;
}

// The pair loop in assembly, for pixels that share CIm and a radius of at most 2^40. It keeps
// both orbits, CIm and the radius on the x87 register stack, so the only memory operand of an
// iteration is the pixel's CRe; GCC's code for the loop above reloads the shared values as well,
// and that, not the arithmetic, bounds its speed. Returning to C++ drains the x87 pipeline, so
// cycle detection is done in the loop too: at every multiple of kCheckEveryAsm, the iterate is
// compared with the saved one (equal as values: ZF set, PF clear), and saved after ChecksToSave
// checks, SaveSpan doubling at each save (Brent). An orbit arrives with the iterate the C++ loop
// saved last as its saved one.
//
// The step computes the imaginary part as (2 im) re + CIm instead of (2 re) im + CIm: doubling
// is exact (no overflow: an iterate that has not escaped a radius of at most 2^40 has parts
// below 2^21, and a NaN stays a NaN), so both products are the same real number, rounded once.
struct TX87PairState {
    long double ARe, AIm, BRe, BIm, CIm, Bailout, ACRe, BCRe;
    long double ASavedRe, ASavedIm, BSavedRe, BSavedIm;
    // Iterations to the next check or pause (at least 1 on entry), and from there to the pause.
    int32_t AToCheck, BToCheck, AThenToPause, BThenToPause;
    int32_t AChecksToSave, BChecksToSave, ASaveSpan, BSaveSpan;
};
static_assert(
    offsetof(TX87PairState, ARe) == 0 && offsetof(TX87PairState, AIm) == 16 &&
    offsetof(TX87PairState, BRe) == 32 && offsetof(TX87PairState, BIm) == 48 &&
    offsetof(TX87PairState, CIm) == 64 && offsetof(TX87PairState, Bailout) == 80 &&
    offsetof(TX87PairState, ACRe) == 96 && offsetof(TX87PairState, BCRe) == 112 &&
    offsetof(TX87PairState, ASavedRe) == 128 && offsetof(TX87PairState, ASavedIm) == 144 &&
    offsetof(TX87PairState, BSavedRe) == 160 && offsetof(TX87PairState, BSavedIm) == 176 &&
    offsetof(TX87PairState, AToCheck) == 192 && offsetof(TX87PairState, BToCheck) == 196 &&
    offsetof(TX87PairState, AThenToPause) == 200 && offsetof(TX87PairState, BThenToPause) == 204 &&
    offsetof(TX87PairState, AChecksToSave) == 208 &&
    offsetof(TX87PairState, BChecksToSave) == 212 && offsetof(TX87PairState, ASaveSpan) == 216 &&
    offsetof(TX87PairState, BSaveSpan) == 220);
constexpr int32_t kCheckEveryAsm = 128;
// Orbits reach the assembly loop at this iterate.
constexpr int32_t kHandOver = 128;

// Why vorelle_x87_pair_run returned.
enum : int32_t {
    kAEscaped = 1,
    kBEscaped = 2,
    kAPaused = 3,
    kBPaused = 4,
    kARepeats = 5,
    kBRepeats = 6
};

} // namespace

extern "C" int32_t vorelle_x87_pair_run(TX87PairState* state);

// Runs lane A then lane B, one iteration each, until a lane escapes (its iterate was tested and
// not stepped), repeats its saved iterate at a check, or reaches its pause. The orbits of the
// lanes are written back and the counters left as they are; an escaped lane's re holds the
// |z|^2 it escaped with instead. Stack between passes, top first:
// A.re A.im B.re B.im CIm R. One lane's step turns X.re X.im Y.re Y.im into Y.re Y.im X.re' X.im'.
asm(R"(
    .text
    .intel_syntax noprefix
    # One lane's step: X = the lane, cre = the offset of its CRe, left = its counter.
    .macro vorelle_step lane, cre, left
    fld st(1)                  # im        | re im Y.re Y.im CIm R
    fmul st, st(0)             # im2
    fxch st(2)                 # im re im2
    fadd st, st(0)             # 2im
    fmul st, st(1)             # 2im re
    fadd st, st(5)             # im' re im2 Y.re Y.im CIm R
    fxch st(1)                 # re im' im2
    fmul st, st(0)             # re2 im' im2
    fld st(0)
    fadd st, st(3)             # re2 + im2, re2 im' im2 Y.re Y.im CIm R
    fcomip st, st(7)
    ja .Lvorelle_escaped_\lane
    fsubrp st(2), st           # im' re2-im2 Y.re Y.im CIm R
    fld tbyte ptr [rdi + \cre]
    faddp st(2), st            # im' re' Y.re Y.im CIm R
    fxch st(3)                 # Y.im re' Y.re im'
    fxch st(1)                 # re' Y.im Y.re im'
    fxch st(2)                 # Y.re Y.im re' im'
    sub \left, 1
    jz .Lvorelle_check_\lane
.Lvorelle_stepped_\lane:
    .endm

    # The lane X just stepped (Y.re Y.im X.re X.im CIm R) is at a check or its pause. At its
    # pause it returns; else it compares its iterate with the saved one (offset saved), saves it
    # when due (counter tosave, span), and runs on to its next check or pause (left, rest).
    .macro vorelle_check lane, left, rest, saved, tosave, span, repeats
.Lvorelle_check_\lane:
    test \rest, \rest
    jz .Lvorelle_paused_\lane
    fld tbyte ptr [rdi + \saved]
    fucomip st, st(3)
    jne 1f
    jp 1f
    fld tbyte ptr [rdi + \saved + 16]
    fucomip st, st(4)
    jne 1f
    jp 1f
    mov eax, \repeats
    jmp .Lvorelle_store_after_\lane
1:
    sub dword ptr [rdi + \tosave], 1
    jnz 2f
    fld st(2)
    fstp tbyte ptr [rdi + \saved]
    fld st(3)
    fstp tbyte ptr [rdi + \saved + 16]
    mov eax, dword ptr [rdi + \span]
    add eax, eax
    mov dword ptr [rdi + \span], eax
    mov dword ptr [rdi + \tosave], eax
2:
    mov \left, 128
    cmp \rest, \left
    cmovb \left, \rest
    sub \rest, \left
    jmp .Lvorelle_stepped_\lane
    .endm

    .p2align 6
    .globl vorelle_x87_pair_run
    .type vorelle_x87_pair_run, @function
vorelle_x87_pair_run:
    .cfi_startproc
    fld tbyte ptr [rdi + 80]
    fld tbyte ptr [rdi + 64]
    fld tbyte ptr [rdi + 48]
    fld tbyte ptr [rdi + 32]
    fld tbyte ptr [rdi + 16]
    fld tbyte ptr [rdi]
    mov ecx, dword ptr [rdi + 192]
    mov edx, dword ptr [rdi + 196]
    mov r8d, dword ptr [rdi + 200]
    mov r9d, dword ptr [rdi + 204]
    # Where the loop starts within its 64-byte lines changes its speed by up to 15 %; this
    # place was the fastest of those measured.
    .p2align 6
    .skip 32, 0x90
.Lvorelle_pair_loop:
    vorelle_step a, 96, ecx
    vorelle_step b, 112, edx
    jmp .Lvorelle_pair_loop

    vorelle_check a, ecx, r8d, 128, 208, 216, 5
    vorelle_check b, edx, r9d, 160, 212, 220, 6

.Lvorelle_escaped_a:           # re2 im' im2 B.re B.im CIm R
    fxch st(1)
    fstp st(0)                 # re2 im2 B.re B.im CIm R
    faddp st(1), st
    fstp tbyte ptr [rdi]       # |A|^2 in place of A.re
    fstp tbyte ptr [rdi + 32]
    fstp tbyte ptr [rdi + 48]
    mov eax, 1
    jmp .Lvorelle_pair_done
.Lvorelle_escaped_b:           # re2 im' im2 A.re A.im CIm R
    fxch st(1)
    fstp st(0)                 # re2 im2 A.re A.im CIm R
    faddp st(1), st
    fstp tbyte ptr [rdi + 32]  # |B|^2 in place of B.re
    fstp tbyte ptr [rdi]
    fstp tbyte ptr [rdi + 16]
    mov eax, 2
    jmp .Lvorelle_pair_done
.Lvorelle_paused_a:
    mov eax, 3
.Lvorelle_store_after_a:       # B.re B.im A.re A.im CIm R
    fstp tbyte ptr [rdi + 32]
    fstp tbyte ptr [rdi + 48]
    fstp tbyte ptr [rdi]
    fstp tbyte ptr [rdi + 16]
    jmp .Lvorelle_pair_done
.Lvorelle_paused_b:
    mov eax, 4
.Lvorelle_store_after_b:       # A.re A.im B.re B.im CIm R
    fstp tbyte ptr [rdi]
    fstp tbyte ptr [rdi + 16]
    fstp tbyte ptr [rdi + 32]
    fstp tbyte ptr [rdi + 48]
.Lvorelle_pair_done:
    fstp st(0)
    fstp st(0)
    mov dword ptr [rdi + 192], ecx
    mov dword ptr [rdi + 196], edx
    mov dword ptr [rdi + 200], r8d
    mov dword ptr [rdi + 204], r9d
    ret
    .cfi_endproc
    .size vorelle_x87_pair_run, .-vorelle_x87_pair_run
    .att_syntax prefix
)");

namespace {

static_assert(kCheckEveryAsm == 128, "the assembly loop checks every 128 iterations");

// Where a lane of the assembly loop pauses next: at its limit, or to look for a stop request.
struct TPairLane {
    int32_t N;
    int32_t Index;
    long double CRe;
    int64_t Pause;
    int64_t NextProof; // the next iterate at which an interior proof is tried
};

// The first proof point after iterate n: interior::kFirstProof times a power of two.
int64_t ProofPointAfter(int64_t n) {
    int64_t point = interior::kFirstProof;
    while (point <= n)
        point *= 2;
    return point;
}

// Sets the lane's counters for the next run: checks at the multiples of kCheckEveryAsm before
// the pause, the pause at the limit, the next stop check or the next proof point.
void PlanRun(TPairLane& lane, int32_t maxIt, int32_t& toCheck, int32_t& thenToPause) {
    const int64_t n = lane.N;
    lane.Pause = std::min<int64_t>({maxIt, (n | kCancelCheckMask) + 1, lane.NextProof});
    const int64_t nextCheck = (n / kCheckEveryAsm + 1) * kCheckEveryAsm;
    toCheck = static_cast<int32_t>(std::min(nextCheck, lane.Pause) - n);
    thenToPause = static_cast<int32_t>(lane.Pause - n - toCheck);
}

// At a pause: whether the lane is at a proof point and its iterate (tested up to the one before)
// is proven never to escape (docs/interior-proofs.md). Moves the proof point on.
bool Proven(TPairLane& lane, long double re, long double im, const TX87PairState& state) {
    if (lane.N != lane.NextProof)
        return false;
    lane.NextProof *= 2;
    if (!interior::NeverEscapes(re, im, 0, lane.CRe, state.CIm, state.Bailout,
                                interior::PeriodLimit(lane.N)))
        return false;
    ++ThreadFastKernelStats().Proven;
    return true;
}

// The orbits `starts` (below the limit) of pixels that share CIm and the radius.
void X87PairCounts(const TFastPixel* pixels, const TX87Start* starts, int32_t count, int32_t maxIt,
                   int32_t* counts, float* norms, const std::atomic<bool>* stop) {
    if (count <= 0)
        return;
    TX87PairState state{};
    state.CIm = pixels[starts[0].Index].CIm;
    state.Bailout = pixels[starts[0].Index].Bailout;
    int32_t next = 0;
    TPairLane a{}, b{};
    // Starts the next orbit in a lane; false when there is none. (A NaN never compares equal; the
    // current iterate serves as the saved one then.)
    const auto refill = [&](TPairLane& lane, long double& re, long double& im, long double& cRe,
                            long double& savedRe, long double& savedIm, int32_t& checksToSave,
                            int32_t& saveSpan) {
        if (next >= count)
            return false;
        const TX87Start& start = starts[next];
        lane.N = start.N;
        lane.Index = start.Index;
        lane.CRe = pixels[start.Index].CRe;
        lane.NextProof = ProofPointAfter(lane.N);
        re = start.Re;
        im = start.Im;
        const bool saved = start.SavedRe == start.SavedRe && start.SavedIm == start.SavedIm;
        savedRe = saved ? start.SavedRe : re;
        savedIm = saved ? start.SavedIm : im;
        cRe = lane.CRe;
        checksToSave = 1;
        saveSpan = 1;
        ++next;
        return true;
    };
    const auto refillA = [&] {
        return refill(a, state.ARe, state.AIm, state.ACRe, state.ASavedRe, state.ASavedIm,
                      state.AChecksToSave, state.ASaveSpan);
    };
    const auto refillB = [&] {
        return refill(b, state.BRe, state.BIm, state.BCRe, state.BSavedRe, state.BSavedIm,
                      state.BChecksToSave, state.BSaveSpan);
    };
    bool aLive = refillA();
    bool bLive = refillB();
    bool cancelled = false;
    while (aLive && bLive && !cancelled) {
        PlanRun(a, maxIt, state.AToCheck, state.AThenToPause);
        PlanRun(b, maxIt, state.BToCheck, state.BThenToPause);
        const int32_t why = vorelle_x87_pair_run(&state);
        a.N = static_cast<int32_t>(a.Pause - state.AToCheck - state.AThenToPause);
        b.N = static_cast<int32_t>(b.Pause - state.BToCheck - state.BThenToPause);
        switch (why) {
        case kAEscaped:
        case kARepeats:
            counts[a.Index] = why == kAEscaped ? a.N : maxIt;
            if (norms != nullptr && why == kAEscaped)
                norms[a.Index] = static_cast<float>(state.ARe);
            aLive = refillA();
            break;
        case kBEscaped:
        case kBRepeats:
            counts[b.Index] = why == kBEscaped ? b.N : maxIt;
            if (norms != nullptr && why == kBEscaped)
                norms[b.Index] = static_cast<float>(state.BRe);
            bLive = refillB();
            break;
        case kAPaused:
            if (a.N >= maxIt || Proven(a, state.ARe, state.AIm, state)) {
                counts[a.Index] = maxIt;
                aLive = refillA();
            } else {
                cancelled = StopRequested(stop);
            }
            break;
        case kBPaused:
            if (b.N >= maxIt || Proven(b, state.BRe, state.BIm, state)) {
                counts[b.Index] = maxIt;
                bLive = refillB();
            } else {
                cancelled = StopRequested(stop);
            }
            break;
        }
    }
    if (cancelled || !(aLive || bLive))
        return;
    // The last pixel on its own, in the plain order, with the saved iterate it has.
    const TPairLane& last = aLive ? a : b;
    TX87Lane lane{};
    lane.CRe = last.CRe;
    lane.N = last.N;
    lane.Index = last.Index;
    lane.SavedRe = aLive ? state.ASavedRe : state.BSavedRe;
    lane.SavedIm = aLive ? state.ASavedIm : state.BSavedIm;
    lane.NextSave = kFirstSave;
    while (lane.NextSave <= lane.N)
        lane.NextSave *= 2;
    long double re = aLive ? state.ARe : state.BRe;
    long double im = aLive ? state.AIm : state.BIm;
    // It stops at the proof points too (StepLane reports the limit it is given as Escaped,
    // before the test of that iterate).
    int64_t nextProof = ProofPointAfter(lane.N);
    TLaneStep step;
    for (;;) {
        const int32_t limit = static_cast<int32_t>(std::min<int64_t>(maxIt, nextProof));
        do
            step = StepLane(lane, re, im, state.CIm, state.Bailout, limit, stop);
        while (step == TLaneStep::Stepped);
        if (step != TLaneStep::Escaped || lane.N < limit || limit == maxIt)
            break;
        nextProof *= 2;
        if (interior::NeverEscapes(re, im, 0, lane.CRe, state.CIm, state.Bailout,
                                   interior::PeriodLimit(lane.N))) {
            ++ThreadFastKernelStats().Proven;
            step = TLaneStep::Repeats;
            break;
        }
    }
    if (step == TLaneStep::Cancelled)
        return;
    const bool escaped = step == TLaneStep::Escaped && lane.N < maxIt;
    counts[lane.Index] = escaped ? lane.N : maxIt;
    if (norms != nullptr && escaped)
        norms[lane.Index] = static_cast<float>(re * re + im * im);
}

} // namespace

namespace {

// The C++ loop, for pixels that share CIm.
void X87SharedCounts(const TFastPixel* pixels, const int32_t* indices, int32_t count, int32_t maxIt,
                     int32_t* counts, float* norms, const std::atomic<bool>* stop) {
    bool doubleBailouts = true;
    for (int32_t i = 0; i < count && doubleBailouts; ++i) {
        const long double bailout = pixels[indices[i]].Bailout;
        doubleBailouts = static_cast<long double>(static_cast<double>(bailout)) == bailout;
    }
    if (doubleBailouts)
        X87CountsOf<true>(pixels, indices, count, maxIt, counts, norms, stop);
    else
        X87CountsOf<false>(pixels, indices, count, maxIt, counts, norms, stop);
}

} // namespace

void X87Counts(const TFastPixel* pixels, const int32_t* indices, int32_t count, int32_t maxIt,
               int32_t* counts, const std::atomic<bool>* stop, float* norms) {
    if (count <= 0)
        return;
    const long double cIm = pixels[indices[0]].CIm;
    for (int32_t i = 1; i < count; ++i)
        if (!SameBits(pixels[indices[i]].CIm, cIm)) {
            X87CountsOf<false>(pixels, indices, count, maxIt, counts, norms, stop);
            return;
        }
    // The assembly loop takes the pixels with the radius of the middle one (in a Mandelbrot row,
    // those with |c| <= 2, which have the radius 4); the C++ loop the others.
    const long double bailout = pixels[indices[count / 2]].Bailout;
    if (!(bailout <= 0x1p40L)) {
        X87SharedCounts(pixels, indices, count, maxIt, counts, norms, stop);
        return;
    }
    // Those with that radius from the front, the others from the back.
    thread_local std::vector<int32_t> order;
    order.resize(static_cast<size_t>(count));
    int32_t paired = 0, back = count;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = indices[i];
        if (SameBits(pixels[index].Bailout, bailout))
            order[static_cast<size_t>(paired++)] = index;
        else
            order[static_cast<size_t>(--back)] = index;
    }
    // Short orbits cost the assembly loop a return each, and cycles it finds later: the C++ loop
    // takes the first kHandOver iterations of every orbit.
    thread_local std::vector<TX87Start> survivors;
    survivors.clear();
    const bool doubleBailout = static_cast<long double>(static_cast<double>(bailout)) == bailout;
    const bool going = doubleBailout
                           ? X87CountsOf<true>(pixels, order.data(), paired, maxIt, counts, norms,
                                               stop, kHandOver, &survivors)
                           : X87CountsOf<false>(pixels, order.data(), paired, maxIt, counts, norms,
                                                stop, kHandOver, &survivors);
    if (!going)
        return;
    X87PairCounts(pixels, survivors.data(), static_cast<int32_t>(survivors.size()), maxIt, counts,
                  norms, stop);
    X87SharedCounts(pixels, order.data() + paired, count - paired, maxIt, counts, norms, stop);
}

namespace {

// The lanes of X87EscapeNorms. With three orbits the x87 stack holds their six parts and a
// temporary; the constants come from memory. A parked lane (no pixel left) iterates 0 with c = 0,
// which stays 0.
constexpr int kNormLanes = 3;

struct TNormLanes {
    long double Re[kNormLanes] = {}, Im[kNormLanes] = {}, CRe[kNormLanes] = {},
                CIm[kNormLanes] = {};
    int32_t Left[kNormLanes] = {};  // steps to the escaping iterate
    int32_t Index[kNormLanes] = {}; // the pixel, -1 when parked
};

// `steps` steps of every lane, with the plain loop's operations in its order.
__attribute__((noinline)) void StepNormLanes(TNormLanes& lanes, int32_t steps) {
    long double re0 = lanes.Re[0], im0 = lanes.Im[0], re1 = lanes.Re[1], im1 = lanes.Im[1],
                re2 = lanes.Re[2], im2 = lanes.Im[2];
    static_assert(kNormLanes == 3);
    const auto step = [](long double& re, long double& im, const long double& cRe,
                         const long double& cIm) __attribute__((always_inline)) {
        const long double reSquared = re * re;
        const long double imSquared = im * im;
        const long double newIm = (re * 2.0L) * im + cIm;
        re = (reSquared - imSquared) + cRe;
        im = newIm;
    };
    for (int32_t i = 0; i < steps; ++i) {
        step(re0, im0, lanes.CRe[0], lanes.CIm[0]);
        step(re1, im1, lanes.CRe[1], lanes.CIm[1]);
        step(re2, im2, lanes.CRe[2], lanes.CIm[2]);
    }
    lanes.Re[0] = re0;
    lanes.Im[0] = im0;
    lanes.Re[1] = re1;
    lanes.Im[1] = im1;
    lanes.Re[2] = re2;
    lanes.Im[2] = im2;
}

} // namespace

void X87EscapeNorms(const TFastPixel* pixels, const int32_t* indices, int32_t count,
                    const int32_t* counts, float* norms, const std::atomic<bool>* stop) {
    TNormLanes lanes;
    int32_t next = 0;
    const auto refill = [&](int k) {
        if (next >= count) {
            lanes.Re[k] = lanes.Im[k] = lanes.CRe[k] = lanes.CIm[k] = 0;
            lanes.Left[k] = INT32_MAX;
            lanes.Index[k] = -1;
            return;
        }
        const int32_t index = indices[next++];
        const TFastPixel& pixel = pixels[index];
        lanes.Re[k] = pixel.Z0Re;
        lanes.Im[k] = pixel.Z0Im;
        lanes.CRe[k] = pixel.CRe;
        lanes.CIm[k] = pixel.CIm;
        lanes.Left[k] = std::max(counts[index], 0);
        lanes.Index[k] = index;
    };
    for (int k = 0; k < kNormLanes; ++k)
        refill(k);
    for (;;) {
        // Lanes whose orbit is at its escaping iterate give their norm and take the next pixel.
        bool live = false;
        for (int k = 0; k < kNormLanes; ++k) {
            while (lanes.Index[k] >= 0 && lanes.Left[k] == 0) {
                const long double re = lanes.Re[k], im = lanes.Im[k];
                norms[lanes.Index[k]] = static_cast<float>(re * re + im * im);
                refill(k);
            }
            live = live || lanes.Index[k] >= 0;
        }
        if (!live || StopRequested(stop))
            return;
        // Up to the next escaping iterate, at most 2^20 steps between stop checks.
        const int32_t steps =
            std::min({lanes.Left[0], lanes.Left[1], lanes.Left[2], kCancelCheckMask + 1});
        StepNormLanes(lanes, steps);
        for (int k = 0; k < kNormLanes; ++k)
            if (lanes.Index[k] >= 0)
                lanes.Left[k] -= steps;
    }
}

} // namespace fastkernel
