#pragma once

#include "MpReal.h"
#include "RenderPath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A check of a rendered picture's counts by plain iteration, pixel by pixel, sharing nothing
// with the engines but the pixel grid.
//
// A deep-engine picture's count is that of the exact orbit of the pixel's point, so each sampled
// pixel is iterated z -> z^2 + c from z = 0 in MPFR at two precisions: the bits the view needs
// (those that tell its pixels apart plus 64) and twice as many. A pixel whose two counts differ
// depends on rounding at the lower precision: it is unstable and decides nothing. A stable pixel
// agrees when the picture has its count and differs otherwise.
//
// An 80-bit picture's count is defined by the 80-bit iteration itself, rounding and all, so an
// exact orbit says nothing about it: its pixels are iterated by a plain extended loop (the
// defining operations in their order), which checks the fast kernels; no pixel is unstable.

struct TVerifyPixel {
    int32_t Column = 0;
    int32_t Row = 0;
};

// The pixels a check of `wanted` pixels of a width x height picture takes: every pixel when
// wanted is at least their number; otherwise the four corners and the centre first (as many as
// wanted), then distinct pixels drawn uniformly from the others by a fixed seed, so the same
// picture and number give the same pixels.
std::vector<TVerifyPixel> VerifySample(int32_t width, int32_t height, int64_t wanted);

// A pixel whose count the picture does not have.
struct TVerifyDifference {
    TVerifyPixel Pixel;
    int32_t PictureCount = 0;
    int32_t PlainCount = 0;
};

struct TVerifyReport {
    bool FDeep = false;       // MPFR at two precisions, else the plain 80-bit loop
    mpfr_prec_t FLowBits = 0; // the two precisions, deep pictures only
    mpfr_prec_t FHighBits = 0;
    int64_t FSampled = 0;                             // = FAgreeing + FUnstable + FDiffering
    int64_t FAgreeing = 0;                            // stable, with the picture's count
    int64_t FUnstable = 0;                            // the two precisions disagree
    int64_t FDiffering = 0;                           // stable, without the picture's count
    int64_t FLargestDifference = 0;                   // in iterations, over the differing pixels
    std::vector<TVerifyDifference> FFirstDifferences; // at most kVerifyDifferencesKept
};

inline constexpr size_t kVerifyDifferencesKept = 5;

// Called on the verifying thread: once at the start, then a few times a second.
using TVerifyProgress = std::function<void(int64_t pixelsDone, int64_t pixelsTotal)>;

// Checks `wanted` sampled pixels (VerifySample) of the picture `order` describes against
// `counts`, the picture's counts (Width per row, row 0 first), on `workers` threads (0: one per
// core) besides this one, which reports and asks `stopRequested`. Nothing when stopped.
std::optional<TVerifyReport> VerifyPicture(const TPictureOrder& order, const int32_t* counts,
                                           int64_t wanted, const TStopCheck& stopRequested = {},
                                           const TVerifyProgress& onProgress = {},
                                           int32_t workers = 0);

// "400 pixels sampled against plain MPFR iteration at 1130 and 2260 bits: 400 agree, 0 unstable,
// 0 differ (largest difference 0 iterations)"
std::string VerifySummary(const TVerifyReport& report);
// "pixel (12, 40): the picture has 1234 iterations, plain iteration 1240"
std::string VerifyDifferenceText(const TVerifyDifference& difference);
