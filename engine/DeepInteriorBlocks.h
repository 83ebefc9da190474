#pragma once

#include "DeepInteriorProof.h"
#include "MpReal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// Rectangles of a deep picture's pixels whose points are proven never to escape.

// Columns X0 .. X1 and rows Y0 .. Y1, both ends included.
struct TPixelBlock {
    int32_t X0 = 0;
    int32_t Y0 = 0;
    int32_t X1 = 0;
    int32_t Y1 = 0;
    bool Contains(int32_t x, int32_t y) const { return X0 <= x && x <= X1 && Y0 <= y && y <= Y1; }
    int64_t Pixels() const { return int64_t{X1 - X0 + 1} * (Y1 - Y0 + 1); }
};

// The exact points of a picture's columns (real parts) and rows (imaginary parts), each a
// monotone function of its index, at `Precision` bits.
struct TPixelPoints {
    std::function<void(int32_t column, TMpReal& re)> Column;
    std::function<void(int32_t row, TMpReal& im)> Row;
    int32_t Width = 0;
    int32_t Height = 0;
    mpfr_prec_t Precision = 0;
};

// The offsets from (re, im), the reference's C, of every pixel point of the block, as one disc.
TFeDisc BlockOffsets(const TPixelBlock& block, const TPixelPoints& points, const TMpReal& re,
                     const TMpReal& im);

// Proves blocks of the picture: the whole picture, then quarters of the blocks that fail, down
// to blocks of 8 pixels a side, with at most `maxChecks` checks. Blocks cut from one whose centre
// has an attracting cycle come first, nearer the picture's centre first; a block wider than its
// parent's cycle suggests is cut without a check. The blocks returned do not overlap. Stops
// early, with what it has, once `stop` is true.
std::vector<TPixelBlock> ProveInteriorBlocks(const TInteriorReference& reference, const TMpReal& re,
                                             const TMpReal& im, const TPixelPoints& points,
                                             int64_t maxChecks,
                                             const std::atomic<bool>* stop = nullptr);

// How many checks a picture's proofs may take, so that they cost at most an eighth of walking
// every pixel to the limit: a check takes about p periods of the walk (its disc steps cost about
// 500 ns each, while the walk's skip steps cross a period in about 0.4 us), and a pixel inside
// walks maxIt / p periods. At least 1 (the whole picture), at most one per 64 pixels.
int64_t InteriorCheckBudget(int64_t pixels, int64_t maxIt, int64_t period);

// True when the blocks (which do not overlap) hold every pixel of a width x height picture.
bool BlocksCoverPicture(const std::vector<TPixelBlock>& blocks, int32_t width, int32_t height);
