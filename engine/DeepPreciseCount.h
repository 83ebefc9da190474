#pragma once

#include "DeepKernel.h"

#include <cstdint>
#include <optional>

// The count of one deep pixel from its perturbed orbit in long double (64-bit significands),
// single steps only, with an error bound like the double walk's: for the few pixels the double
// and floatexp walks cannot decide. Nothing when one of its escape tests is within its bound too,
// or the view is too deep for long double's exponents.
std::optional<int32_t> PreciseDeepCount(const TDeepPicture& picture, int32_t column, int32_t row);
