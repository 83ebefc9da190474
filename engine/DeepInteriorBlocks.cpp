#include "DeepInteriorBlocks.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <utility>

namespace {

const TFloatExp kUp = FeFromDouble(1 + 0x1p-40);

TFloatExp Twice(TFloatExp a) { return a.M == 0 ? a : TFloatExp{a.M, a.E + 1}; }

// One axis of a block: the middle of its first and last points less the reference's
// coordinate, half their distance (rounded up), and a bound on the middle's rounding.
struct TAxisOffsets {
    TFloatExp Middle;
    TFloatExp Half;
    TFloatExp Error;
};

TAxisOffsets AxisOffsets(const std::function<void(int32_t, TMpReal&)>& pointOf, int32_t first,
                         int32_t last, const TMpReal& centre, mpfr_prec_t precision) {
    const mpfr_prec_t work = precision + 64;
    TMpReal a(precision), b(precision);
    pointOf(first, a);
    pointOf(last, b);
    // The points are monotone in their index: every point of the block lies between these.
    if (mpfr_cmp(a.Get(), b.Get()) > 0)
        std::swap(a, b);
    TMpReal middle(work), half(work);
    mpfr_add(middle.Get(), a.Get(), b.Get(), MPFR_RNDN);
    mpfr_div_2ui(middle.Get(), middle.Get(), 1, MPFR_RNDN);
    mpfr_sub(middle.Get(), middle.Get(), centre.Get(), MPFR_RNDN);
    mpfr_sub(half.Get(), b.Get(), a.Get(), MPFR_RNDU);
    mpfr_div_2ui(half.Get(), half.Get(), 1, MPFR_RNDU);
    TAxisOffsets axis;
    axis.Middle = FeFromMp(middle.Get());
    axis.Half = FeFromMp(half.Get()) * kUp;
    // Two roundings at `work` bits of values below |a| + |b| + |centre|, and one to floatexp.
    const double scale = std::fabs(mpfr_get_d(a.Get(), MPFR_RNDA)) +
                         std::fabs(mpfr_get_d(b.Get(), MPFR_RNDA)) +
                         std::fabs(mpfr_get_d(centre.Get(), MPFR_RNDA));
    axis.Error =
        FeMake(scale, 2 - static_cast<int64_t>(work)) + FeAbs(axis.Middle) * FeMake(1, -52);
    return axis;
}

} // namespace

TFeDisc BlockOffsets(const TPixelBlock& block, const TPixelPoints& points, const TMpReal& re,
                     const TMpReal& im) {
    const TAxisOffsets x = AxisOffsets(points.Column, block.X0, block.X1, re, points.Precision);
    const TAxisOffsets y = AxisOffsets(points.Row, block.Y0, block.Y1, im, points.Precision);
    TFeDisc disc;
    const int64_t e = std::max(x.Middle.E, y.Middle.E);
    disc.Centre =
        FeComplexMake(FeScale(x.Middle.M, x.Middle.E - e), FeScale(y.Middle.M, y.Middle.E - e), e);
    // The shared exponent may round the smaller part: within 2^-1000 of the larger.
    const TFloatExp sharing = (FeAbs(x.Middle) + FeAbs(y.Middle)) * FeMake(1, -1000);
    disc.Radius =
        (FeSqrt(x.Half * x.Half + y.Half * y.Half) * kUp + x.Error + y.Error + sharing) * kUp;
    return disc;
}

std::vector<TPixelBlock> ProveInteriorBlocks(const TInteriorReference& reference, const TMpReal& re,
                                             const TMpReal& im, const TPixelPoints& points,
                                             int64_t maxChecks, const std::atomic<bool>* stop) {
    constexpr int32_t kSmallestSide = 8;
    struct TPending {
        TPixelBlock Block;
        TFeComplex Guess;       // the cycle point of the block it was cut from
        double Multiplier = 0;  // of that cycle (2: there was none)
        TFloatExp Reach;        // that cycle's OffsetReach (0: none)
        int64_t FromCentre = 0; // squared distance of the block's middle from the picture's
        // Blocks cut from one with an attracting cycle first, then those nearer the picture's
        // centre (whose orbit settled on the cycle), then larger ones.
        bool operator<(const TPending& other) const {
            const bool attracted = Multiplier < 1, otherAttracted = other.Multiplier < 1;
            if (attracted != otherAttracted)
                return !attracted;
            if (FromCentre != other.FromCentre)
                return FromCentre > other.FromCentre;
            return Block.Pixels() < other.Block.Pixels();
        }
    };
    std::vector<TPixelBlock> proven;
    if (points.Width <= 0 || points.Height <= 0)
        return proven;
    std::priority_queue<TPending> queue;
    queue.push({{0, 0, points.Width - 1, points.Height - 1}, {}, 0, {}, 0});
    for (int64_t checks = 0; !queue.empty() && checks < maxChecks;) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        const TPending pending = queue.top();
        queue.pop();
        const TPixelBlock& block = pending.Block;
        const TFeDisc offsets = BlockOffsets(block, points, re, im);
        // A block whose disc of offsets is wider than half the reach its parent's cycle suggests
        // (checks prove about half of it) is cut without a check.
        TInteriorAttempt attempt;
        if (pending.Reach.M == 0 || !FeLessNonNegative(pending.Reach, Twice(offsets.Radius))) {
            attempt = TryOffsets(reference, offsets, pending.Guess);
            ++checks;
        } else {
            attempt.CyclePoint = pending.Guess;
            attempt.Multiplier = pending.Multiplier;
            attempt.OffsetReach = pending.Reach;
        }
        if (attempt.Proven) {
            proven.push_back(block);
            continue;
        }
        const int32_t width = block.X1 - block.X0 + 1;
        const int32_t height = block.Y1 - block.Y0 + 1;
        const bool splitX = width >= 2 * kSmallestSide;
        const bool splitY = height >= 2 * kSmallestSide;
        if (!splitX && !splitY)
            continue;
        const int32_t xCut = splitX ? block.X0 + width / 2 : block.X1 + 1;
        const int32_t yCut = splitY ? block.Y0 + height / 2 : block.Y1 + 1;
        const TFeComplex guess = attempt.CyclePoint.value_or(pending.Guess);
        const auto cut = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            const int64_t dx = int64_t{x0} + x1 - (points.Width - 1);
            const int64_t dy = int64_t{y0} + y1 - (points.Height - 1);
            queue.push({{x0, y0, x1, y1},
                        guess,
                        attempt.Multiplier,
                        attempt.OffsetReach,
                        dx * dx + dy * dy});
        };
        cut(block.X0, block.Y0, xCut - 1, yCut - 1);
        if (splitX)
            cut(xCut, block.Y0, block.X1, yCut - 1);
        if (splitY)
            cut(block.X0, yCut, xCut - 1, block.Y1);
        if (splitX && splitY)
            cut(xCut, yCut, block.X1, block.Y1);
    }
    return proven;
}

int64_t InteriorCheckBudget(int64_t pixels, int64_t maxIt, int64_t period) {
    const double p = static_cast<double>(std::max<int64_t>(period, 1));
    const double byCost = static_cast<double>(pixels) * static_cast<double>(maxIt) / (8 * p * p);
    return std::max<int64_t>(1, std::min(pixels / 64, static_cast<int64_t>(byCost)));
}

bool BlocksCoverPicture(const std::vector<TPixelBlock>& blocks, int32_t width, int32_t height) {
    int64_t pixels = 0;
    for (const TPixelBlock& block : blocks)
        pixels += block.Pixels();
    return width > 0 && height > 0 && pixels == int64_t{width} * height;
}
