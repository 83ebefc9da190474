#pragma once

#include "DeepInteriorBlocks.h"
#include "DeepReference.h"
#include "DeepReferenceCache.h"
#include "DeepSkipSteps.h"
#include "DeepView.h"
#include "DistanceEstimate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Everything the workers need for a deep Mandelbrot picture, built once before they start and
// read-only afterwards: the reference orbit (ReferencePointOf, or a longer-lasting pixel), the skip
// steps along it and each column's and row's offset from the reference.
//
// A pixel's count is the escape count of the exact orbit of its point c: z_0 = 0, the first
// n < MaxIt with max(4, |c|^2) < |z_n|^2, else MaxIt. It is found from the delta
// z_n = orbit - Z_m, z_{n+1} = 2 Z_m z_n + z_n^2 + dc, rebased (z <- Z_m + z, m <- 0) whenever
// the orbit comes nearer to 0 than the delta is large, or the reference ends.
struct TDeepPicture {
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FMaxIt = 0;
    mpfr_prec_t FPrecision = 0;
    bool FUsesFloatExp = false;
    // With its floatexp excesses on the floatexp path only; shared with a reference cache.
    std::shared_ptr<const TDeepReference> FReference;
    std::vector<TFloatExp> FColumnDc; // Re(c) - Re(C) of each column
    std::vector<TFloatExp> FRowDc;    // Im(c) - Im(C) of each row
    TFloatExp FSpacing;               // between columns, the distance vectors' unit
    bool FOneAxisMirrored = false;    // the column and row spacings' signs differ
    // For offsets up to the power of two at or above the largest; shared with a reference cache.
    std::shared_ptr<const TDeepSteps> FSteps = std::make_shared<TDeepSteps>();
    // Pixels proven never to escape (count MaxIt, nothing to walk). When they are all of the
    // picture, the reference orbit stops where the proof was made and has no steps.
    std::vector<TPixelBlock> FProvenInterior;
    // Where the reference orbit starts (C), at the picture's precision.
    TDeepPoint FReferencePoint;
    // The orbit does not escape before MaxIt (it reaches it, or the proofs ended it): the point
    // may serve as the kept reference of a picture that follows.
    bool FReferenceLasts = false;
    // The reference is the kept one the build was given.
    bool FKeptReference = false;
};

// Progress of a build: the reference iterations done so far.
using TDeepProgress = TReferenceProgress;
// Progress of the skip steps' build, after the orbit: the share done, 0 to 1 (an estimate
// from the steps merged so far).
using TDeepStepProgress = std::function<void(double shareDone)>;

// Builds the picture data for `view` at width x height pixels. Tests `stop` often: returns null
// once it is true. With `proveInteriors`, a view beyond 80 bits whose reference orbit settles on
// an attracting cycle has the pixels it can prove never to escape set aside
// (docs/deep-interior-proof.md); the counts are the same either way. Reference orbits are taken
// from `references` where it has them and kept there; the picture is the same either way.
//
// `keep`, when given, is a reference point to keep from an earlier picture: the reference is
// that point, rounded to the picture's precision, when it lies in the view and its orbit does
// not escape before MaxIt; otherwise the build goes as without it. So the picture depends on
// the view, the size, MaxIt and whether a kept point was taken and which.
std::shared_ptr<const TDeepPicture>
BuildDeepPicture(const TDeepView& view, int32_t width, int32_t height, int32_t maxIt,
                 const std::atomic<bool>* stop = nullptr, const TDeepProgress& progress = {},
                 const TDeepStepProgress& stepProgress = {}, bool proveInteriors = true,
                 TDeepReferenceCache* references = nullptr, const TDeepPoint* keep = nullptr);

// The precision of a picture's reference orbits: its own (DeepPrecision), rounded up to whole
// 64-bit words, so that the small zooms that change the picture's by a bit keep the orbit's.
mpfr_prec_t ReferencePrecision(mpfr_prec_t pictureBits);

// Whether the picture of `view` at width x height pixels takes the floatexp path (its pixel
// spacing is below what the double path reaches), as BuildDeepPicture decides.
bool UsesFloatExpDeltas(const TDeepView& view, int32_t width, int32_t height);

// The count of one pixel.
int32_t DeepCount(const TDeepPicture& picture, int32_t column, int32_t row);

// Counts of one row (FWidth entries). When `stop` becomes true the row returns early and its
// counts are undefined. `escapeNorms`, when given, receives each escaping pixel's |z|^2 past the
// radius (in double, rounded to float), 0 for the others; `vectors`, when given, each pixel's
// distance vector (DistanceEstimate.h), for which the walks carry the orbit's derivative.
void DeepCountsRow(const TDeepPicture& picture, int32_t row, int32_t* counts,
                   const std::atomic<bool>* stop = nullptr, float* escapeNorms = nullptr,
                   TDistanceVector* vectors = nullptr);

// The skip steps for a reference orbit, valid for offsets |dc| <= dcMax (no steps when
// useFloatExp picks the other tree). Tests `stop`: false when stopped.
bool BuildSkipTrees(const TDeepReference& reference, TFloatExp dcMax, bool useFloatExp,
                    TSkipTree<TDoubleMath>& doubleTree, TSkipTree<TFeMath>& floatExpTree,
                    const std::atomic<bool>* stop = nullptr,
                    const TDeepStepProgress& stepProgress = {});
