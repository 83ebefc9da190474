#pragma once

#include "DeepKernel.h"

#include <cstdint>
#include <optional>

// The count of one deep pixel from its perturbed orbit in long double (64-bit significands), then
// if need be in double-double (106 bits), single steps only, each with an error bound like the
// double walk's: for the few pixels the double and floatexp walks cannot decide. Nothing when an
// escape test is within the bound in both, or the view is too deep for their exponents.
std::optional<int32_t> PreciseDeepCount(const TDeepPicture& picture, int32_t column, int32_t row);
