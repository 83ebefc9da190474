/*
 * Encloses the orbit of 0 under z^2 + c, for a whole disc of parameters at once, in one ball per
 * iterate. A period is read off the first ball that may hold 0, a preperiod off the first that may
 * meet an earlier ball. Both searches build a TBallOrbit, advance it once per n and only then
 * query it. Bounds are rounded so that a hit means "possible" and a miss is certain. Queries
 * overwrite shared scratch fields, so even they must not run concurrently on one orbit.
 */
#include "PeriodDetection.h"

#include <algorithm>
#include <vector>

namespace {

std::string EscapedText(int64_t n) {
    return "every orbit of the disc escapes by iteration " + std::to_string(n);
}

} // namespace

TBallOrbit::TBallOrbit(const TMpReal& re, const TMpReal& im, const TMpReal& radius)
    : FPrecision(PrecisionForRadius(radius)), FC(re, im, FPrecision), FZ(FPrecision),
      FScratch(FPrecision), FRadius(kBallRadiusBits), FDiscRadius(kBallRadiusBits),
      FAbsC(kBallRadiusBits), FAbsZ(kBallRadiusBits), FT(kBallRadiusBits), FE(kBallRadiusBits) {
    // FC is rounded to FPrecision bits and may sit beside the true centre. Adding the length of
    // that shift to the radius keeps the whole requested disc inside the one around FC.
    TMpComplex exact(re, im, std::max(re.Precision(), im.Precision()));
    SubComplex(exact, exact, FC);
    AbsComplex(FT, exact, MPFR_RNDU);
    mpfr_add(FDiscRadius.Get(), radius.Get(), FT.Get(), MPFR_RNDU);
    AbsComplex(FAbsC, FC, MPFR_RNDU);
}

// The radius must be updated before SquareAdd replaces FZ, as its bound uses the old centre. From
// Z = 0 and R = 0 the first step gives centre C and radius r + 2^(3-P) |C|.
void TBallOrbit::Step() {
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

bool TBallOrbit::MayContainZero() {
    AbsComplex(FAbsZ, FZ, MPFR_RNDD);
    return mpfr_lessequal_p(FAbsZ.Get(), FRadius.Get()) != 0;
}

void TBallOrbit::DistanceToZeroInRadii(TMpReal& ratio) {
    AbsComplex(FAbsZ, FZ, MPFR_RNDN);
    mpfr_div(ratio.Get(), FAbsZ.Get(), FRadius.Get(), MPFR_RNDN);
}

bool TBallOrbit::Escaped() {
    AbsComplex(FAbsZ, FZ, MPFR_RNDD);
    mpfr_sub(FT.Get(), FAbsZ.Get(), FRadius.Get(), MPFR_RNDD);
    return mpfr_cmp_ui(FT.Get(), 2) > 0;
}

bool TBallOrbit::MayMeet(const TMpComplex& centre, const TMpReal& radius) {
    TMpComplex difference(FPrecision + 8);
    SubComplex(difference, FZ, centre);
    TMpReal distance(kBallRadiusBits);
    TMpReal reach(kBallRadiusBits);
    // Each part of the difference is rounded once, by at most 2^-(P+8) of itself: taking 2^-P
    // of the distance off keeps it a lower bound.
    AbsComplex(distance, difference, MPFR_RNDD);
    mpfr_mul_2si(reach.Get(), distance.Get(), -static_cast<long>(FPrecision), MPFR_RNDU);
    mpfr_sub(distance.Get(), distance.Get(), reach.Get(), MPFR_RNDD);
    mpfr_add(reach.Get(), FRadius.Get(), radius.Get(), MPFR_RNDU);
    return mpfr_lessequal_p(distance.Get(), reach.Get()) != 0;
}

// A radius of 2^-100 has MPFR exponent -99 (mantissas lie in [1/2, 1)) and gives 163 bits. A
// radius of 1 would give 63 and is raised to 64; zero has no exponent.
mpfr_prec_t PrecisionForRadius(const TMpReal& radius) {
    const long exponent = mpfr_zero_p(radius.Get()) ? 0 : mpfr_get_exp(radius.Get());
    return std::max<mpfr_prec_t>(64, 64 - exponent);
}

TPeriodSearch DetectPeriod(const TMpReal& re, const TMpReal& im, const TMpReal& radius,
                           int64_t maxPeriod, const TFinderCallbacks& callbacks) {
    TBallOrbit orbit(re, im, radius);
    TFinderTicker ticker(callbacks, maxPeriod);
    TMpReal ratio(kBallRadiusBits);
    TMpReal nearest(kBallRadiusBits);
    mpfr_set_inf(nearest.Get(), 1);
    int64_t candidate = 0;
    for (int64_t n = 1; n <= maxPeriod; ++n) {
        ticker.Tick(n);
        orbit.Step();
        if (orbit.MayContainZero())
            return {n, std::nullopt, {}};
        if (orbit.Escaped())
            return {std::nullopt, std::nullopt, EscapedText(n)};
        orbit.DistanceToZeroInRadii(ratio);
        // Doubling first means only a clear improvement counts: with nearest at 10, a ratio of 6
        // (doubled, 12) changes nothing, while 4 (doubled, 8) makes n the candidate and nearest 4.
        mpfr_mul_2ui(ratio.Get(), ratio.Get(), 1, MPFR_RNDN);
        if (mpfr_less_p(ratio.Get(), nearest.Get())) {
            mpfr_div_2ui(nearest.Get(), ratio.Get(), 1, MPFR_RNDN);
            // A new candidate also restarts the wait below: candidate 1 is given up at n = 4098,
            // candidate 2000 at n = 10001.
            candidate = n;
        }
        // Typically a disc inside a component, away from its nucleus: the balls shrink around
        // the attracting cycle and never reach 0.
        if (n - candidate > std::max<int64_t>(4096, 4 * candidate))
            return {std::nullopt, candidate,
                    "no ball reached 0 in " + std::to_string(n) + " iterations"};
    }
    return {std::nullopt, std::nullopt,
            "no period up to " + std::to_string(maxPeriod) +
                " (a larger radius may take in a nucleus)"};
}

// For a tiny disc around c = i the orbit is i, -1+i, -i, -1+i: ball 4 meets ball 2, giving
// preperiod 2 and period 2. Each new ball is compared with all stored ones, so time grows with the
// square of n.
TPreperiodSearch DetectPreperiod(const TMpReal& re, const TMpReal& im, const TMpReal& radius,
                                 int64_t maxIterations, const TFinderCallbacks& callbacks) {
    TBallOrbit orbit(re, im, radius);
    TFinderTicker ticker(callbacks, maxIterations);
    // Balls 2 .. n-1, index m - 2.
    std::vector<std::pair<TMpComplex, TMpReal>> earlier;
    for (int64_t n = 1; n <= maxIterations; ++n) {
        ticker.Tick(n);
        orbit.Step();
        // Going backwards finds the shortest period for this n. Ball 1 is left out because z_n =
        // z_1 = c would mean z_(n-1) = 0, a periodic orbit.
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
