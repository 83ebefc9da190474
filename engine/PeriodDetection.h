#pragma once

#include "FinderTypes.h"
#include "MpReal.h"

#include <cstdint>
#include <optional>
#include <string>

// Rigorous orbit enclosures of a disc of parameters: for every c with |c - centre| <= radius,
// f_c^n(0) lies in the ball Centre_n +- Radius_n (radii rounded up, centre rounding bounded).

// Bits for the ball centres of a disc of this radius: 64 below the radius.
mpfr_prec_t PrecisionForRadius(const TMpReal& radius);

struct TPeriodSearch {
    std::optional<int64_t> Period; // the first n whose ball may contain 0
    std::string Failure;           // when there is none
};

// The first n in 1 .. maxPeriod at which the disc's n-th iterate may contain 0.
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
