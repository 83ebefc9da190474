#pragma once

#include "MpReal.h"

#include <cstdint>

// The escape count of the exact orbit of c = (re, im) (z_0 = 0, the first n < maxIt with
// max(4, |c|^2) < |z_n|^2, else maxIt), by MPFR iteration that carries a bound on its distance
// to the exact orbit. A test the bound cannot decide starts the orbit again with twice the bits,
// from startBits up to kMaxExactBitsFactor times as many; beyond that the count at the last
// precision is given. The deep engine's pixels whose perturbed orbit cannot decide their count
// come here.
int32_t ExactEscapeCount(const TMpReal& re, const TMpReal& im, int32_t maxIt,
                         mpfr_prec_t startBits);

inline constexpr mpfr_prec_t kMaxExactBitsFactor = 64;
