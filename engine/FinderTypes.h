#pragma once

#include "MpReal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// What the finder's searches share: how they report progress and are stopped.

struct TFinderCallbacks {
    // Asked between iterations; true stops the search (EFinderStopped). May be empty.
    std::function<bool()> StopRequested;
    // Steps done of a stage's total (iterations of the period search, Newton steps). May be empty.
    std::function<void(int64_t done, int64_t total)> Progress;
};

class EFinderStopped : public std::runtime_error {
public:
    EFinderStopped() : std::runtime_error("the search was stopped") {}
};

// Polls the stop check and reports progress every so many steps, so that a long orbit stays
// responsive without a call per iteration.
class TFinderTicker {
public:
    TFinderTicker(const TFinderCallbacks& callbacks, int64_t total)
        : FCallbacks(callbacks), FTotal(total) {}
    // Throws EFinderStopped when a stop is requested.
    void Tick(int64_t done) {
        if (done % 256 != 0 && done != FTotal)
            return;
        if (FCallbacks.StopRequested && FCallbacks.StopRequested())
            throw EFinderStopped();
        if (FCallbacks.Progress)
            FCallbacks.Progress(done, FTotal);
    }

private:
    const TFinderCallbacks& FCallbacks;
    int64_t FTotal;
};

enum class TFoundKind { Nucleus, Misiurewicz };

// A point the finder found and checked. Orbits start at z_0 = 0: a nucleus has z_Period = 0, a
// Misiurewicz point z_(Preperiod + Period) = z_Preperiod, both with the least such numbers.
struct TFoundPoint {
    TFoundKind Kind = TFoundKind::Nucleus;
    int64_t Preperiod = 0; // 0 for a nucleus
    int64_t Period = 0;
    TMpReal Re;
    TMpReal Im;
    // The checked precision: |z_p| (nucleus) or |z_(k+p) - z_k| (Misiurewicz point) at Re + Im i
    // is below 2^-(Precision - 20). Re and Im hold more bits than this (see docs/finder.md).
    mpfr_prec_t Precision = 0;
    TMpReal Residual; // that value, as the check computed it
    // Plane size of the minibrot (its atom's size estimate) or of the spiral, and the angle in
    // radians by which that copy is turned against the whole set.
    TMpReal Size;
    double Orientation = 0;
};

// A search's answer: the point, or why there is none (one line).
struct TFinderOutcome {
    std::optional<TFoundPoint> Found;
    std::string Failure;
    // Set when Newton's method reached a nucleus whose least period is this divisor of the one
    // asked for.
    std::optional<int64_t> LeastPeriod;

    static TFinderOutcome Fail(std::string why) { return {std::nullopt, std::move(why), {}}; }
};
