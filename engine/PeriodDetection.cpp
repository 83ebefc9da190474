#include "PeriodDetection.h"

#include "MpComplex.h"

#include <algorithm>
#include <vector>

namespace {

// Radii and magnitudes: few bits, every operation rounded up (or down for lower bounds).
constexpr mpfr_prec_t kRadiusBits = 64;

// The orbit of 0 under z -> z^2 + c for every c of a disc, as one ball per iterate.
class TBallOrbit {
public:
    TBallOrbit(const TMpReal& re, const TMpReal& im, const TMpReal& radius)
        : FPrecision(PrecisionForRadius(radius)), FC(re, im, FPrecision), FZ(FPrecision),
          FScratch(FPrecision), FRadius(kRadiusBits), FDiscRadius(kRadiusBits), FAbsC(kRadiusBits),
          FAbsZ(kRadiusBits), FT(kRadiusBits), FE(kRadiusBits) {
        // The disc around the rounded centre that holds the given disc.
        TMpComplex exact(re, im, std::max(re.Precision(), im.Precision()));
        SubComplex(exact, exact, FC);
        AbsComplex(FT, exact, MPFR_RNDU);
        mpfr_add(FDiscRadius.Get(), radius.Get(), FT.Get(), MPFR_RNDU);
        AbsComplex(FAbsC, FC, MPFR_RNDU);
    }

    // Moves to the next iterate: Z' = Z^2 + C rounded to nearest, and
    // R' = (2|Z| + R) R + r + 2^(3-P) (|Z|^2 + |C|), where the last term bounds the rounding of
    // Z' (docs/finder.md).
    void Step() {
        AbsComplex(FAbsZ, FZ, MPFR_RNDU);
        mpfr_mul_2ui(FT.Get(), FAbsZ.Get(), 1, MPFR_RNDU);
        mpfr_add(FT.Get(), FT.Get(), FRadius.Get(), MPFR_RNDU);
        mpfr_mul(FT.Get(), FT.Get(), FRadius.Get(), MPFR_RNDU);
        mpfr_sqr(FE.Get(), FAbsZ.Get(), MPFR_RNDU);
        mpfr_add(FE.Get(), FE.Get(), FAbsC.Get(), MPFR_RNDU);
        mpfr_mul_2si(FE.Get(), FE.Get(), 3 - static_cast<long>(FPrecision), MPFR_RNDU);
        mpfr_add(FT.Get(), FT.Get(), FE.Get(), MPFR_RNDU);
        mpfr_add(FRadius.Get(), FT.Get(), FDiscRadius.Get(), MPFR_RNDU);
        SquareAdd(FZ, FC, FScratch);
    }

    // A lower bound of |Z|: the ball may contain 0 when it is at most the radius.
    bool MayContainZero() {
        AbsComplex(FAbsZ, FZ, MPFR_RNDD);
        return mpfr_lessequal_p(FAbsZ.Get(), FRadius.Get()) != 0;
    }
    // Every point of the ball lies beyond 2: every orbit of the disc escapes.
    bool Escaped() {
        AbsComplex(FAbsZ, FZ, MPFR_RNDD);
        mpfr_sub(FT.Get(), FAbsZ.Get(), FRadius.Get(), MPFR_RNDD);
        return mpfr_cmp_ui(FT.Get(), 2) > 0;
    }
    // The ball may meet the ball (centre, radius).
    bool MayMeet(const TMpComplex& centre, const TMpReal& radius) {
        TMpComplex difference(FPrecision + 8);
        SubComplex(difference, FZ, centre);
        TMpReal distance(kRadiusBits);
        TMpReal reach(kRadiusBits);
        // The difference is rounded once per part: its magnitude lower bound is scaled down by
        // 2^-(P+8) relative, well within the slack below.
        AbsComplex(distance, difference, MPFR_RNDD);
        mpfr_mul_2si(FT.Get(), distance.Get(), -static_cast<long>(FPrecision), MPFR_RNDU);
        mpfr_sub(distance.Get(), distance.Get(), FT.Get(), MPFR_RNDD);
        mpfr_add(reach.Get(), FRadius.Get(), radius.Get(), MPFR_RNDU);
        return mpfr_lessequal_p(distance.Get(), reach.Get()) != 0;
    }

    const TMpComplex& Centre() const { return FZ; }
    const TMpReal& Radius() const { return FRadius; }

private:
    mpfr_prec_t FPrecision;
    TMpComplex FC;
    TMpComplex FZ;
    TMpScratch FScratch;
    TMpReal FRadius;
    TMpReal FDiscRadius;
    TMpReal FAbsC;
    TMpReal FAbsZ;
    TMpReal FT;
    TMpReal FE;
};

std::string EscapedText(int64_t n) {
    return "every orbit of the disc escapes by iteration " + std::to_string(n);
}

} // namespace

mpfr_prec_t PrecisionForRadius(const TMpReal& radius) {
    const long exponent = mpfr_zero_p(radius.Get()) ? 0 : mpfr_get_exp(radius.Get());
    return std::max<mpfr_prec_t>(64, 64 - exponent);
}

TPeriodSearch DetectPeriod(const TMpReal& re, const TMpReal& im, const TMpReal& radius,
                           int64_t maxPeriod, const TFinderCallbacks& callbacks) {
    TBallOrbit orbit(re, im, radius);
    TFinderTicker ticker(callbacks, maxPeriod);
    for (int64_t n = 1; n <= maxPeriod; ++n) {
        ticker.Tick(n);
        orbit.Step();
        if (orbit.MayContainZero())
            return {n, {}};
        if (orbit.Escaped())
            return {std::nullopt, EscapedText(n)};
    }
    // Typically a disc inside a component, away from its nucleus: the balls shrink around the
    // attracting cycle and never reach 0.
    return {std::nullopt, "no period up to " + std::to_string(maxPeriod) +
                              " (a larger radius may take in a nucleus)"};
}

TPreperiodSearch DetectPreperiod(const TMpReal& re, const TMpReal& im, const TMpReal& radius,
                                 int64_t maxIterations, const TFinderCallbacks& callbacks) {
    TBallOrbit orbit(re, im, radius);
    TFinderTicker ticker(callbacks, maxIterations);
    // Balls 2 .. n-1, index m - 2.
    std::vector<std::pair<TMpComplex, TMpReal>> earlier;
    for (int64_t n = 1; n <= maxIterations; ++n) {
        ticker.Tick(n);
        orbit.Step();
        for (int64_t m = n - 1; m >= 2; --m) {
            const auto& [centre, ballRadius] = earlier[static_cast<size_t>(m - 2)];
            if (orbit.MayMeet(centre, ballRadius))
                return {m, n - m, {}};
        }
        if (orbit.Escaped())
            return {std::nullopt, std::nullopt, EscapedText(n)};
        if (n >= 2)
            earlier.emplace_back(orbit.Centre(), orbit.Radius());
    }
    return {std::nullopt, std::nullopt,
            "no preperiodic orbit up to iteration " + std::to_string(maxIterations)};
}
