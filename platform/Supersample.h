#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <vector>

// The fewest and most samples a side that a supersampled picture takes per pixel.
inline constexpr int32_t kMinSupersample = 1;
inline constexpr int32_t kMaxSupersample = 8;

// The picture `factor` times smaller on each side: every pixel the mean of its factor x factor
// block of `large`, taken in linear light. Each colour byte is decoded from sRGB, the block's mean
// encoded again and rounded to the nearest byte; the fourth byte is the plain mean, rounded. The
// large picture's sides must be multiples of `factor` (>= 1).
TBitmap BoxFilterLinearLight(const TBitmap& large, int32_t factor);

// A picture of 16-bit samples: red, green and blue a pixel, row 0 first.
struct TRgb16Picture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint16_t> Samples;
};

// As BoxFilterLinearLight, each block's mean encoded to sRGB and rounded to 16 bits (0 to 65535)
// instead of 8.
TRgb16Picture BoxFilterLinearLight16(const TBitmap& large, int32_t factor);

// The linear light of an sRGB byte, from 0 to 1.
double LinearOfSrgbByte(uint8_t byte);
