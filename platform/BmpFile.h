#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Writes an uncompressed 32-bit Windows bitmap: 14-byte file header, 40-byte information header,
// then the rows bottom-up, each pixel's four bytes exactly as given (blue, green, red, fourth).
// The file is written beside its final name and renamed into place, so a failure leaves no
// half-written file and an existing file is replaced only by a complete one. Throws
// std::runtime_error with the path and the reason.
using TRowSource = std::function<const uint8_t*(int32_t row)>; // row 0 is the top row
void SaveBmpFile(const std::string& path, int32_t width, int32_t height, const TRowSource& rowAt);
