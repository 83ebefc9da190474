#pragma once

#include "FinderTypes.h"
#include "MpReal.h"

#include <cstdint>
#include <optional>
#include <string>

// The finder: from a disc of the parameter plane to a checked minibrot nucleus or Misiurewicz
// point near it (docs/finder.md).

struct TFinderQuery {
    TMpReal Re;
    TMpReal Im;
    TMpReal Radius;
    int64_t MaxPeriod = 1000000;     // the nucleus search's last period
    int64_t MaxPreperiodScan = 1000; // the Misiurewicz search's last iteration
};

enum class TFinderInputProblem { None, Radius, Point };

// What is wrong with a query, if anything: a radius that is not a positive finite number, or a
// point that is not finite or lies outside |c| <= 2 (where nothing is to be found).
TFinderInputProblem FinderInputProblem(const TFinderQuery& query);

// The plane width of a view framing the point: a few times the minibrot's or the spiral's size.
TMpReal FramingWidth(const TFoundPoint& found);
// The iteration limit of a view framing the point: 32 times its orbit's length (so that the
// minibrot shows its shape and its surroundings their bands), at least `atLeast`.
int32_t FramingLimit(const TFoundPoint& found, int32_t atLeast);

// The nucleus of the first period whose ball around the disc may contain 0 (DetectPeriod),
// refined by Newton's method from the disc's centre and checked.
TFinderOutcome FindNucleus(const TFinderQuery& query, const TFinderCallbacks& callbacks);
// The Misiurewicz point of the first preperiod and period the disc's balls show
// (DetectPreperiod), refined and checked.
TFinderOutcome FindMisiurewicz(const TFinderQuery& query, const TFinderCallbacks& callbacks);
