#pragma once

#include "FinderTypes.h"
#include "MpReal.h"

#include <cstdint>
#include <optional>
#include <string>

// Newton's method for the nucleus of period p, the root of F(c) = f_c^p(0), from `re + im i`.
// Starts at `startPrecision` bits and raises them as the size estimate shows how deep the atom
// is; the result is checked by VerifyNucleus before it is returned.
TFinderOutcome RefineNucleus(const TMpReal& re, const TMpReal& im, int64_t period,
                             mpfr_prec_t startPrecision, const TFinderCallbacks& callbacks);

// Iterates c = re + im i at its own precision: |z_period| must be below 2^-(precision - 20), and
// no earlier z_q may be that close to 0 for its own Newton distance (so the period is the least
// one). The failure text, or empty when it checks out; `residual` gets |z_period|, and
// `leastPeriod` (when given) the n of a nucleus of lower period the point turned out to be.
std::string VerifyNucleus(const TMpReal& re, const TMpReal& im, int64_t period,
                          mpfr_prec_t precision, TMpReal& residual,
                          const TFinderCallbacks& callbacks,
                          std::optional<int64_t>* leastPeriod = nullptr);
