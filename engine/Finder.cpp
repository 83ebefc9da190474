#include "Finder.h"

#include "DeepView.h"
#include "MisiurewiczNewton.h"
#include "NucleusNewton.h"
#include "PeriodDetection.h"

#include <algorithm>
#include <limits>

TFinderInputProblem FinderInputProblem(const TFinderQuery& query) {
    if (!mpfr_number_p(query.Radius.Get()) || mpfr_sgn(query.Radius.Get()) <= 0)
        return TFinderInputProblem::Radius;
    if (!mpfr_number_p(query.Re.Get()) || !mpfr_number_p(query.Im.Get()))
        return TFinderInputProblem::Point;
    // Exact: twice the bits of the parts, and two more for the sum.
    TMpReal squared(2 * std::max(query.Re.Precision(), query.Im.Precision()) + 2);
    mpfr_fmma(squared.Get(), query.Re.Get(), query.Re.Get(), query.Im.Get(), query.Im.Get(),
              MPFR_RNDN);
    if (mpfr_cmp_ui(squared.Get(), 4) > 0)
        return TFinderInputProblem::Point;
    return TFinderInputProblem::None;
}

namespace {

// Divisors of a candidate period tried at most, after the candidate itself.
constexpr int kMaxDivisorsTried = 8;

// How far from the disc's centre a nucleus may lie, in radii of the disc or sizes of the
// minibrot (the larger): Newton's method started far from a root may end at any other.
constexpr unsigned long kReach = 64;

// The outcome, or a failure when its nucleus lies beyond kReach of the disc.
TFinderOutcome NearTheDisc(TFinderOutcome outcome, const TFinderQuery& query) {
    if (!outcome.Found)
        return outcome;
    const TFoundPoint& found = *outcome.Found;
    TMpReal reach(64);
    mpfr_max(reach.Get(), query.Radius.Get(), found.Size.Get(), MPFR_RNDU);
    mpfr_mul_ui(reach.Get(), reach.Get(), kReach, MPFR_RNDU);
    const mpfr_prec_t bits = std::max(found.Re.Precision(), query.Re.Precision()) + 8;
    TMpReal dRe(bits), dIm(bits), distance(64);
    mpfr_sub(dRe.Get(), found.Re.Get(), query.Re.Get(), MPFR_RNDN);
    mpfr_sub(dIm.Get(), found.Im.Get(), query.Im.Get(), MPFR_RNDN);
    mpfr_hypot(distance.Get(), dRe.Get(), dIm.Get(), MPFR_RNDN);
    if (mpfr_lessequal_p(distance.Get(), reach.Get()))
        return outcome;
    return TFinderOutcome::Fail("Newton's method reached the nucleus of period " +
                                std::to_string(found.Period) + " " + ShortText(distance) +
                                " away, far outside the disc");
}

// Newton's method for the period at which the balls came nearest to 0. They may come nearest
// at a multiple of the cycle's period: the check names the nucleus's own period when Newton's
// method reaches it; else a few divisors are tried, the largest first (the smallest ones lead
// to the large components far away).
TFinderOutcome RefineCandidate(const TFinderQuery& query, int64_t candidate, mpfr_prec_t precision,
                               const TFinderCallbacks& callbacks) {
    TFinderOutcome outcome = RefineNucleus(query.Re, query.Im, candidate, precision, callbacks);
    if (!outcome.Found && outcome.LeastPeriod)
        outcome = RefineNucleus(query.Re, query.Im, *outcome.LeastPeriod, precision, callbacks);
    outcome = NearTheDisc(std::move(outcome), query);
    int tried = 0;
    for (int64_t divisor = candidate / 2;
         !outcome.Found && divisor >= 1 && tried < kMaxDivisorsTried; --divisor) {
        if (candidate % divisor != 0)
            continue;
        ++tried;
        TFinderOutcome retry =
            NearTheDisc(RefineNucleus(query.Re, query.Im, divisor, precision, callbacks), query);
        if (retry.Found)
            outcome = std::move(retry);
    }
    return outcome;
}

} // namespace

TFinderOutcome FindNucleus(const TFinderQuery& query, const TFinderCallbacks& callbacks) {
    if (FinderInputProblem(query) != TFinderInputProblem::None)
        return TFinderOutcome::Fail("the disc is not a finite disc within |c| <= 2");
    const TPeriodSearch search =
        DetectPeriod(query.Re, query.Im, query.Radius, query.MaxPeriod, callbacks);
    const mpfr_prec_t precision = PrecisionForRadius(query.Radius);
    if (search.Period) {
        TFinderOutcome outcome =
            RefineNucleus(query.Re, query.Im, *search.Period, precision, callbacks);
        // A disc in a component next to its satellite bulb: Newton's method for the bulb's
        // period reaches the component's nucleus, a root of f_c^p(0) too. That nucleus is the
        // answer when it is near.
        if (!outcome.Found && outcome.LeastPeriod)
            outcome = RefineNucleus(query.Re, query.Im, *outcome.LeastPeriod, precision, callbacks);
        outcome = NearTheDisc(std::move(outcome), query);
        if (!outcome.Found)
            outcome.Failure = "no nucleus found: for period " + std::to_string(*search.Period) +
                              ", " + outcome.Failure;
        return outcome;
    }
    if (!search.Candidate)
        return TFinderOutcome::Fail("no nucleus found: " + search.Failure);
    TFinderOutcome outcome = RefineCandidate(query, *search.Candidate, precision, callbacks);
    if (!outcome.Found)
        outcome.Failure = "no nucleus found: " + search.Failure + ", and for period " +
                          std::to_string(*search.Candidate) + ", which they came nearest at, " +
                          outcome.Failure;
    return outcome;
}

TFinderOutcome FindMisiurewicz(const TFinderQuery& query, const TFinderCallbacks& callbacks) {
    if (FinderInputProblem(query) != TFinderInputProblem::None)
        return TFinderOutcome::Fail("the disc is not a finite disc within |c| <= 2");
    const TPreperiodSearch search =
        DetectPreperiod(query.Re, query.Im, query.Radius, query.MaxPreperiodScan, callbacks);
    if (!search.Preperiod)
        return TFinderOutcome::Fail("no Misiurewicz point found: " + search.Failure);
    TFinderOutcome outcome =
        RefineMisiurewicz(query.Re, query.Im, *search.Preperiod, *search.Period,
                          PrecisionForRadius(query.Radius), callbacks);
    if (!outcome.Found)
        outcome.Failure = "no Misiurewicz point found: for preperiod " +
                          std::to_string(*search.Preperiod) + " and period " +
                          std::to_string(*search.Period) + ", " + outcome.Failure;
    return outcome;
}

namespace {

// A minibrot spans about 2.5 sizes from its cusp to its tip, the nucleus about 2 from the tip;
// a spiral's size is the scale at which it looks like the Julia set around its cycle.
constexpr unsigned kMinibrotFrame = 5;
constexpr unsigned kSpiralFrame = 2;

} // namespace

TMpReal FramingWidth(const TFoundPoint& found) {
    TMpReal width(64);
    mpfr_mul_ui(width.Get(), found.Size.Get(),
                found.Kind == TFoundKind::Nucleus ? kMinibrotFrame : kSpiralFrame, MPFR_RNDN);
    return width;
}

int32_t FramingLimit(const TFoundPoint& found, int32_t atLeast) {
    // A minibrot's cardioid and bulbs show once the points around it get about 20 to 30 of its
    // periods to escape in; with 10 its set is a rounded blob.
    constexpr int64_t kOrbitsShown = 32;
    const int64_t orbit = found.Preperiod + found.Period;
    return static_cast<int32_t>(
        std::clamp<int64_t>(kOrbitsShown * orbit, atLeast, std::numeric_limits<int32_t>::max()));
}
