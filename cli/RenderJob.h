#pragma once

#include "CommandLine.h"

#include "Bitmap.h"
#include "Settings.h"

#include <cstdint>
#include <functional>
#include <vector>

// The settings the viewer's display plotter would hold for this request: the default palette,
// ItersPerColor = MaxIt div 8, coloured unless black and white.
TSettingsStruct MakeSettings(const TRenderRequest& request);

struct TRenderedPicture {
    TBitmap FBitmap;
    std::vector<int32_t> FCounts; // Width per row, row 0 first, as the kernel computed them
    double FSeconds = 0;          // from the start until the last worker finished

    int64_t Iterations() const;
};

// Called on the rendering thread: once at the start, then a few times a second.
using TProgressCallback =
    std::function<void(int64_t rowsDone, int64_t rowsTotal, double elapsedSeconds)>;

// Renders the request with the engine's workers and monitor, presenting nothing. Throws
// EUsageError when the picture cannot be allocated, std::runtime_error when the render fails.
TRenderedPicture RenderPicture(const TRenderRequest& request, const TProgressCallback& onProgress);
