#pragma once

#include "CommandLine.h"

#include "Bitmap.h"
#include "RenderPath.h"
#include "Settings.h"
#include "Supersample.h"

#include <cstdint>
#include <string>
#include <vector>

// The settings the viewer's display plotter would hold for this request: the palette and
// ItersPerColor of its view file, else the default palette and MaxIt div 8; coloured unless black
// and white; workers capped at the picture height and at kMaxWorkers.
TSettingsStruct MakeSettings(const TRenderRequest& request);

// The picture the request asks for, as the render path takes it.
TPictureOrder OrderOf(const TRenderRequest& request);
// True when the deep engine computes this request's picture (never for a Julia set).
bool UsesDeepEngine(const TRenderRequest& request);

// True when the render keeps every pixel's count: for a counts file or an EXR, to verify them, or
// to colour them by their histogram.
bool KeepsCounts(const TRenderRequest& request);
// True when the picture's colours come from the histogram of its counts (a black and white
// picture stays as it is).
bool ColoursByHistogram(const TRenderRequest& request);
// True when the render keeps every pixel's escape norm: for the continuous counts of an EXR.
bool KeepsNorms(const TRenderRequest& request);
// True when the render keeps every pixel's distance vector: for an EXR of a shaded colouring.
bool KeepsVectors(const TRenderRequest& request);

struct TRenderedPicture {
    TBitmap FBitmap;
    // Only when KeepsCounts: Width per row, row 0 first, as the kernel computed them; empty
    // otherwise.
    std::vector<int32_t> FCounts;
    // Only when KeepsNorms: each pixel's |z|^2 past the radius, 0 where it did not escape.
    std::vector<float> FNorms;
    // Only when KeepsVectors: each pixel's distance vector, zero where it did not escape.
    std::vector<TDistanceVector> FVectors;
    // Only for a supersampled 16-bit PNG: the block means at 16 bits; empty otherwise.
    TRgb16Picture FWide;
    int64_t FIterations = 0;     // the sum of all pixels' counts
    double FSeconds = 0;         // from the start until the last worker finished
    int32_t FWorkersRunHere = 0; // workers without a thread of their own (rows done all the same)
};

// The message of a render that ran out of memory beside its picture (in the workers' rows, the
// counts or the writing), naming the options the user can change.
std::string WorkersMemoryMessage(const TSettingsStruct& settings);

// Refuses (EUsageError) before anything is taken a render that cannot fit: a deep reference
// orbit of MaxIt iterations larger than memory allows, a picture with its counts and encoding
// larger than the memory available, or the workers' rows beside it.
void CheckRenderFits(const TRenderRequest& request);

// Renders the request through the render path, presenting nothing; memory beyond the bitmap is a
// row buffer per worker, and the counts only when asked for. Throws EUsageError when the picture
// cannot be allocated or the worker threads cannot be started, ERenderStopped when stopped,
// std::runtime_error when the render fails. A deep picture takes its reference orbit from
// `references` when it holds it (the frames of a zoom share one), and keeps it there.
TRenderedPicture RenderPicture(const TRenderRequest& request, const TProgressCallback& onProgress,
                               const TStopCheck& stopRequested = {},
                               const std::shared_ptr<TDeepReferenceCache>& references = nullptr);
