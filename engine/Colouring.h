#pragma once

#include "Bitmap.h"
#include "Settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How counts become colours. Bands: the gradient over the count itself, MaxIt div 8 (or the
// view's band width) iterations a palette colour. Histogram: the same gradient over the share of
// the picture's escaping pixels that escape sooner, so that each palette blend covers about as
// many of them whatever the counts are.
enum class TColouring { Bands, Histogram };

std::string_view ColouringName(TColouring colouring);
std::optional<TColouring> ColouringNamed(std::string_view name);

// Recolours a picture of `counts` (width x height, row 0 first, the bitmap's size) by the
// histogram of its counts below `maxIt`: a count n gets the gradient's colour at the position
// 8 s, s the share of those pixels whose count is below n, in palette entries (entry k at k,
// blending linearly to k + 1). Counts at or above `maxIt` are black.
void ColourByHistogram(const int32_t* counts, int32_t maxIt, const TColorTripleArray& palette,
                       TBitmap& bitmap);
