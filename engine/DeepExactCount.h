#pragma once

#include "MpReal.h"

#include <cstdint>
#include <optional>

// The escape count of the exact orbit of c = (re, im) (z_0 = 0, the first n < maxIt with
// max(4, |c|^2) < |z_n|^2, else maxIt), by MPFR iteration that carries a bound on its distance
// to the exact orbit. A test the bound cannot decide starts the orbit again with twice the bits,
// from startBits up to kMaxExactBitsFactor times as many; nothing when even that does not decide
// (a point on a repelling cycle, say, whose orbit no precision follows for long). The deep
// engine's pixels whose perturbed orbits cannot decide their count come here.
std::optional<int32_t> ExactEscapeCount(const TMpReal& re, const TMpReal& im, int32_t maxIt,
                                        mpfr_prec_t startBits);

inline constexpr mpfr_prec_t kMaxExactBitsFactor = 4;

// The count of plain MPFR iteration at `bits`, rounding and all: what is left for a point no
// precision up to the limit decides.
int32_t PlainEscapeCount(const TMpReal& re, const TMpReal& im, int32_t maxIt, mpfr_prec_t bits);
