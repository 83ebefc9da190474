#pragma once

#include "DeepReference.h"
#include "FloatExp.h"
#include "MpReal.h"

#include <cstdint>
#include <optional>
#include <vector>

// Proofs that the exact orbits of whole discs of deep parameters never escape, in time that
// does not depend on the iteration limit (docs/deep-interior-proof.md).
//
// Parameters are c = C + d, with C a point held in MPFR and d a floatexp offset. A claim is about
// the exact orbit z_0 = 0, z_{n+1} = z_n^2 + c of every c of a disc of offsets: |z_n| <= 2 for
// every n, so that no test max(4, |c|^2) < |z_n|^2 is ever passed.

// A disc of complex numbers: every point within Radius of Centre (Radius an upper bound).
struct TFeDisc {
    TFeComplex Centre;
    TFloatExp Radius;
};

// The orbit of C for one period, Z_0 = 0 .. Z_p, computed at `precision` bits and kept as
// floatexps, with bounds on what the rounding to floatexp and the MPFR steps left out.
class TInteriorReference {
public:
    TInteriorReference(const TMpReal& re, const TMpReal& im, mpfr_prec_t precision, int64_t period);

    int64_t Period() const { return static_cast<int64_t>(FZ.size()) - 1; }
    // Z_j as a floatexp, within ZError(j) of the MPFR value Ẑ_j.
    const TFeComplex& Z(int64_t j) const { return FZ[static_cast<size_t>(j)]; }
    TFloatExp ZError(int64_t j) const { return FZError[static_cast<size_t>(j)]; }
    // A bound on |Ẑ_j^2 + C - Ẑ_{j+1}|, the rounding of one MPFR step.
    TFloatExp StepError(int64_t j) const { return FStepError[static_cast<size_t>(j)]; }
    // An upper bound of |Ẑ_j|^2 - 4, from MPFR: near the radius a double |Z_j| is too coarse.
    TFloatExp Excess(int64_t j) const { return FExcess[static_cast<size_t>(j)]; }

private:
    std::vector<TFeComplex> FZ;
    std::vector<TFloatExp> FZError;
    std::vector<TFloatExp> FStepError;
    std::vector<TFloatExp> FExcess;
};

// The check. True only if for every offset d of `offsets` and every z of `start`: the p exact
// steps z -> z^2 + C + d stay within |z| <= 2 and end in `start` again. When `start` also holds 0,
// the orbit of every such c never escapes (the lemma of docs/deep-interior-proof.md).
bool DiscReturns(const TInteriorReference& reference, const TFeDisc& offsets, const TFeDisc& start);

// A candidate disc for DiscReturns (no proof needed): the point of the attracting cycle of
// C + offset that lies near 0, found by Newton's method from `guess`, and a radius that holds 0
// and that the cycle's multiplier and curvature suggest. Nothing when Newton's method fails or
// the cycle it reaches is not attracting.
struct TCycleCandidate {
    TFeComplex Point;
    double Multiplier = 0; // its magnitude
    TFloatExp Radius;
    // The radius of a disc of offsets about this one that the model lets the disc map into
    // itself (the checks prove about half of it).
    TFloatExp OffsetReach;
};
std::optional<TCycleCandidate> AttractingCycleNearZero(const TInteriorReference& reference,
                                                       const TFeComplex& offset,
                                                       const TFeComplex& guess = {});

// One attempt at a disc of offsets: proven when its centre's candidate disc holds 0 and
// DiscReturns accepts it; the cycle point found, if any, is a good guess for discs nearby.
struct TInteriorAttempt {
    bool Proven = false;
    std::optional<TFeComplex> CyclePoint;
    double Multiplier = 2; // the cycle's, when there is one
    TFloatExp OffsetReach; // the candidate's, when there is one
};
TInteriorAttempt TryOffsets(const TInteriorReference& reference, const TFeDisc& offsets,
                            const TFeComplex& guess = {});

// The period of the attracting cycle that a reference orbit which has not escaped seems to settle
// on: its first return to near 0 that comes within a factor 2 of its closest, when the orbit's
// last period multiplies distances by less than 1. A guess, which the checks above decide.
std::optional<int64_t> SettledPeriod(const TDeepReference& orbit);
