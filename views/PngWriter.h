#pragma once

#include "OutputSet.h"

#include <cstdint>
#include <functional>
#include <string>

// Writes an opaque 8-bit RGB PNG of width x height pixels into `out`; `row(y)` gives row y as
// four bytes a pixel, blue, green, red and a fourth that is not written. A non-empty `text` goes
// into a compressed text chunk (zTXt) under `keyword`. Nothing is printed: what the stream throws
// (a write error, a stop) is thrown again once the PNG library has given up, and a failure of the
// library itself is thrown as std::runtime_error.
void WritePng(TOutputStream& out, int32_t width, int32_t height,
              const std::function<const uint8_t*(int32_t)>& row, const std::string& keyword,
              const std::string& text);

// As WritePng, at 16 bits a sample: `row(y, rgb)` fills row y as red, green and blue a pixel.
void WritePng16(TOutputStream& out, int32_t width, int32_t height,
                const std::function<void(int32_t, uint16_t*)>& row, const std::string& keyword,
                const std::string& text);
