// The interior prover; docs/interior-proofs.md derives every bound here.
#include "InteriorProof.h"

#include "Kernels.h"

#include <cmath>

namespace interior {

namespace {

// Covers the roundings of a bound expression up to 8 operations deep: (1 - 2^-64)^8 K > 1.
constexpr long double kK = 1 + 0x1p-50L;
// Absolute slack added to every bound: far above all rounding errors in the subnormal range
// (2^-16446 each) together.
constexpr long double kTiny = 0x1p-8000L;
// The rounding errors of one step at two points of magnitude at most M: 2 (5.02 uX) M^2 +
// 2 uX (|c_re| + |c_im|) <= kStepError (M^2 + |c_re| + |c_im|), uX = 2^-64.
constexpr long double kStepError = 0x1p-60L;
static_assert(kStepError >= 2 * 5.02L * 0x1p-64L);

// >= |(re, im)|.
long double MagnitudeUp(long double re, long double im) {
    return std::sqrt(re * re + im * im) * (1 + 0x1p-60L) + kTiny;
}

// The disc holds every point within `distance` of (re, im).
bool Holds(const TDisc& disc, long double re, long double im, long double distance) {
    const long double apart = (std::fabs(re - disc.Re) + std::fabs(im - disc.Im)) * kK;
    return (apart + distance + kTiny) * kK <= disc.Radius;
}

// Newton's method for a point of period `period` of z^2 + c (exact formula, no proof needed: the
// disc check decides), from (x, y). The multiplier of the cycle through the result goes to
// (lambdaRe, lambdaIm). False when it does not settle.
bool CyclePoint(long double& x, long double& y, int32_t period, long double cRe, long double cIm,
                long double& lambdaRe, long double& lambdaIm) {
    for (int32_t round = 0; round < 10; ++round) {
        long double wx = x, wy = y, dx = 1, dy = 0;
        for (int32_t j = 0; j < period; ++j) {
            const long double ndx = 2 * (wx * dx - wy * dy);
            const long double ndy = 2 * (wx * dy + wy * dx);
            dx = ndx;
            dy = ndy;
            const long double nwx = wx * wx - wy * wy + cRe;
            wy = 2 * wx * wy + cIm;
            wx = nwx;
        }
        lambdaRe = dx;
        lambdaIm = dy;
        // A cycle that clearly repels here is not worth converging to (most orbits that escape
        // late linger near one).
        if (round == 0 && !(dx * dx + dy * dy <= 1.25L))
            return false;
        const long double ex = dx - 1, ey = dy;
        const long double gx = wx - x, gy = wy - y;
        const long double den = ex * ex + ey * ey;
        if (!(den > 0 && std::isfinite(den)))
            return false;
        const long double sx = (gx * ex + gy * ey) / den;
        const long double sy = (gy * ex - gx * ey) / den;
        if (!(std::fabs(sx) + std::fabs(sy) < 0.25L))
            return false;
        x -= sx;
        y -= sy;
        if (std::fabs(sx) + std::fabs(sy) <= 0x1p-60L * (std::fabs(x) + std::fabs(y)) + kTiny)
            return true;
    }
    return false;
}

// The range of x * x rounded, x in [lo, hi]: rounding to nearest is monotone, so the rounded
// squares of the endpoints (or 0) bound it.
void SquareRange(long double lo, long double hi, long double& squareLo, long double& squareHi) {
    const long double a = lo * lo, b = hi * hi;
    squareLo = lo > 0 ? a : hi < 0 ? b : 0;
    squareHi = a > b ? a : b;
}

} // namespace

// An exact value whose rounding lies strictly inside a bound lies inside it (monotone rounding;
// the bounds are representable).
bool BoxHolds(const TBox& box, long double re, long double im, long double distance) {
    if (distance == 0)
        return box.XLo <= re && re <= box.XHi && box.YLo <= im && im <= box.YHi;
    return box.XLo < re - distance && re + distance < box.XHi && box.YLo < im - distance &&
           im + distance < box.YHi;
}

bool BoxReturns(const TBox& box, int32_t period, long double cRe, long double cIm,
                long double bailout) {
    if (period < 1 || !(box.XLo <= box.XHi && box.YLo <= box.YHi) || !std::isfinite(bailout))
        return false;
    TBox b = box;
    for (int32_t j = 0; j < period; ++j) {
        long double x2Lo, x2Hi, y2Lo, y2Hi;
        SquareRange(b.XLo, b.XHi, x2Lo, x2Hi);
        SquareRange(b.YLo, b.YHi, y2Lo, y2Hi);
        // re2 + im2 rounded is at most the rounded sum of the largest rounded squares.
        if (!(x2Hi + y2Hi <= bailout))
            return false;
        // Each bound is the rounded exact operation on bounds of the operands, as in the loop.
        const long double xLo = (x2Lo - y2Hi) + cRe;
        const long double xHi = (x2Hi - y2Lo) + cRe;
        const long double p1 = (b.XLo * 2.0L) * b.YLo, p2 = (b.XLo * 2.0L) * b.YHi;
        const long double p3 = (b.XHi * 2.0L) * b.YLo, p4 = (b.XHi * 2.0L) * b.YHi;
        const long double yLo = std::fmin(std::fmin(p1, p2), std::fmin(p3, p4)) + cIm;
        const long double yHi = std::fmax(std::fmax(p1, p2), std::fmax(p3, p4)) + cIm;
        // (NaN anywhere fails here; fmin and fmax pass a NaN of one operand over.)
        if (!(std::isfinite(p1) && std::isfinite(p2) && std::isfinite(p3) && std::isfinite(p4) &&
              xLo <= xHi && yLo <= yHi))
            return false;
        b = {xLo, xHi, yLo, yHi};
    }
    return box.XLo <= b.XLo && b.XHi <= box.XHi && box.YLo <= b.YLo && b.YHi <= box.YHi;
}

bool DiscReturns(const TDisc& disc, int32_t period, long double cRe, long double cIm,
                 long double bailout) {
    if (period < 1 || !(disc.Radius >= 0) || !std::isfinite(bailout))
        return false;
    const long double cSize = std::fabs(cRe) + std::fabs(cIm);
    long double a = disc.Re, b = disc.Im, r = disc.Radius;
    for (int32_t j = 0; j < period; ++j) {
        // The disc around (a, b) of radius r holds the j-th rounded iterate of every point of
        // the first disc.
        const long double m = MagnitudeUp(a, b);
        const long double big = (m + r) * kK; // >= |z| for every z of the disc
        const long double big2 = big * big;
        // Every z of the disc passes the test: re*re + im*im rounded stays below big^2 (1 + uX)^2
        // (plus subnormal errors), at most the radius.
        if (!(big2 * kK + kTiny <= bailout))
            return false;
        // The plain step of the centre.
        const long double a2 = a * a;
        const long double b2 = b * b;
        const long double nb = (a * 2.0L) * b + cIm;
        const long double na = (a2 - b2) + cRe;
        // |z^2 - w^2| = |z - w| |z + w| <= r (2m + r), plus the roundings of the step at z and at
        // the centre.
        r = (r * ((m + m) + r) + kStepError * (big2 + cSize) + kTiny) * kK;
        a = na;
        b = nb;
    }
    // The disc of the period-th iterates lies in the first disc.
    return Holds(disc, a, b, r);
}

bool NeverEscapes(long double re, long double im, long double distance, long double cRe,
                  long double cIm, long double bailout, int32_t maxPeriod) {
    if (maxPeriod < 1 || !(distance >= 0) || !std::isfinite(bailout))
        return false;
    // Closest returns of the orbit from (re, im) (exact formula): the periods to try, smallest
    // first. A return closer than all before it is a candidate.
    constexpr int32_t kTries = 6;
    int32_t periods[kTries];
    int32_t candidates = 0;
    long double closest = INFINITY;
    long double x = re, y = im;
    for (int32_t p = 1; p <= maxPeriod && candidates < kTries; ++p) {
        const long double nx = x * x - y * y + cRe;
        y = 2 * x * y + cIm;
        x = nx;
        if (!(x * x + y * y <= bailout))
            return false;
        const long double apart = std::fabs(x - re) + std::fabs(y - im);
        if (apart < closest) {
            closest = apart;
            if (apart <= 0x1p-4L)
                periods[candidates++] = p;
        }
    }
    for (int32_t i = 0; i < candidates; ++i) {
        const int32_t period = periods[i];
        long double cx = re, cy = im, lambdaRe = 0, lambdaIm = 0;
        if (!CyclePoint(cx, cy, period, cRe, cIm, lambdaRe, lambdaIm))
            continue;
        const long double lambda = std::hypot(lambdaRe, lambdaIm);
        if (!(lambda < 1))
            continue;
        // Radii from just above the distance to the cycle point up to the scale on which the
        // cycle attracts (a disc much larger than 1 - |lambda| rarely maps into itself).
        const long double apart = std::fabs(re - cx) + std::fabs(im - cy) + distance;
        const long double limit = 1 - lambda;
        long double radius = std::fmax(2 * apart, 0x1p-60L * (1 + std::fabs(cx) + std::fabs(cy)));
        for (int32_t step = 0; step < 32 && radius <= 4 * limit && radius <= 0.5L; ++step) {
            const TDisc disc{cx, cy, radius};
            if (Holds(disc, re, im, distance) && DiscReturns(disc, period, cRe, cIm, bailout))
                return true;
            radius *= 4;
        }
    }
    return false;
}

bool ColumnNeverEscapes(const TInteriorJob& job, int32_t column, long double re, long double im,
                        long double distance, int64_t n) {
    const int32_t maxPeriod = PeriodLimit(n);
    if (job.IsJulia)
        return NeverEscapes(re, im, distance, job.CRe, job.CIm, job.Bailout, maxPeriod);
    const long double x = job.ColumnX[column];
    return NeverEscapes(re, im, distance, x, job.Y, JuliaBailout(x, job.Y), maxPeriod);
}

} // namespace interior
