#pragma once

#include "Bitmap.h"

#include <cstdint>

// The fewest and most samples a side that a supersampled picture takes per pixel.
inline constexpr int32_t kMinSupersample = 1;
inline constexpr int32_t kMaxSupersample = 8;

// The picture `factor` times smaller on each side: every pixel the mean of its factor x factor
// block of `large`, taken in linear light. Each colour byte is decoded from sRGB, the block's mean
// encoded again and rounded to the nearest byte; the fourth byte is the plain mean, rounded. The
// large picture's sides must be multiples of `factor` (>= 1).
TBitmap BoxFilterLinearLight(const TBitmap& large, int32_t factor);
