/*
 * Refines an approximate c by Newton's method until its critical orbit enters a cycle of the given
 * period after the given preperiod. Each step makes one pass along the orbit, takes the values and
 * derivatives it needs from that pass, moves c, and derives from the spiral's size how many bits
 * the point needs. Precision only grows, and the loop ends once a step is small enough at
 * sufficient precision. The result is then iterated afresh by the verifier, which rules out lower
 * preperiods and shorter periods before the point is handed out.
 */
#include "MisiurewiczNewton.h"

#include "FinderPrecision.h"
#include "MpComplex.h"

#include <map>

namespace {

constexpr int32_t kMaxNewtonSteps = 256;

// z_n and dz_n/dc at the iterations asked for, from one pass along the orbit of 0.
class TOrbitSamples {
public:
    // Asking twice for the same n is harmless, as an existing entry is kept. All asks come before
    // Run, which needs at least one.
    void Ask(int64_t n) { FSamples.try_emplace(n); }

    // Also the multiplier prod_{j=k}^{k+p-1} 2 z_j of the cycle the orbit falls into.
    void Run(const TMpComplex& c, int64_t preperiod, int64_t period,
             const TFinderCallbacks& callbacks) {
        const mpfr_prec_t precision = c.Precision();
        TMpComplex z(precision);
        TMpComplex dz(precision);
        TMpScratch scratch(precision);
        FMultiplier.ResetTo(precision);
        FMultiplier.SetOne();
        // The map is ordered, so this is the largest iteration asked for. It must be at least
        // preperiod + period for the multiplier to be complete, because the loop stops at it
        // before multiplying.
        const int64_t last = FSamples.rbegin()->first;
        TFinderTicker ticker(callbacks, last);
        for (int64_t n = 0;; ++n) {
            // Sampling comes before the step, while z and dz still belong to iteration n.
            if (const auto sample = FSamples.find(n); sample != FSamples.end()) {
                sample->second.first = z;
                sample->second.second = dz;
            }
            if (n == last)
                break;
            ticker.Tick(n);
            // One turn of the cycle, each factor doubled. For c = -2, preperiod 2 and period 1 the
            // orbit is 0, -2, 2, 2, so the only factor is 2 * 2 = 4.
            if (n >= preperiod && n < preperiod + period) {
                MulComplex(FMultiplier, FMultiplier, z, scratch);
                mpfr_mul_2ui(FMultiplier.Re.Get(), FMultiplier.Re.Get(), 1, MPFR_RNDN);
                mpfr_mul_2ui(FMultiplier.Im.Get(), FMultiplier.Im.Get(), 1, MPFR_RNDN);
            }
            // The derivative goes first because it needs z_n, which SquareAdd overwrites.
            DerivativeStep(dz, z, scratch);
            SquareAdd(z, c, scratch);
        }
    }

    // An iteration that was never asked for throws std::out_of_range.
    const TMpComplex& Z(int64_t n) const { return FSamples.at(n).first; }
    const TMpComplex& Dz(int64_t n) const { return FSamples.at(n).second; }
    const TMpComplex& Multiplier() const { return FMultiplier; }

private:
    std::map<int64_t, std::pair<TMpComplex, TMpComplex>> FSamples;
    TMpComplex FMultiplier;
};

// value = z_(m+p) - z_m and its c-derivative.
void Difference(const TOrbitSamples& samples, int64_t m, int64_t period, TMpComplex& value,
                TMpComplex& derivative) {
    SubComplex(value, samples.Z(m + period), samples.Z(m));
    SubComplex(derivative, samples.Dz(m + period), samples.Dz(m));
}

// The spiral's size |mu - 1| / |g'| and turn arg((mu - 1) / g') (docs/finder.md).
void SpiralSize(const TMpComplex& multiplier, const TMpComplex& derivative, TMpReal& size,
                double& orientation) {
    // The multiplier is still at orbit precision when 1 is subtracted, so the cancellation is
    // rounded only once, to 64 bits. For c = -2 with preperiod 2 and period 1, mu = 4 and g' = -11
    // + 3 = -8, which gives a size of 3/8.
    TMpComplex ratio(64);
    TMpComplex muMinusOne(64);
    TMpScratch scratch(64);
    mpfr_sub_ui(muMinusOne.Re.Get(), multiplier.Re.Get(), 1, MPFR_RNDN);
    mpfr_set(muMinusOne.Im.Get(), multiplier.Im.Get(), MPFR_RNDN);
    DivComplex(ratio, muMinusOne, derivative, scratch);
    AbsComplex(size, ratio, MPFR_RNDN);
    TMpReal angle(53);
    mpfr_atan2(angle.Get(), ratio.Im.Get(), ratio.Re.Get(), MPFR_RNDN);
    orientation = mpfr_get_d(angle.Get(), MPFR_RNDN);
}

// A modulus of exactly 4 is accepted; NaN and infinity are rejected, so a step that broke down
// numerically also ends the search.
bool InPlane(const TMpComplex& c) {
    TMpReal magnitude(64);
    AbsComplex(magnitude, c, MPFR_RNDD);
    return mpfr_number_p(magnitude.Get()) && mpfr_cmp_ui(magnitude.Get(), 4) <= 0;
}

std::string Text(int64_t n) { return std::to_string(n); }

} // namespace

TFinderOutcome RefineMisiurewicz(const TMpReal& re, const TMpReal& im, int64_t preperiod,
                                 int64_t period, mpfr_prec_t startPrecision,
                                 const TFinderCallbacks& callbacks) {
    if (preperiod < 2 || period < 1)
        return TFinderOutcome::Fail("the preperiod must be at least 2 and the period at least 1");
    const int64_t k = preperiod;
    TMpComplex c(re, im, startPrecision);
    TMpReal size(64);
    TMpReal derivativeSize(64);
    TMpReal stepSize(64);
    TMpReal lastStep(64); // NaN: no step yet
    mpfr_set_nan(lastStep.Get());
    double orientation = 0;
    mpfr_prec_t working = startPrecision;
    mpfr_prec_t checked = startPrecision;
    for (int32_t step = 1;; ++step) {
        if (step > kMaxNewtonSteps)
            return TFinderOutcome::Fail("Newton's method did not converge in " +
                                        Text(kMaxNewtonSteps) + " steps");
        // Fresh samples each step, since c and perhaps its precision have changed. With period 1,
        // k and k - 1 + period coincide and share one entry.
        TOrbitSamples samples;
        for (int64_t n : {k - 1, k, k - 1 + period, k + period})
            samples.Ask(n);
        samples.Run(c, k, period, callbacks);
        TMpComplex g(working), dg(working), lower(working), dLower(working);
        Difference(samples, k, period, g, dg);
        Difference(samples, k - 1, period, lower, dLower);
        AbsComplex(derivativeSize, dg, MPFR_RNDN);
        // Newton on h = g / lower: the step is g lower / (g' lower - lower' g).
        TMpComplex numerator(working), denominator(working), other(working), delta(working);
        TMpScratch scratch(working);
        // Since z_(n+1) = z_n^2 + c, g factors as lower * (z_(k-1+p) + z_(k-1)), so h is that sum.
        // For k = 2 and p = 1 it is c^2 + 2c, with the wanted root -2 but also 0, where the
        // preperiod is lower; the final verification is what turns such roots away.
        MulComplex(numerator, g, lower, scratch);
        MulComplex(denominator, dg, lower, scratch);
        MulComplex(other, dLower, g, scratch);
        SubComplex(denominator, denominator, other);
        if (mpfr_zero_p(denominator.Re.Get()) && mpfr_zero_p(denominator.Im.Get()))
            return TFinderOutcome::Fail("the derivative vanished in Newton's method");
        DivComplex(delta, numerator, denominator, scratch);
        SubComplex(c, c, delta);
        if (!InPlane(c))
            return TFinderOutcome::Fail("Newton's method left the plane");
        // Multiplier and derivative belong to c before this step, so size, checked and target are
        // estimates that settle as the steps shrink.
        SpiralSize(samples.Multiplier(), dg, size, orientation);
        checked = CheckedPrecision(startPrecision, size);
        const mpfr_prec_t target = WorkingPrecision(checked, derivativeSize, k + period);
        AbsComplex(stepSize, delta, MPFR_RNDU);
        // A zero step is tested first because it has no binary exponent. Otherwise the step must
        // be down to the last bits: with 128 working bits and a margin of 20, its exponent must be
        // at most -108.
        const bool converged = mpfr_zero_p(stepSize.Get()) ||
                               BinaryExponent(stepSize) <= -(working - NewtonMargin(k + period));
        const mpfr_prec_t next = NextPrecision(working, target, stepSize, lastStep, size);
        // Stored only after NextPrecision has compared this step with the previous one.
        mpfr_set(lastStep.Get(), stepSize.Get(), MPFR_RNDN);
        if (next > kMaxFinderPrecision)
            return TFinderOutcome::Fail("the point needs more than " + Text(kMaxFinderPrecision) +
                                        " bits");
        // Raising the precision keeps c's value and appends zero bits. The loop must go round
        // again even if converged, as the new bits are only filled by another step.
        if (next > working) {
            working = next;
            mpfr_prec_round(c.Re.Get(), working, MPFR_RNDN);
            mpfr_prec_round(c.Im.Get(), working, MPFR_RNDN);
            continue;
        }
        if (converged && working >= target)
            break;
    }
    TFoundPoint found;
    found.Kind = TFoundKind::Misiurewicz;
    found.Preperiod = k;
    found.Period = period;
    found.Re = c.Re;
    found.Im = c.Im;
    // The precision the point is good for; c itself may carry more bits, which found.Re and
    // found.Im keep.
    found.Precision = checked;
    found.Size = size;
    found.Orientation = orientation;
    const std::string problem =
        VerifyMisiurewicz(c.Re, c.Im, k, period, checked, found.Residual, callbacks);
    if (!problem.empty())
        return TFinderOutcome::Fail(problem);
    return {std::move(found), {}, {}};
}

std::string VerifyMisiurewicz(const TMpReal& re, const TMpReal& im, int64_t preperiod,
                              int64_t period, mpfr_prec_t precision, TMpReal& residual,
                              const TFinderCallbacks& callbacks) {
    if (preperiod < 2 || period < 1)
        return "the preperiod must be at least 2 and the period at least 1";
    // The larger precision of the two, so that neither part of the point is rounded.
    const mpfr_prec_t bits = std::max(re.Precision(), im.Precision());
    const TMpComplex c(re, im, bits);
    const int64_t k = preperiod;
    TOrbitSamples samples;
    samples.Ask(k - 1);
    samples.Ask(k - 1 + period);
    // One pass serves all the checks below: period 6 samples k, k + 1, k + 2, k + 3 and k + 6.
    for (int64_t q = 1; q <= period; ++q)
        if (period % q == 0) {
            samples.Ask(k);
            samples.Ask(k + q);
        }
    samples.Run(c, k, period, callbacks);
    TMpComplex value(bits), derivative(bits);
    TMpReal magnitude(64), bound(64);
    // True when the difference at m with this period is within its Newton distance
    // 2^-(precision - 20) of 0.
    auto nearZero = [&](int64_t m, int64_t p) {
        Difference(samples, m, p, value, derivative);
        AbsComplex(bound, derivative, MPFR_RNDU);
        // The floor of 1 keeps the tolerance from falling below 2^-(precision - 20). At precision
        // 84 it is 2^-64 for small derivatives and 2^-54 for a derivative of 1024.
        if (mpfr_cmp_ui(bound.Get(), 1) < 0)
            mpfr_set_ui(bound.Get(), 1, MPFR_RNDN);
        mpfr_mul_2si(bound.Get(), bound.Get(), -(precision - 20), MPFR_RNDU);
        // Rounding the value down and the bound up makes a borderline case count as near zero,
        // hence as a rejection.
        AbsComplex(magnitude, value, MPFR_RNDD);
        return mpfr_lessequal_p(magnitude.Get(), bound.Get()) != 0;
    };
    // If z_(k-1+p) equals z_(k-1), their successors are equal too, so the residual test alone
    // could not notice a lower preperiod.
    if (nearZero(k - 1, period))
        return "the preperiod is below " + Text(k);
    // Divisors are tried in ascending order, so the message names the smallest one that fits.
    for (int64_t q = 1; q < period; ++q)
        if (period % q == 0 && nearZero(k, q))
            return "the period is " + Text(q) + ", not " + Text(period);
    // nearZero has overwritten value, so the full difference is formed again.
    Difference(samples, k, period, value, derivative);
    residual = TMpReal(64);
    AbsComplex(residual, value, MPFR_RNDU);
    mpfr_set_ui_2exp(bound.Get(), 1, -(precision - 20), MPFR_RNDN);
    // The comparison is false for NaN, so an orbit that broke down is reported as a failure here.
    if (!mpfr_less_p(residual.Get(), bound.Get()))
        return "the point does not check out: |z_" + Text(k + period) + " - z_" + Text(k) +
               "| is not below 2^-" + Text(precision - 20);
    return {};
}
