#pragma once

#include "FinderTypes.h"
#include "MpReal.h"

#include <cstdint>

// Newton's method for a Misiurewicz point of preperiod k >= 2 and period p >= 1: a root of
// g_k(c) = z_(k+p) - z_k, with the roots of g_(k-1) (lower preperiods, which g_k shares)
// divided out. Precision as for nuclei; checked by VerifyMisiurewicz before it is returned.
TFinderOutcome RefineMisiurewicz(const TMpReal& re, const TMpReal& im, int64_t preperiod,
                                 int64_t period, mpfr_prec_t startPrecision,
                                 const TFinderCallbacks& callbacks);

// Iterates c at its own precision: |g_k(c)| must be below 2^-(precision - 20), while g_(k-1)
// (preperiod k - 1) and z_(k+q) - z_k for q < p dividing p (a shorter period) stay away from 0
// by more than that times their derivatives. The failure text, or empty.
std::string VerifyMisiurewicz(const TMpReal& re, const TMpReal& im, int64_t preperiod,
                              int64_t period, mpfr_prec_t precision, TMpReal& residual,
                              const TFinderCallbacks& callbacks);
