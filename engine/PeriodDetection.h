#pragma once

#include "FinderTypes.h"
#include "MpComplex.h"
#include "MpReal.h"

#include <cstdint>
#include <optional>
#include <string>

// Rigorous orbit enclosures of a disc of parameters: for every c with |c - centre| <= radius,
// f_c^n(0) lies in the ball Centre_n +- Radius_n (radii rounded up, centre rounding bounded).

// Bits for the ball centres of a disc of this radius: 64 below the radius.
mpfr_prec_t PrecisionForRadius(const TMpReal& radius);

// Radii and magnitudes: few bits, every operation rounded up (or down for lower bounds).
inline constexpr mpfr_prec_t kBallRadiusBits = 64;

// The orbit of 0 under z -> z^2 + c for every c of a disc, as one ball per iterate, from the
// ball {0} of z_0 on. Centres at PrecisionForRadius(radius) bits.
class TBallOrbit {
public:
    TBallOrbit(const TMpReal& re, const TMpReal& im, const TMpReal& radius);

    // Moves to the next iterate: Z' = Z^2 + C rounded to nearest, and
    // R' = (2|Z| + R) R + r + 2^(3-P) (|Z|^2 + |C|), where the last term bounds the rounding of
    // Z' (docs/finder.md).
    void Step();

    // A lower bound of |Z| is at most the radius.
    bool MayContainZero();
    // Every point of the ball lies beyond 2: every orbit of the disc escapes.
    bool Escaped();
    // |Z| / R, rounded to nearest.
    void DistanceToZeroInRadii(TMpReal& ratio);
    // The ball may meet the ball (centre, radius).
    bool MayMeet(const TMpComplex& centre, const TMpReal& radius);

    const TMpComplex& Centre() const { return FZ; }
    const TMpReal& Radius() const { return FRadius; }

private:
    mpfr_prec_t FPrecision;
    TMpComplex FC;
    TMpComplex FZ;
    TMpScratch FScratch;
    TMpReal FRadius;
    TMpReal FDiscRadius; // the disc's radius around the rounded centre FC
    TMpReal FAbsC;
    TMpReal FAbsZ;
    TMpReal FT;
    TMpReal FE;
};

struct TPeriodSearch {
    std::optional<int64_t> Period; // the first n whose ball may contain 0
    // When no ball reached 0 and the balls stopped closing in on it: the first n whose ball came
    // nearest to 0 for its radius (within a factor 2 of the nearest). For a disc inside a
    // component but away from its nucleus, the period of its attracting cycle. A guess only:
    // Newton's method and the check decide.
    std::optional<int64_t> Candidate;
    std::string Failure; // when there is no period
};

// The first n in 1 .. maxPeriod at which the disc's n-th iterate may contain 0. The search ends
// early, with a candidate, once the balls have come no nearer to 0 (for their radius) by a factor
// 2 for max(4096, 4 x the candidate) iterations.
TPeriodSearch DetectPeriod(const TMpReal& re, const TMpReal& im, const TMpReal& radius,
                           int64_t maxPeriod, const TFinderCallbacks& callbacks);

struct TPreperiodSearch {
    std::optional<int64_t> Preperiod; // k >= 2
    std::optional<int64_t> Period;
    std::string Failure;
};

// The first n in 3 .. maxIterations whose ball may meet an earlier ball m >= 2 (a nearby point
// with z_n = z_m), the latest such m: preperiod m, period n - m.
TPreperiodSearch DetectPreperiod(const TMpReal& re, const TMpReal& im, const TMpReal& radius,
                                 int64_t maxIterations, const TFinderCallbacks& callbacks);
