#pragma once

#include "OutputSet.h"

#include <cstdint>
#include <functional>

// Writes an uncompressed 32-bit Windows bitmap to an output of a TOutputSet: 14-byte file header,
// 40-byte information header, then the rows bottom-up, each pixel's four bytes exactly as given
// (blue, green, red, fourth). Throws std::runtime_error for a size the format cannot hold, before
// writing anything, and what the output throws.
using TRowSource = std::function<const uint8_t*(int32_t row)>; // row 0 is the top row
void WriteBmpFile(TOutputStream& out, int32_t width, int32_t height, const TRowSource& rowAt);
