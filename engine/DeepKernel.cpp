#include "DeepKernel.h"

#include "DistanceEstimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

// A step is used while the orbit it skips stays this close to the reference: the sum over its
// iterations of |z_k| / |2 Z_k| stays below kStepShare, so that what the degree-3 map drops
// stays near kStepShare^3 of what it keeps. Below kSquareShare its degree-2 part alone keeps
// that near kSquareShare^2, and is quicker to evaluate.
constexpr double kStepShare = 0x1p-18;
constexpr double kSquareShare = 0x1p-26;
// Skip steps shorter than 2^kMinStepLevel are not taken: single steps are as quick and exact.
constexpr int kMinStepLevel = 3;
// Relative band around the escape radius inside which the escape test is made exactly.
constexpr double kNearRadius = 0x1p-40;
// The double path keeps squared offsets normal: its pixel spacing is at least 2^-481 (MPFR
// exponent -480). Below |dc| = 2^-358 cubes vanish, losing up to kStepShare^2 of the linear term.
constexpr int64_t kDoubleSpacingExponent = -480;

// A stretch of the reference as the degree-3 part of the map z_m -> z_{m+Length} in z and dc,
// coefficients in the order of TSkipStep's terms. SumA and SumB bound the sum of |z_k| / |2 Z_k|
// over its iterations k by SumA |z| + SumB |dc|: that sum is each iteration's share of dropped
// square terms, and its cube bounds what the degree-3 part drops.
struct TBuildStep {
    std::array<TFeComplex, kSkipTerms> C;
    TFloatExp SumA, SumB;
    bool Blocked = false; // passes an orbit point at 0, where the share has no bound
    int64_t Length = 0;
};

TFloatExp FeAbsOf(const TFeComplex& a) { return FeSqrt(FeNorm(a)); }

// x, then y, up to degree 3: y(x(z, d), d) with x = L + Q + K by degree, where only
// L, L^2 + 2 L Q and L^3 of its powers reach degree 3.
TBuildStep Merge(const TBuildStep& x, const TBuildStep& y) {
    const auto& a = x.C;
    const auto& b = y.C;
    const TFeComplex two{1, 0, 1};
    const TFeComplex three{1.5, 0, 1};
    const TFeComplex z2 = a[kZ] * a[kZ], zd = a[kZ] * a[kD], d2 = a[kD] * a[kD];
    TBuildStep r;
    auto& c = r.C;
    c[kZ] = b[kZ] * a[kZ];
    c[kD] = b[kZ] * a[kD] + b[kD];
    c[kZZ] = b[kZ] * a[kZZ] + b[kZZ] * z2;
    c[kZD] = b[kZ] * a[kZD] + two * b[kZZ] * zd + b[kZD] * a[kZ];
    c[kDD] = b[kZ] * a[kDD] + b[kZZ] * d2 + b[kZD] * a[kD] + b[kDD];
    c[kZZZ] = b[kZ] * a[kZZZ] + two * b[kZZ] * a[kZ] * a[kZZ] + b[kZZZ] * z2 * a[kZ];
    c[kZZD] = b[kZ] * a[kZZD] + two * b[kZZ] * (a[kZ] * a[kZD] + a[kD] * a[kZZ]) + b[kZD] * a[kZZ] +
              three * b[kZZZ] * z2 * a[kD] + b[kZZD] * z2;
    c[kZDD] = b[kZ] * a[kZDD] + two * b[kZZ] * (a[kZ] * a[kDD] + a[kD] * a[kZD]) + b[kZD] * a[kZD] +
              three * b[kZZZ] * a[kZ] * d2 + two * b[kZZD] * zd + b[kZDD] * a[kZ];
    c[kDDD] = b[kZ] * a[kDDD] + two * b[kZZ] * a[kD] * a[kDD] + b[kZD] * a[kDD] +
              b[kZZZ] * d2 * a[kD] + b[kZZD] * d2 + b[kZDD] * a[kD] + b[kDDD];
    r.SumA = x.SumA + FeAbsOf(a[kZ]) * y.SumA;
    r.SumB = x.SumB + FeAbsOf(a[kD]) * y.SumA + y.SumB;
    r.Blocked = x.Blocked || y.Blocked;
    r.Length = x.Length + y.Length;
    return r;
}

// The largest |z| for which the summed share of the dropped square terms stays below `share`,
// for every |dc| <= dcMax; zero when there is none.
TFloatExp RadiusOf(const TBuildStep& step, double share, TFloatExp dcMax) {
    if (step.Blocked || step.SumA.M == 0)
        return {};
    const TFloatExp room = FeFromDouble(share) - step.SumB * dcMax;
    if (!FeIsPositive(room))
        return {};
    return FeDivide(room, step.SumA);
}

template <class TMath>
typename TMath::TReal ExcessAt(const TDeepPicture& p, int64_t m, typename TMath::TComplex z) {
    const size_t i = static_cast<size_t>(m);
    const TDeepReference::TPoint& point = p.FReference->FPoints[i];
    typename TMath::TReal excess;
    if constexpr (std::is_same_v<TMath, TDoubleMath>)
        excess = point.Excess;
    else
        excess = p.FReference->FExcess[i];
    // |Z + z|^2 - 4 = (|Z|^2 - 4) + 2 Re(conj(Z) z) + |z|^2
    return TMath::AddReal(TMath::AddReal(excess, TMath::Dot2(point.Re, point.Im, z)),
                          TMath::Norm(z));
}

// The walk of one pixel's orbit, one pass (a skip step or a single step) at a time. With
// kDerivative it carries the derivative of the full orbit by c, times the pixel spacing, beside
// the delta: (Z_m + z)' = z' as the reference does not move with c, so a rebase keeps it, a
// single step takes it to 2 (Z_m + z) z' + spacing and a skip step to the derivative of its map.
template <class TMath, bool kDerivative = false>
class TPixelWalk {
public:
    using TComplex = typename TMath::TComplex;
    using TReal = typename TMath::TReal;

    TPixelWalk(const TDeepPicture& p, const TSkipTree<TMath>& bla, TComplex dc)
        : FOrbit(p.FReference->FPoints.data()), FSteps(&bla), FLast(p.FReference->Last()),
          FMaxIt(p.FMaxIt), FDc(dc), FDc2(TMath::Square(dc)), FDc3(TMath::Mul(FDc2, dc)),
          FSpacing(TMath::Make(p.FSpacing, {})), FPicture(&p) {
        if (bla.FLevels.size() > static_cast<size_t>(kMinStepLevel)) {
            FShortest = bla.FLevels[static_cast<size_t>(kMinStepLevel)].data();
            FShortestSize = bla.FLevels[static_cast<size_t>(kMinStepLevel)].size();
        }
        // max(4, |c|^2) - 4, computed as the escape test computes |z_1|^2 - 4 (z_1 = c): so
        // z_1 never escapes, as in the exact rule.
        if (FLast >= 1) {
            const TReal e = ExcessAt<TMath>(p, 1, dc);
            if (TMath::IsPositive(e))
                FCExcess = e;
        }
        const double radius2 = 4 + TMath::RealToDouble(FCExcess);
        FAbove = radius2 * (1 + kNearRadius);
        FBelow = radius2 * (1 - kNearRadius);
    }

    // One pass (a skip step, or a single step after the tests that may end or redirect
    // the walk); false once the count is known.
    [[gnu::always_inline]] bool Step() {
        if (FN >= FMaxIt) {
            // A skip step that reaches MaxIt passed no escape (see below).
            FN = FMaxIt;
            return false;
        }
        const TDeepReference::TPoint& point = FOrbit[FM];
        const TComplex full = TMath::Add(TMath::FromDouble(point.Re, point.Im), FZ);
        if (EscapedAt(FM, full, FZ)) {
            const TComplexD approx = TMath::ToDouble(full);
            FEscapeNorm = approx.Re * approx.Re + approx.Im * approx.Im;
            if constexpr (kDerivative)
                FVector = ContinuedVector(approx);
            return false;
        }
        if (FM == FLast || !TMath::Less(TMath::Norm(FZ), TMath::Norm(full))) {
            FZ = full;
            FM = 0;
        } else if (FM > 0 && SkipStep()) {
            FInSingles = false;
            return true;
        }
        TComplex z = FZ, d = FD;
        int64_t m = FM, n = FN;
        FInSingles = Single(z, d, m, n);
        Keep(z, d, m, n);
        return true;
    }

    // Whether the next pass is sure to be a single step.
    bool InSingles() const { return FInSingles; }

    // Single steps while the next pass is sure to be one too.
    void SingleSteps() {
        TComplex z = FZ, d = FD;
        int64_t m = FM, n = FN;
        while (Single(z, d, m, n)) {
        }
        Keep(z, d, m, n);
    }

    // The runs of single steps of several walks, made in turn so that the processor overlaps
    // their independent chains of arithmetic, until one of them leaves its run.
    template <size_t N>
    static void SingleStepsTogether(const std::array<TPixelWalk*, N>& walks) {
        std::array<TComplex, N> z, d;
        std::array<int64_t, N> m, n;
        for (size_t i = 0; i < N; ++i) {
            z[i] = walks[i]->FZ;
            d[i] = walks[i]->FD;
            m[i] = walks[i]->FM;
            n[i] = walks[i]->FN;
        }
        std::array<bool, N> more;
        for (;;) {
            bool all = true;
#pragma GCC unroll 8
            for (size_t i = 0; i < N; ++i) {
                more[i] = walks[i]->Single(z[i], d[i], m[i], n[i]);
                all &= more[i];
            }
            if (!all)
                break;
        }
        for (size_t i = 0; i < N; ++i) {
            walks[i]->Keep(z[i], d[i], m[i], n[i]);
            walks[i]->FInSingles = more[i];
        }
    }

    int32_t Count() const { return static_cast<int32_t>(FN); }
    // |z|^2 of the iterate the orbit escaped with (in double), 0 when it did not escape.
    double EscapeNorm() const { return FEscapeNorm; }
    // The distance vector of an escaped orbit (with kDerivative), zero otherwise.
    TDistanceVector Vector() const { return FVector; }

private:
    // One single step from (z, m, n); true when the next pass is sure to be one too: the orbit
    // point is clearly inside the radius, no rebase is due and no skip step is valid.
    [[gnu::always_inline]] bool Single(TComplex& z, TComplex& d, int64_t& m, int64_t& n) const {
        const double zr = FOrbit[m].Re;
        const double zi = FOrbit[m].Im;
        if constexpr (kDerivative) {
            const TComplex before = TMath::Add(TMath::FromDouble(zr, zi), z);
            const TComplex product = TMath::Mul(before, d);
            d = TMath::Add(TMath::Add(product, product), FSpacing);
        }
        z = TMath::Add(TMath::Add(TMath::MulDouble(zr + zr, zi + zi, z), TMath::Square(z)), FDc);
        ++m;
        ++n;
        if (n >= FMaxIt || m == FLast)
            return false;
        const TDeepReference::TPoint& point = FOrbit[m];
        const TComplex full = TMath::Add(TMath::FromDouble(point.Re, point.Im), z);
        const TComplexD approx = TMath::ToDouble(full);
        if (!(approx.Re * approx.Re + approx.Im * approx.Im < FBelow))
            return false;
        const TReal norm = TMath::Norm(z);
        if (!TMath::Less(norm, TMath::Norm(full)))
            return false;
        const auto index = static_cast<size_t>(m - 1);
        const size_t j = index >> kMinStepLevel;
        return (index & ((size_t{1} << kMinStepLevel) - 1)) != 0 || j >= FShortestSize ||
               !TMath::Less(norm, FShortest[j].FRadius2);
    }

    void Keep(TComplex z, TComplex d, int64_t m, int64_t n) {
        FZ = z;
        FD = d;
        FM = m;
        FN = n;
    }

    // Whether the orbit point Z_m + z (= full) lies outside the escape radius.
    bool EscapedAt(int64_t m, const TComplex& full, const TComplex& z) const {
        const TComplexD approx = TMath::ToDouble(full);
        const double s = approx.Re * approx.Re + approx.Im * approx.Im;
        if (s > FAbove)
            return true;
        return !(s < FBelow) &&
               TMath::IsPositive(TMath::SubReal(ExcessAt<TMath>(*FPicture, m, z), FCExcess));
    }

    // The step's map at the walk's delta (of squared magnitude norm).
    [[gnu::always_inline]] TComplex Apply(const TSkipStep<TMath>& step, const TReal& norm) const {
        const auto& c = step.FTerms;
        const TComplex z2 = TMath::Square(FZ);
        const TComplex zd = TMath::Mul(FZ, FDc);
        const TComplex linear = TMath::Add(TMath::Mul(c[kZ], FZ), TMath::Mul(c[kD], FDc));
        const TComplex square = TMath::Add(
            TMath::Add(TMath::Mul(c[kZZ], z2), TMath::Mul(c[kZD], zd)), TMath::Mul(c[kDD], FDc2));
        if (TMath::Less(norm, step.FSquareRadius2))
            return TMath::Add(linear, square);
        const TComplex cube = TMath::Add(
            TMath::Add(TMath::Mul(c[kZZZ], TMath::Mul(z2, FZ)),
                       TMath::Mul(c[kZZD], TMath::Mul(z2, FDc))),
            TMath::Add(TMath::Mul(c[kZDD], TMath::Mul(zd, FDc)), TMath::Mul(c[kDDD], FDc3)));
        return TMath::Add(TMath::Add(linear, square), cube);
    }

    // The derivative after the step: its map's partial derivatives by z and dc at the walk's
    // delta, applied to the derivative before it and to the spacing (dc' = 1).
    TComplex StepDerivative(const TSkipStep<TMath>& step) const {
        const auto& c = step.FTerms;
        const TComplex two = TMath::FromDouble(2, 0);
        const TComplex three = TMath::FromDouble(3, 0);
        const TComplex z2 = TMath::Square(FZ);
        const TComplex zd = TMath::Mul(FZ, FDc);
        // d/dz: c_z + 2 c_zz z + c_zd dc + 3 c_zzz z^2 + 2 c_zzd z dc + c_zdd dc^2
        const TComplex byZ = TMath::Add(
            TMath::Add(
                TMath::Add(c[kZ], TMath::Mul(two, TMath::Mul(c[kZZ], FZ))),
                TMath::Add(TMath::Mul(c[kZD], FDc), TMath::Mul(three, TMath::Mul(c[kZZZ], z2)))),
            TMath::Add(TMath::Mul(two, TMath::Mul(c[kZZD], zd)), TMath::Mul(c[kZDD], FDc2)));
        // d/ddc: c_d + c_zd z + 2 c_dd dc + c_zzd z^2 + 2 c_zdd z dc + 3 c_ddd dc^2
        const TComplex byDc =
            TMath::Add(TMath::Add(TMath::Add(c[kD], TMath::Mul(c[kZD], FZ)),
                                  TMath::Add(TMath::Mul(two, TMath::Mul(c[kDD], FDc)),
                                             TMath::Mul(c[kZZD], z2))),
                       TMath::Add(TMath::Mul(two, TMath::Mul(c[kZDD], zd)),
                                  TMath::Mul(three, TMath::Mul(c[kDDD], FDc2))));
        return TMath::Add(TMath::Mul(byZ, FD), TMath::Mul(byDc, FSpacing));
    }

    // The distance vector of the orbit escaped at `full` (in double), continued with its
    // derivative to the estimate's radius; c is the reference's C = Z_1 plus the offset.
    TDistanceVector ContinuedVector(TComplexD full) const {
        const TComplexD offset = TMath::ToDouble(FDc);
        const double cRe = FOrbit[1].Re + offset.Re, cIm = FOrbit[1].Im + offset.Im;
        double zRe = full.Re, zIm = full.Im;
        TComplex d = FD;
        for (int k = 0; k < 64 && zRe * zRe + zIm * zIm < kDistanceRadius2; ++k) {
            const TComplex product = TMath::MulDouble(zRe + zRe, zIm + zIm, d);
            d = TMath::Add(product, FSpacing);
            const double re = zRe * zRe - zIm * zIm + cRe;
            zIm = 2 * zRe * zIm + cIm;
            zRe = re;
        }
        const TComplexD dd = TMath::ToDouble(d);
        return DistanceVectorOf(std::complex<double>(zRe, zIm), std::complex<double>(dd.Re, dd.Im));
    }

    // The longest valid skip step that lands inside the radius; false when there is none.
    // An orbit point outside the radius has all its successors outside (|z| > max(2, |c|)
    // gives |z^2 + c| > |z|), so a landing inside means no escape was skipped. A landing
    // outside is taken back and the stretch tried again with steps of half the length.
    [[gnu::always_inline]] bool SkipStep() {
        const TReal norm = TMath::Norm(FZ);
        for (;;) {
            if (FN >= FCapEnd)
                FCapLength = INT64_MAX;
            int64_t length = 0;
            const auto* step = FSteps->Find(FM, norm, kMinStepLevel, FCapLength, length);
            if (!step)
                return false;
            const TComplex z = Apply(*step, norm);
            const int64_t m = FM + length;
            const TDeepReference::TPoint& point = FOrbit[m];
            if (!EscapedAt(m, TMath::Add(TMath::FromDouble(point.Re, point.Im), z), z)) {
                if constexpr (kDerivative)
                    FD = StepDerivative(*step);
                FZ = z;
                FM = m;
                FN += length;
                return true;
            }
            FCapEnd = FN + length;
            FCapLength = length / 2;
        }
    }

    const TDeepReference::TPoint* FOrbit;
    const TSkipTree<TMath>* FSteps;
    // The shortest skip steps taken: entry j starts at reference index 1 + j 2^kMinStepLevel.
    const TSkipStep<TMath>* FShortest = nullptr;
    size_t FShortestSize = 0;
    int64_t FLast;
    int64_t FMaxIt;
    TComplex FDc;
    TComplex FDc2;     // dc^2
    TComplex FDc3;     // dc^3
    TComplex FSpacing; // the pixel spacing, the derivative's unit
    const TDeepPicture* FPicture;
    TReal FCExcess{};
    double FAbove = 0;
    double FBelow = 0;
    TComplex FZ{};
    TComplex FD{}; // with kDerivative: (Z_m + z)' times the spacing
    int64_t FM = 0;
    int64_t FN = 0;
    // Until iteration FCapEnd, skip steps are at most FCapLength long.
    int64_t FCapEnd = 0;
    int64_t FCapLength = INT64_MAX;
    bool FInSingles = false;
    double FEscapeNorm = 0;
    TDistanceVector FVector;
};

template <class TMath, bool kDerivative = false>
TPixelWalk<TMath, kDerivative> WalkOf(const TDeepPicture& p, const TSkipTree<TMath>& bla,
                                      int32_t column, int32_t row) {
    return TPixelWalk<TMath, kDerivative>(
        p, bla,
        TMath::Make(p.FColumnDc[static_cast<size_t>(column)], p.FRowDc[static_cast<size_t>(row)]));
}

// Walks on alone to the count.
template <class TWalk>
int32_t CountOf(TWalk& walk) {
    if (walk.InSingles())
        walk.SingleSteps();
    while (walk.Step())
        if (walk.InSingles())
            walk.SingleSteps();
    return walk.Count();
}

template <class TMath>
int32_t PixelCount(const TDeepPicture& p, const TSkipTree<TMath>& bla, int32_t column,
                   int32_t row) {
    TPixelWalk<TMath> walk = WalkOf(p, bla, column, row);
    return CountOf(walk);
}

template <class TMath, bool kDerivative>
void RowCounts(const TDeepPicture& p, const TSkipTree<TMath>& bla, int32_t row,
               const std::vector<int32_t>& columns, int32_t* counts, float* norms,
               TDistanceVector* vectors, const std::atomic<bool>* stop) {
    using TWalk = TPixelWalk<TMath, kDerivative>;
    // Several pixels at a time: their runs of single steps are made in turn, so that their
    // independent chains of arithmetic overlap in the processor.
    constexpr size_t kLanes = 2;
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    const auto settle = [&](int32_t column, TWalk& walk) {
        counts[column] = walk.Count();
        if (norms != nullptr)
            norms[column] = static_cast<float>(walk.EscapeNorm());
        if constexpr (kDerivative)
            vectors[column] = InPictureAxes(walk.Vector(), p.FOneAxisMirrored);
    };
    if (columns.size() < kLanes) {
        for (const int32_t column : columns) {
            TWalk walk = WalkOf<TMath, kDerivative>(p, bla, column, row);
            CountOf(walk);
            settle(column, walk);
        }
        return;
    }
    std::vector<TWalk> walks;
    std::array<int32_t, kLanes> laneColumns{};
    std::array<TWalk*, kLanes> lanes{};
    walks.reserve(kLanes);
    size_t next = 0;
    for (size_t i = 0; i < kLanes; ++i, ++next) {
        walks.push_back(WalkOf<TMath, kDerivative>(p, bla, columns[next], row));
        laneColumns[i] = columns[next];
    }
    for (size_t i = 0; i < kLanes; ++i)
        lanes[i] = &walks[i];
    for (;;) {
        // Each lane to a run of single steps, with a new pixel where one ends.
        for (size_t i = 0; i < kLanes; ++i) {
            TWalk& walk = *lanes[i];
            while (!walk.InSingles()) {
                if (walk.Step())
                    continue;
                settle(laneColumns[i], walk);
                if (stopped())
                    return;
                if (next >= columns.size()) {
                    // The other lanes' pixels end alone.
                    for (size_t k = 0; k < kLanes; ++k)
                        if (k != i) {
                            CountOf(*lanes[k]);
                            settle(laneColumns[k], *lanes[k]);
                        }
                    return;
                }
                walk = WalkOf<TMath, kDerivative>(p, bla, columns[next], row);
                laneColumns[i] = columns[next++];
            }
        }
        TWalk::SingleStepsTogether(lanes);
    }
}

bool IsProven(const TDeepPicture& picture, int32_t column, int32_t row) {
    return std::any_of(picture.FProvenInterior.begin(), picture.FProvenInterior.end(),
                       [&](const TPixelBlock& block) { return block.Contains(column, row); });
}

TFloatExp SubtractToFe(const TMpReal& a, const TMpReal& b, mpfr_prec_t precision) {
    TMpReal d(precision);
    mpfr_sub(d.Get(), a.Get(), b.Get(), MPFR_RNDN);
    return FeFromMp(d.Get());
}

} // namespace

bool BuildSkipTrees(const TDeepReference& reference, TFloatExp dcMax, bool useFloatExp,
                    TSkipTree<TDoubleMath>& doubleTree, TSkipTree<TFeMath>& floatExpTree,
                    const std::atomic<bool>* stop, const TDeepStepProgress& stepProgress) {
    doubleTree.FLevels.clear();
    floatExpTree.FLevels.clear();
    const int64_t last = reference.Last();
    if (last < 2)
        return true;
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    // One iteration, exactly: z -> 2 Z z + z^2 + dc.
    const auto single = [&reference](int64_t m) {
        const size_t i = static_cast<size_t>(m);
        const double zr = reference.FPoints[i].Re;
        const double zi = reference.FPoints[i].Im;
        const double absZ = std::hypot(zr, zi);
        TBuildStep step;
        step.C[kZ] = FeComplexMake(zr + zr, zi + zi, 0);
        step.C[kD] = FeComplexMake(1, 0, 0);
        step.C[kZZ] = FeComplexMake(1, 0, 0);
        step.Blocked = absZ == 0;
        step.SumA = absZ == 0 ? TFloatExp{} : FeFromDouble(0.5 / absZ);
        step.Length = 1;
        return step;
    };
    // Only the levels from kMinStepLevel up are kept; the lowest is merged straight from the
    // iterations. Each level's steps are merged in pairs, in order, as they come (the last of a
    // level of odd length moves up alone), and each step is stored as soon as it is made: only
    // one step a level waits for its partner, so the build needs no memory beyond the tree.
    constexpr int64_t kLowest = int64_t{1} << kMinStepLevel;
    const int64_t lowest = (last - 1) / kLowest + 1;
    std::vector<size_t> sizes{static_cast<size_t>(lowest)};
    while (sizes.back() > 1)
        sizes.push_back((sizes.back() + 1) / 2);
    const size_t levels = static_cast<size_t>(kMinStepLevel) + sizes.size();
    doubleTree.FLevels.resize(useFloatExp ? 0 : levels);
    floatExpTree.FLevels.resize(useFloatExp ? levels : 0);
    doubleTree.FSpan = last - 1;
    floatExpTree.FSpan = last - 1;
    for (size_t k = 0; k < sizes.size(); ++k) {
        const size_t level = static_cast<size_t>(kMinStepLevel) + k;
        if (useFloatExp)
            floatExpTree.FLevels[level].reserve(sizes[k]);
        else
            doubleTree.FLevels[level].reserve(sizes[k]);
    }
    const auto keep = [&](size_t k, const TBuildStep& s) {
        const size_t level = static_cast<size_t>(kMinStepLevel) + k;
        const TFloatExp radius = RadiusOf(s, kStepShare, dcMax);
        const TFloatExp square = RadiusOf(s, kSquareShare, dcMax);
        if (useFloatExp) {
            floatExpTree.FLevels[level].push_back({s.C, radius * radius, square * square});
            return;
        }
        TSkipStep<TDoubleMath> d{{}, FeToDouble(radius * radius), FeToDouble(square * square)};
        bool finite = std::isfinite(d.FRadius2) && std::isfinite(d.FSquareRadius2);
        for (size_t i = 0; i < kSkipTerms; ++i) {
            d.FTerms[i] = TFeMath::ToDouble(s.C[i]);
            finite = finite && std::isfinite(d.FTerms[i].Re) && std::isfinite(d.FTerms[i].Im);
        }
        if (!finite)
            d = {{}, 0, 0};
        doubleTree.FLevels[level].push_back(d);
    };
    // Work in merges: kLowest - 1 for each step of the lowest level, about as many for the
    // levels above together as the lowest level has steps.
    const double work = static_cast<double>(lowest) * kLowest;
    int64_t merged = 0;
    const auto report = [&] {
        if (stepProgress)
            stepProgress(std::min(1.0, static_cast<double>(merged) / work));
    };
    std::vector<std::optional<TBuildStep>> waiting(sizes.size());
    // Stores a step of kept level k and merges it up as far as partners wait.
    const auto add = [&](size_t k, TBuildStep step) {
        for (;;) {
            keep(k, step);
            ++merged;
            if (k + 1 == sizes.size())
                return;
            if (!waiting[k]) {
                waiting[k] = std::move(step);
                return;
            }
            step = Merge(*waiting[k], step);
            waiting[k].reset();
            ++k;
        }
    };
    report();
    for (int64_t m = 1; m < last; m += kLowest) {
        TBuildStep step = single(m);
        for (int64_t k = m + 1; k < std::min(m + kLowest, last); ++k)
            step = Merge(step, single(k));
        add(0, std::move(step));
        merged += kLowest - 1;
        if (((m - 1) & 0xFFFF) == 0) {
            if (stopped())
                return false;
            report();
        }
    }
    for (size_t k = 0; k + 1 < sizes.size(); ++k)
        if (waiting[k]) {
            TBuildStep alone = std::move(*waiting[k]);
            waiting[k].reset();
            add(k + 1, std::move(alone));
        }
    if (stepProgress)
        stepProgress(1.0);
    return true;
}

namespace {

// The view's grid: column x at XMin + x (XMax - XMin) / Width, row y at YMax - y (YMax - YMin) /
// Height.
struct TViewGrid {
    TMpReal Dx;
    TMpReal Dy;
};

void ColumnPoint(const TDeepView& view, const TViewGrid& grid, int32_t x, TMpReal& point) {
    mpfr_mul_si(point.Get(), grid.Dx.Get(), x, MPFR_RNDN);
    mpfr_add(point.Get(), point.Get(), view.XMin.Get(), MPFR_RNDN);
}

void RowPoint(const TDeepView& view, const TViewGrid& grid, int32_t y, TMpReal& point) {
    mpfr_mul_si(point.Get(), grid.Dy.Get(), y, MPFR_RNDN);
    mpfr_sub(point.Get(), view.YMax.Get(), point.Get(), MPFR_RNDN);
}

// Where a reference orbit that has not escaped is looked at for an attracting cycle, when the
// limit is at least 4 times as long.
constexpr int64_t kProofCheckpoints[] = {int64_t{1} << 14, int64_t{1} << 16};
// A computed orbit is asked at each of them: they are progress points.
static_assert(kProofCheckpoints[0] % kReferenceProgressEvery == 0 &&
              kProofCheckpoints[1] % kReferenceProgressEvery == 0);

// Sets aside the pixels proven never to escape, for the cycle of this period; true when that is
// all of them.
bool ProveInteriors(TDeepPicture& picture, const TDeepView& view, const TViewGrid& grid,
                    const TMpReal& re, const TMpReal& im, int64_t period,
                    const std::atomic<bool>* stop) {
    const TInteriorReference reference(re, im, picture.FPrecision, period);
    const TPixelPoints points{
        [&](int32_t column, TMpReal& point) { ColumnPoint(view, grid, column, point); },
        [&](int32_t row, TMpReal& point) { RowPoint(view, grid, row, point); }, picture.FWidth,
        picture.FHeight, picture.FPrecision};
    const int64_t budget =
        InteriorCheckBudget(int64_t{picture.FWidth} * picture.FHeight, picture.FMaxIt, period);
    picture.FProvenInterior = ProveInteriorBlocks(reference, re, im, points, budget, stop);
    return BlocksCoverPicture(picture.FProvenInterior, picture.FWidth, picture.FHeight);
}

// The pixel spacings of `view` at width x height pixels, at `bits` bits.
TViewGrid GridOf(const TDeepView& view, int32_t width, int32_t height, mpfr_prec_t bits) {
    TViewGrid grid{TMpReal(bits), TMpReal(bits)};
    mpfr_sub(grid.Dx.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
    mpfr_div_si(grid.Dx.Get(), grid.Dx.Get(), std::max(width, 1), MPFR_RNDN);
    mpfr_sub(grid.Dy.Get(), view.YMax.Get(), view.YMin.Get(), MPFR_RNDN);
    mpfr_div_si(grid.Dy.Get(), grid.Dy.Get(), std::max(height, 1), MPFR_RNDN);
    return grid;
}

// Whether a spacing of the grid is below the double path's reach.
bool NeedsFloatExp(const TViewGrid& grid) {
    int64_t spacingExponent = INT64_MAX;
    for (const TMpReal* d : {&grid.Dx, &grid.Dy})
        if (!mpfr_zero_p(d->Get()))
            spacingExponent = std::min<int64_t>(spacingExponent, mpfr_get_exp(d->Get()));
    return spacingExponent != INT64_MAX && spacingExponent < kDoubleSpacingExponent;
}

// The first `size` points of an orbit (with their floatexp excesses where it has them).
std::shared_ptr<TDeepReference> OrbitPrefix(const TDeepReference& orbit, int64_t size) {
    auto prefix = std::make_shared<TDeepReference>();
    prefix->FPoints.assign(orbit.FPoints.begin(), orbit.FPoints.begin() + size);
    if (!orbit.FExcess.empty())
        prefix->FExcess.assign(orbit.FExcess.begin(), orbit.FExcess.begin() + size);
    return prefix;
}

// Sets the picture's reference orbit of (re, im): a kept one when `references` has it, else
// computed (and kept there when it was computed to its end). `enough` sees a kept orbit at the
// checkpoints where a computed one would have been shown to it, and may end it there the same
// way. False when stopped.
bool ReferenceOrbitOf(TDeepPicture& picture, const TMpReal& re, const TMpReal& im,
                      const std::atomic<bool>* stop, const TDeepProgress& progress,
                      const TReferenceEnough& enough, TDeepReferenceCache* references) {
    TDeepReferenceCache::TKey key{re, im, ReferencePrecision(picture.FPrecision), picture.FMaxIt,
                                  picture.FUsesFloatExp};
    if (references)
        if (std::shared_ptr<const TDeepReference> kept = references->Find(key)) {
            for (const int64_t checkpoint : kProofCheckpoints)
                if (checkpoint <= kept->Last()) {
                    std::shared_ptr<TDeepReference> prefix = OrbitPrefix(*kept, checkpoint);
                    if (enough(*prefix)) {
                        picture.FReference = std::move(prefix);
                        return true;
                    }
                }
            picture.FReference = std::move(kept);
            if (progress)
                progress(picture.FReference->Last());
            return true;
        }
    auto orbit = std::make_shared<TDeepReference>();
    bool ended = false;
    const TReferenceEnough endsEarly = [&](const TDeepReference& orbitSoFar) {
        ended = enough(orbitSoFar);
        return ended;
    };
    if (!ComputeReferenceOrbit(key.Re, key.Im, key.Precision, picture.FMaxIt, *orbit, stop,
                               progress, picture.FUsesFloatExp, endsEarly))
        return false;
    picture.FReference = orbit;
    if (references && !ended)
        references->Keep(key, std::move(orbit));
    return true;
}

// The power of two at or above a non-negative size (zero for zero): the steps are built for
// offsets up to it, so that pictures whose largest offsets differ a little share them.
TFloatExp PowerOfTwoAtOrAbove(TFloatExp size) {
    if (size.M == 0)
        return size;
    return FeMake(1, size.M == 1 ? size.E : size.E + 1);
}

// Sets the picture's skip steps for offsets up to `dcMax`, rounded up to a power of two: kept ones
// when `references` has them for its orbit, else built (and kept there). False when stopped.
bool StepsOf(TDeepPicture& picture, TFloatExp dcMax, const std::atomic<bool>* stop,
             const TDeepStepProgress& stepProgress, TDeepReferenceCache* references) {
    const TFloatExp reach = PowerOfTwoAtOrAbove(dcMax);
    if (references)
        if (auto kept = references->FindSteps(picture.FReference, reach.E)) {
            picture.FSteps = std::move(kept);
            if (stepProgress) {
                stepProgress(0.0);
                stepProgress(1.0);
            }
            return true;
        }
    auto steps = std::make_shared<TDeepSteps>();
    if (!BuildSkipTrees(*picture.FReference, reach, picture.FUsesFloatExp, steps->Double,
                        steps->FloatExp, stop, stepProgress))
        return false;
    picture.FSteps = steps;
    if (references)
        references->KeepSteps(picture.FReference, reach.E, std::move(steps));
    return true;
}

// Fills the offsets, the reference orbit of (re, im) and the skip steps; false when stopped.
// With `proveInteriors`, tries the interior proofs at the first checkpoint the orbit passes
// whose period it settles on; when they hold every pixel, the orbit ends there, without steps.
// With `onlyALastingOrbitsSteps`, an orbit that escapes before MaxIt gets no steps either.
bool BuildAround(TDeepPicture& picture, const TDeepView& view, const TViewGrid& grid,
                 const TMpReal& re, const TMpReal& im, const std::atomic<bool>* stop,
                 const TDeepProgress& progress, const TDeepStepProgress& stepProgress,
                 bool proveInteriors, TDeepReferenceCache* references,
                 bool onlyALastingOrbitsSteps = false) {
    const mpfr_prec_t bits = picture.FPrecision;
    TMpReal point(bits);
    TFloatExp maxX{}, maxY{};
    picture.FColumnDc.clear();
    picture.FRowDc.clear();
    for (int32_t x = 0; x < picture.FWidth; ++x) {
        ColumnPoint(view, grid, x, point);
        picture.FColumnDc.push_back(SubtractToFe(point, re, bits));
        maxX = FeMax(maxX, FeAbs(picture.FColumnDc.back()));
    }
    for (int32_t y = 0; y < picture.FHeight; ++y) {
        RowPoint(view, grid, y, point);
        picture.FRowDc.push_back(SubtractToFe(point, im, bits));
        maxY = FeMax(maxY, FeAbs(picture.FRowDc.back()));
    }
    const TFloatExp dcMax = FeSqrt(maxX * maxX + maxY * maxY);
    bool tried = !proveInteriors, allProven = false;
    const TReferenceEnough enough = [&](const TDeepReference& orbitSoFar) {
        const int64_t done = static_cast<int64_t>(orbitSoFar.FPoints.size());
        const bool checkpoint =
            std::find(std::begin(kProofCheckpoints), std::end(kProofCheckpoints), done) !=
            std::end(kProofCheckpoints);
        if (tried || !checkpoint || 4 * done > picture.FMaxIt)
            return false;
        const std::optional<int64_t> period = SettledPeriod(orbitSoFar);
        if (!period)
            return false;
        tried = true;
        allProven = ProveInteriors(picture, view, grid, re, im, *period, stop);
        return allProven;
    };
    if (!ReferenceOrbitOf(picture, re, im, stop, progress, enough, references))
        return false;
    picture.FReferencePoint = {re, im};
    picture.FReferenceLasts = allProven || picture.FReference->Last() >= picture.FMaxIt;
    if (allProven || (onlyALastingOrbitsSteps && !picture.FReferenceLasts))
        return true;
    return StepsOf(picture, dcMax, stop, stepProgress, references);
}

} // namespace

mpfr_prec_t ReferencePrecision(mpfr_prec_t pictureBits) { return (pictureBits + 63) / 64 * 64; }

bool UsesFloatExpDeltas(const TDeepView& view, int32_t width, int32_t height) {
    return NeedsFloatExp(GridOf(view, width, height, DeepPrecision(view, width, height)));
}

std::shared_ptr<const TDeepPicture>
BuildDeepPicture(const TDeepView& view, int32_t width, int32_t height, int32_t maxIt,
                 const std::atomic<bool>* stop, const TDeepProgress& progress,
                 const TDeepStepProgress& stepProgress, bool proveInteriors,
                 TDeepReferenceCache* references, const TDeepPoint* keep) {
    constexpr int32_t kSamples = 16; // per side, when looking for a longer reference
    constexpr int32_t kSearches = 3;
    auto picture = std::make_shared<TDeepPicture>();
    picture->FWidth = std::max(width, 0);
    picture->FHeight = std::max(height, 0);
    picture->FMaxIt = std::max(maxIt, 0);
    const mpfr_prec_t bits = DeepPrecision(view, width, height);
    picture->FPrecision = bits;

    const TViewGrid grid = GridOf(view, width, height, bits);
    picture->FUsesFloatExp = NeedsFloatExp(grid);
    picture->FSpacing = FeFromMp(grid.Dx.Get());
    picture->FOneAxisMirrored = (mpfr_sgn(grid.Dx.Get()) < 0) != (mpfr_sgn(grid.Dy.Get()) < 0);

    TMpReal re(bits), im(bits);
    // A view within 80 bits that was sent to this engine iterates as it always did.
    const bool prove = proveInteriors && IsBeyondExtended(view, width, height);
    if (keep && ViewContains(view, *keep)) {
        mpfr_set(re.Get(), keep->Re.Get(), MPFR_RNDN);
        mpfr_set(im.Get(), keep->Im.Get(), MPFR_RNDN);
        if (!BuildAround(*picture, view, grid, re, im, stop, progress, stepProgress, prove,
                         references, true))
            return nullptr;
        if (picture->FReferenceLasts) {
            picture->FKeptReference = true;
            return picture;
        }
        picture->FProvenInterior.clear();
    }
    ReferencePointOf(view, bits, re, im);
    if (!BuildAround(*picture, view, grid, re, im, stop, progress, stepProgress, prove, references))
        return nullptr;

    // A reference that escapes before MaxIt serves pixels that outlast it badly: the sampled
    // pixel that lasts longest becomes the reference, while that helps.
    for (int32_t search = 0; search < kSearches && picture->FWidth > 0 && picture->FHeight > 0;
         ++search) {
        const int64_t last = picture->FReference->Last();
        if (last >= picture->FMaxIt ||
            BlocksCoverPicture(picture->FProvenInterior, picture->FWidth, picture->FHeight))
            break;
        int32_t best = -1, bestColumn = 0, bestRow = 0;
        for (int32_t sy = 0; sy < kSamples; ++sy)
            for (int32_t sx = 0; sx < kSamples; ++sx) {
                const int32_t column = (2 * sx + 1) * picture->FWidth / (2 * kSamples);
                const int32_t row = (2 * sy + 1) * picture->FHeight / (2 * kSamples);
                const int32_t count = DeepCount(*picture, column, row);
                if (count > best) {
                    best = count;
                    bestColumn = column;
                    bestRow = row;
                }
            }
        if (best <= last)
            break;
        auto candidate = std::make_shared<TDeepPicture>();
        candidate->FWidth = picture->FWidth;
        candidate->FHeight = picture->FHeight;
        candidate->FMaxIt = picture->FMaxIt;
        candidate->FPrecision = bits;
        candidate->FUsesFloatExp = picture->FUsesFloatExp;
        candidate->FSpacing = picture->FSpacing;
        candidate->FOneAxisMirrored = picture->FOneAxisMirrored;
        candidate->FProvenInterior = picture->FProvenInterior;
        ColumnPoint(view, grid, bestColumn, re);
        RowPoint(view, grid, bestRow, im);
        if (!BuildAround(*candidate, view, grid, re, im, stop, progress, stepProgress, false,
                         references))
            return nullptr;
        if (candidate->FReference->Last() <= last)
            break;
        picture = std::move(candidate);
    }
    return picture;
}

int32_t DeepCount(const TDeepPicture& picture, int32_t column, int32_t row) {
    if (IsProven(picture, column, row))
        return picture.FMaxIt;
    if (picture.FUsesFloatExp)
        return PixelCount(picture, picture.FSteps->FloatExp, column, row);
    return PixelCount(picture, picture.FSteps->Double, column, row);
}

template <class TMath>
void RowCountsOf(const TDeepPicture& picture, const TSkipTree<TMath>& steps, int32_t row,
                 const std::vector<int32_t>& walked, int32_t* counts, float* norms,
                 TDistanceVector* vectors, const std::atomic<bool>* stop) {
    if (vectors != nullptr)
        RowCounts<TMath, true>(picture, steps, row, walked, counts, norms, vectors, stop);
    else
        RowCounts<TMath, false>(picture, steps, row, walked, counts, norms, vectors, stop);
}

void DeepCountsRow(const TDeepPicture& picture, int32_t row, int32_t* counts,
                   const std::atomic<bool>* stop, float* escapeNorms, TDistanceVector* vectors) {
    if (escapeNorms != nullptr)
        std::fill(escapeNorms, escapeNorms + picture.FWidth, 0.0f);
    if (vectors != nullptr)
        std::fill(vectors, vectors + picture.FWidth, TDistanceVector{});
    std::vector<int32_t> walked;
    walked.reserve(static_cast<size_t>(picture.FWidth));
    std::vector<bool> proven(static_cast<size_t>(picture.FWidth), false);
    for (const TPixelBlock& block : picture.FProvenInterior)
        if (block.Y0 <= row && row <= block.Y1)
            std::fill(proven.begin() + block.X0, proven.begin() + block.X1 + 1, true);
    for (int32_t column = 0; column < picture.FWidth; ++column) {
        if (proven[static_cast<size_t>(column)])
            counts[column] = picture.FMaxIt;
        else
            walked.push_back(column);
    }
    if (picture.FUsesFloatExp)
        RowCountsOf(picture, picture.FSteps->FloatExp, row, walked, counts, escapeNorms, vectors,
                    stop);
    else
        RowCountsOf(picture, picture.FSteps->Double, row, walked, counts, escapeNorms, vectors,
                    stop);
}
