/*
 * Refines an approximate c by Newton's method on z_p(c) = 0, the condition for the critical orbit
 * to return to 0 after p steps. Each step runs the orbit once for z_p, its derivative and the
 * multiplier product, moves c, and uses the resulting atom size to decide how many bits are
 * needed. Precision grows until a small step coincides with enough bits. A separate pass then
 * checks that no earlier iterate already returns to 0 and that the last one does.
 */
#include "NucleusNewton.h"

#include "FinderPrecision.h"
#include "MpComplex.h"

namespace {

constexpr int32_t kMaxNewtonSteps = 256;

// One pass along the orbit of 0 at c's precision.
struct TNucleusOrbit {
    TMpComplex Z;      // z_p
    TMpComplex Dz;     // dz_p / dc
    TMpComplex Lambda; // prod_{j=1}^{p-1} 2 z_j, the cycle's multiplier at a nucleus but for z_p
    TMpScratch Scratch;

    void Run(const TMpComplex& c, int64_t period, const TFinderCallbacks& callbacks) {
        const mpfr_prec_t precision = c.Precision();
        // The orbit object is reused between Newton steps, so each run restarts from 0 at c's
        // present precision.
        Z.ResetTo(precision);
        Dz.ResetTo(precision);
        Lambda.ResetTo(precision);
        Scratch.ResetTo(precision);
        // The empty product, which is the final value for period 1.
        Lambda.SetOne();
        TFinderTicker ticker(callbacks, period);
        for (int64_t n = 0; n < period; ++n) {
            ticker.Tick(n);
            DerivativeStep(Dz, Z, Scratch);
            // z_0 = 0 is left out, as it would turn the whole product into 0.
            if (n >= 1) {
                MulComplex(Lambda, Lambda, Z, Scratch);
                mpfr_mul_2ui(Lambda.Re.Get(), Lambda.Re.Get(), 1, MPFR_RNDN);
                mpfr_mul_2ui(Lambda.Im.Get(), Lambda.Im.Get(), 1, MPFR_RNDN);
            }
            SquareAdd(Z, c, Scratch);
        }
    }
};

// The atom's size 1 / |F' lambda| and its turn -arg(F' lambda) (docs/finder.md).
void AtomSize(const TNucleusOrbit& orbit, TMpReal& size, double& orientation) {
    // For c = -1 and period 2, z_1 = -1, Dz = -1 and Lambda = -2; the product is 2, so the size is
    // 1/2 and the turn 0.
    TMpComplex product(64);
    TMpScratch scratch(64);
    MulComplex(product, orbit.Dz, orbit.Lambda, scratch);
    AbsComplex(size, product, MPFR_RNDN);
    mpfr_ui_div(size.Get(), 1, size.Get(), MPFR_RNDN);
    TMpReal angle(53);
    mpfr_atan2(angle.Get(), product.Im.Get(), product.Re.Get(), MPFR_RNDN);
    orientation = -mpfr_get_d(angle.Get(), MPFR_RNDN);
}

// The modulus is rounded down, so rounding cannot push a point at the limit of 4 outside; NaN and
// infinity fail.
bool InPlane(const TMpComplex& c) {
    TMpReal magnitude(64);
    AbsComplex(magnitude, c, MPFR_RNDD);
    return mpfr_number_p(magnitude.Get()) && mpfr_cmp_ui(magnitude.Get(), 4) <= 0;
}

} // namespace

TFinderOutcome RefineNucleus(const TMpReal& re, const TMpReal& im, int64_t period,
                             mpfr_prec_t startPrecision, const TFinderCallbacks& callbacks) {
    if (period < 1)
        return TFinderOutcome::Fail("the period must be at least 1");
    TMpComplex c(re, im, startPrecision);
    TNucleusOrbit orbit;
    TMpComplex delta(startPrecision);
    TMpScratch scratch(startPrecision);
    TMpReal size(64);
    TMpReal derivative(64);
    TMpReal stepSize(64);
    TMpReal lastStep(64); // NaN: no step yet
    mpfr_set_nan(lastStep.Get());
    double orientation = 0;
    mpfr_prec_t working = startPrecision;
    mpfr_prec_t checked = startPrecision;
    for (int32_t step = 1;; ++step) {
        if (step > kMaxNewtonSteps)
            return TFinderOutcome::Fail("Newton's method did not converge in " +
                                        std::to_string(kMaxNewtonSteps) + " steps");
        orbit.Run(c, period, callbacks);
        AbsComplex(derivative, orbit.Dz, MPFR_RNDN);
        // Must precede the division below, which needs a nonzero derivative.
        if (mpfr_zero_p(derivative.Get()))
            return TFinderOutcome::Fail("the derivative vanished in Newton's method");
        // Both follow the working precision, which may have grown since the last step; their old
        // contents are dropped.
        delta.ResetTo(working);
        scratch.ResetTo(working);
        // For period 1, z_1 = c and the derivative is 1, so delta equals c and a single step lands
        // on the nucleus 0.
        DivComplex(delta, orbit.Z, orbit.Dz, scratch);
        SubComplex(c, c, delta);
        if (!InPlane(c))
            return TFinderOutcome::Fail("Newton's method left the plane");
        // The orbit still describes c before the step, so the size, and the precision derived from
        // it, improve along with c.
        AtomSize(orbit, size, orientation);
        checked = CheckedPrecision(startPrecision, size);
        const mpfr_prec_t target = WorkingPrecision(checked, derivative, period);
        AbsComplex(stepSize, delta, MPFR_RNDU);
        const bool converged = mpfr_zero_p(stepSize.Get()) ||
                               BinaryExponent(stepSize) <= -(working - NewtonMargin(period));
        // lastStep is still the previous step here, NaN on the first round, and is replaced only
        // afterwards.
        const mpfr_prec_t next = NextPrecision(working, target, stepSize, lastStep, size);
        mpfr_set(lastStep.Get(), stepSize.Get(), MPFR_RNDN);
        if (next > kMaxFinderPrecision)
            return TFinderOutcome::Fail("the nucleus needs more than " +
                                        std::to_string(kMaxFinderPrecision) + " bits");
        // c keeps its value and gains zero bits. Convergence is not accepted in this round,
        // because the added bits carry no information until another step is taken.
        if (next > working) {
            working = next;
            mpfr_prec_round(c.Re.Get(), working, MPFR_RNDN);
            mpfr_prec_round(c.Im.Get(), working, MPFR_RNDN);
            continue;
        }
        // Both conditions matter: a tiny step at too few bits is not enough, nor are enough bits
        // while c still moves.
        if (converged && working >= target)
            break;
    }
    TFoundPoint found;
    found.Kind = TFoundKind::Nucleus;
    found.Period = period;
    found.Re = c.Re;
    found.Im = c.Im;
    found.Precision = checked;
    found.Size = size;
    found.Orientation = orientation;
    std::optional<int64_t> leastPeriod;
    const std::string problem =
        VerifyNucleus(c.Re, c.Im, period, checked, found.Residual, callbacks, &leastPeriod);
    // The least period travels with the failure text, so the caller can learn which divisor the
    // point belongs to.
    if (!problem.empty())
        return {std::nullopt, problem, leastPeriod};
    return {std::move(found), {}, {}};
}

std::string VerifyNucleus(const TMpReal& re, const TMpReal& im, int64_t period,
                          mpfr_prec_t precision, TMpReal& residual,
                          const TFinderCallbacks& callbacks, std::optional<int64_t>* leastPeriod) {
    const mpfr_prec_t bits = std::max(re.Precision(), im.Precision());
    const TMpComplex c(re, im, bits);
    TMpComplex z(bits);
    TMpComplex dz(bits);
    TMpScratch scratch(bits);
    TMpReal magnitude(64);
    TMpReal bound(64);
    TFinderTicker ticker(callbacks, period);
    for (int64_t n = 1; n <= period; ++n) {
        ticker.Tick(n);
        DerivativeStep(dz, z, scratch);
        SquareAdd(z, c, scratch);
        // Leaves z at z_p for the residual test, and keeps the requested period itself out of the
        // test for shorter ones.
        if (n == period)
            break;
        // Within 2^-(precision - 20) of a nucleus of period n (to first order): not least.
        AbsComplex(bound, dz, MPFR_RNDU);
        // With a derivative below 1 the plain tolerance applies; a larger one widens it, since a
        // small error in c then moves z_n further.
        if (mpfr_cmp_ui(bound.Get(), 1) < 0)
            mpfr_set_ui(bound.Get(), 1, MPFR_RNDN);
        mpfr_mul_2si(bound.Get(), bound.Get(), -(precision - 20), MPFR_RNDU);
        AbsComplex(magnitude, z, MPFR_RNDD);
        if (mpfr_lessequal_p(magnitude.Get(), bound.Get())) {
            // Only a divisor is reported as the least period: with period 6, a hit at n = 2 sets
            // 2, while a hit at n = 4 fails without setting anything.
            if (leastPeriod && period % n == 0)
                *leastPeriod = n;
            return "the point is a nucleus of period " + std::to_string(n) + ", not " +
                   std::to_string(period);
        }
    }
    // Written only when no shorter period was found; earlier returns leave the caller's residual
    // untouched.
    residual = TMpReal(64);
    AbsComplex(residual, z, MPFR_RNDU);
    mpfr_set_ui_2exp(bound.Get(), 1, -(precision - 20), MPFR_RNDN);
    // Rounding the residual up makes this test strict, and a NaN fails it as well.
    if (!mpfr_less_p(residual.Get(), bound.Get()))
        return "the point does not check out: |z_" + std::to_string(period) + "| is not below 2^-" +
               std::to_string(precision - 20);
    return {};
}
