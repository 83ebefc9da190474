#include "DeepKernel.h"

#include <algorithm>
#include <cmath>

namespace {

// A bilinear step is used while the dropped square term stays below this share of the kept one.
constexpr double kBlaRelative = 0x1p-45;
// Relative band around the escape radius inside which the escape test is made exactly.
constexpr double kNearRadius = 0x1p-40;
// The double path keeps squared offsets normal: its pixel spacing is at least 2^-480.
constexpr int64_t kDoubleSpacingExponent = -480;

struct TBuildStep {
    TFeComplex A;
    TFeComplex B;
    TFloatExp Radius;
    int64_t Length = 0;
};

TBuildStep Merge(const TBuildStep& x, const TBuildStep& y, TFloatExp dcMax) {
    TBuildStep z;
    z.A = y.A * x.A;
    z.B = y.A * x.B + y.B;
    z.Length = x.Length + y.Length;
    if (x.Radius.M == 0)
        return z;
    const TFloatExp room = y.Radius - FeSqrt(FeNorm(x.B)) * dcMax;
    if (!FeIsPositive(room))
        return z;
    const TFloatExp absA = FeSqrt(FeNorm(x.A));
    if (absA.M == 0) {
        z.Radius = x.Radius;
        return z;
    }
    const TFloatExp limit = FeDivide(room, absA);
    z.Radius = FeLessNonNegative(limit, x.Radius) ? limit : x.Radius;
    return z;
}

template <class TMath>
typename TMath::TReal ExcessAt(const TDeepPicture& p, int64_t m, typename TMath::TComplex z) {
    const size_t i = static_cast<size_t>(m);
    const TDeepPicture::TOrbitPoint& point = p.FOrbit[i];
    typename TMath::TReal excess;
    if constexpr (std::is_same_v<TMath, TDoubleMath>)
        excess = point.Excess;
    else
        excess = p.FReference.FExcess[i];
    // |Z + z|^2 - 4 = (|Z|^2 - 4) + 2 Re(conj(Z) z) + |z|^2
    return TMath::AddReal(TMath::AddReal(excess, TMath::Dot2(point.Re, point.Im, z)),
                          TMath::Norm(z));
}

// The walk of one pixel's orbit, one pass (a bilinear or a single step) at a time.
template <class TMath>
class TPixelWalk {
public:
    using TComplex = typename TMath::TComplex;
    using TReal = typename TMath::TReal;

    TPixelWalk(const TDeepPicture& p, const TBlaTree<TMath>& bla, TComplex dc)
        : FOrbit(p.FOrbit.data()), FBla(&bla), FLast(p.FReference.Last()), FMaxIt(p.FMaxIt),
          FDc(dc), FPicture(&p) {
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

    // One pass; false once the count is known.
    bool Step() {
        if (FN >= FMaxIt) {
            // A bilinear step that reaches MaxIt passed no escape.
            FN = FMaxIt;
            return false;
        }
        const TDeepPicture::TOrbitPoint& point = FOrbit[FM];
        const TComplex full = TMath::Add(TMath::FromDouble(point.Re, point.Im), FZ);
        const TComplexD approx = TMath::ToDouble(full);
        const double s = approx.Re * approx.Re + approx.Im * approx.Im;
        if (s > FAbove)
            return false;
        if (!(s < FBelow) &&
            TMath::IsPositive(TMath::SubReal(ExcessAt<TMath>(*FPicture, FM, FZ), FCExcess)))
            return false;
        if (FM == FLast || TMath::Less(TMath::Norm(full), TMath::Norm(FZ))) {
            FZ = full;
            FM = 0;
        } else if (FM > 0) {
            if (const auto* step = FBla->Find(FM, TMath::Norm(FZ))) {
                FZ = TMath::Add(TMath::Mul(step->FA, FZ), TMath::Mul(step->FB, FDc));
                FM += step->FLength;
                FN += step->FLength;
                return true;
            }
        }
        const double zr = FOrbit[FM].Re;
        const double zi = FOrbit[FM].Im;
        FZ = TMath::Add(TMath::Add(TMath::MulDouble(zr + zr, zi + zi, FZ), TMath::Square(FZ)), FDc);
        ++FM;
        ++FN;
        return true;
    }

    int32_t Count() const { return static_cast<int32_t>(FN); }

private:
    const TDeepPicture::TOrbitPoint* FOrbit;
    const TBlaTree<TMath>* FBla;
    int64_t FLast;
    int64_t FMaxIt;
    TComplex FDc;
    const TDeepPicture* FPicture;
    TReal FCExcess{};
    double FAbove = 0;
    double FBelow = 0;
    TComplex FZ{};
    int64_t FM = 0;
    int64_t FN = 0;
};

template <class TMath>
TPixelWalk<TMath> WalkOf(const TDeepPicture& p, const TBlaTree<TMath>& bla, int32_t column,
                         int32_t row) {
    return TPixelWalk<TMath>(
        p, bla,
        TMath::Make(p.FColumnDc[static_cast<size_t>(column)], p.FRowDc[static_cast<size_t>(row)]));
}

template <class TMath>
int32_t PixelCount(const TDeepPicture& p, const TBlaTree<TMath>& bla, int32_t column, int32_t row) {
    TPixelWalk<TMath> walk = WalkOf(p, bla, column, row);
    while (walk.Step()) {
    }
    return walk.Count();
}

template <class TMath>
void RowCounts(const TDeepPicture& p, const TBlaTree<TMath>& bla, int32_t row, int32_t* counts,
               const std::atomic<bool>* stop) {
    for (int32_t column = 0; column < p.FWidth; ++column) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        counts[column] = PixelCount(p, bla, column, row);
    }
}

TFloatExp SubtractToFe(const TMpReal& a, const TMpReal& b, mpfr_prec_t precision) {
    TMpReal d(precision);
    mpfr_sub(d.Get(), a.Get(), b.Get(), MPFR_RNDN);
    return FeFromMp(d.Get());
}

} // namespace

bool BuildBlaTrees(const TDeepReference& reference, TFloatExp dcMax, bool useFloatExp,
                   TBlaTree<TDoubleMath>& doubleTree, TBlaTree<TFeMath>& floatExpTree,
                   const std::atomic<bool>* stop) {
    doubleTree.FLevels.clear();
    floatExpTree.FLevels.clear();
    const int64_t last = reference.Last();
    if (last < 2)
        return true;
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    std::vector<std::vector<TBuildStep>> levels(1);
    levels[0].reserve(static_cast<size_t>(last - 1));
    for (int64_t m = 1; m < last; ++m) {
        const size_t i = static_cast<size_t>(m);
        const double zr = reference.FRe[i];
        const double zi = reference.FIm[i];
        const double absZ = std::hypot(zr, zi);
        // Linear while |z|^2 <= kBlaRelative |2 Z z|; no escape while |Z| + |z| <= 2.
        const double radius = std::min(kBlaRelative * 2 * absZ, 0.5 * std::max(0.0, 2 - absZ));
        levels[0].push_back(
            {FeComplexMake(zr + zr, zi + zi, 0), FeComplexMake(1, 0, 0), FeFromDouble(radius), 1});
        if ((m & 0xFFFF) == 0 && stopped())
            return false;
    }
    while (levels.back().size() > 1) {
        const std::vector<TBuildStep>& below = levels.back();
        std::vector<TBuildStep> next;
        next.reserve((below.size() + 1) / 2);
        for (size_t j = 0; j < below.size(); j += 2)
            next.push_back(j + 1 < below.size() ? Merge(below[j], below[j + 1], dcMax) : below[j]);
        if (stopped())
            return false;
        levels.push_back(std::move(next));
    }
    for (const std::vector<TBuildStep>& level : levels) {
        if (useFloatExp) {
            auto& out = floatExpTree.FLevels.emplace_back();
            out.reserve(level.size());
            for (const TBuildStep& s : level)
                out.push_back({s.A, s.B, s.Radius * s.Radius, s.Length});
        } else {
            auto& out = doubleTree.FLevels.emplace_back();
            out.reserve(level.size());
            for (const TBuildStep& s : level) {
                TBla<TDoubleMath> d{TFeMath::ToDouble(s.A), TFeMath::ToDouble(s.B),
                                    FeToDouble(s.Radius * s.Radius), s.Length};
                if (!std::isfinite(d.FA.Re) || !std::isfinite(d.FA.Im) || !std::isfinite(d.FB.Re) ||
                    !std::isfinite(d.FB.Im) || !std::isfinite(d.FRadius2))
                    d = {{}, {}, 0, s.Length};
                out.push_back(d);
            }
        }
    }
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

// Fills the offsets, the reference orbit of (re, im) and the bilinear steps; false when stopped.
bool BuildAround(TDeepPicture& picture, const TDeepView& view, const TViewGrid& grid,
                 const TMpReal& re, const TMpReal& im, const std::atomic<bool>* stop,
                 const TDeepProgress& progress) {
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
    if (!ComputeReferenceOrbit(re, im, bits, picture.FMaxIt, picture.FReference, stop, progress))
        return false;
    const TDeepReference& ref = picture.FReference;
    picture.FOrbit.clear();
    picture.FOrbit.reserve(ref.FRe.size());
    for (size_t i = 0; i < ref.FRe.size(); ++i)
        picture.FOrbit.push_back({ref.FRe[i], ref.FIm[i], FeToDouble(ref.FExcess[i])});
    return BuildBlaTrees(ref, dcMax, picture.FUsesFloatExp, picture.FBlaDouble,
                         picture.FBlaFloatExp, stop);
}

} // namespace

std::shared_ptr<const TDeepPicture> BuildDeepPicture(const TDeepView& view, int32_t width,
                                                     int32_t height, int32_t maxIt,
                                                     const std::atomic<bool>* stop,
                                                     const TDeepProgress& progress) {
    constexpr int32_t kSamples = 16; // per side, when looking for a longer reference
    constexpr int32_t kSearches = 3;
    auto picture = std::make_shared<TDeepPicture>();
    picture->FWidth = std::max(width, 0);
    picture->FHeight = std::max(height, 0);
    picture->FMaxIt = std::max(maxIt, 0);
    const mpfr_prec_t bits = DeepPrecision(view, width, height);
    picture->FPrecision = bits;

    TViewGrid grid{TMpReal(bits), TMpReal(bits)};
    mpfr_sub(grid.Dx.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
    mpfr_div_si(grid.Dx.Get(), grid.Dx.Get(), std::max(width, 1), MPFR_RNDN);
    mpfr_sub(grid.Dy.Get(), view.YMax.Get(), view.YMin.Get(), MPFR_RNDN);
    mpfr_div_si(grid.Dy.Get(), grid.Dy.Get(), std::max(height, 1), MPFR_RNDN);
    int64_t spacingExponent = INT64_MAX;
    for (const TMpReal* d : {&grid.Dx, &grid.Dy})
        if (!mpfr_zero_p(d->Get()))
            spacingExponent = std::min<int64_t>(spacingExponent, mpfr_get_exp(d->Get()));
    picture->FUsesFloatExp =
        spacingExponent != INT64_MAX && spacingExponent < kDoubleSpacingExponent;

    TMpReal re(bits), im(bits);
    mpfr_add(re.Get(), view.XMin.Get(), view.XMax.Get(), MPFR_RNDN);
    mpfr_div_2ui(re.Get(), re.Get(), 1, MPFR_RNDN);
    mpfr_add(im.Get(), view.YMin.Get(), view.YMax.Get(), MPFR_RNDN);
    mpfr_div_2ui(im.Get(), im.Get(), 1, MPFR_RNDN);
    if (!BuildAround(*picture, view, grid, re, im, stop, progress))
        return nullptr;

    // A reference that escapes before MaxIt serves pixels that outlast it badly: the sampled
    // pixel that lasts longest becomes the reference, while that helps.
    for (int32_t search = 0; search < kSearches && picture->FWidth > 0 && picture->FHeight > 0;
         ++search) {
        const int64_t last = picture->FReference.Last();
        if (last >= picture->FMaxIt)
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
        ColumnPoint(view, grid, bestColumn, re);
        RowPoint(view, grid, bestRow, im);
        if (!BuildAround(*candidate, view, grid, re, im, stop, progress))
            return nullptr;
        if (candidate->FReference.Last() <= last)
            break;
        picture = std::move(candidate);
    }
    return picture;
}

int32_t DeepCount(const TDeepPicture& picture, int32_t column, int32_t row) {
    if (picture.FUsesFloatExp)
        return PixelCount(picture, picture.FBlaFloatExp, column, row);
    return PixelCount(picture, picture.FBlaDouble, column, row);
}

void DeepCountsRow(const TDeepPicture& picture, int32_t row, int32_t* counts,
                   const std::atomic<bool>* stop) {
    if (picture.FUsesFloatExp)
        RowCounts(picture, picture.FBlaFloatExp, row, counts, stop);
    else
        RowCounts(picture, picture.FBlaDouble, row, counts, stop);
}
