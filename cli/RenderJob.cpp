#include "RenderJob.h"

#include "Gradient.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace {

void Allocate(TRenderedPicture& picture, const TSettingsStruct& settings, bool withCounts) {
    try {
        picture.FBitmap.SetSize(settings.Width, settings.Height);
        if (withCounts)
            picture.FCounts.assign(
                static_cast<size_t>(settings.Width) * static_cast<size_t>(settings.Height), 0);
    } catch (const std::bad_alloc&) {
        throw EUsageError("--size: cannot allocate a picture of " + std::to_string(settings.Width) +
                          " x " + std::to_string(settings.Height) + " pixels");
    }
}

} // namespace

TSettingsStruct MakeSettings(const TRenderRequest& request) {
    TSettingsStruct s;
    s.Width = request.FWidth;
    s.Height = request.FHeight;
    s.XMin = request.FXMin;
    s.YMin = request.FYMin;
    s.XRange = request.FXRange.value_or(request.FXMax - request.FXMin);
    s.YRange = request.FYRange.value_or(request.FYMax - request.FYMin);
    s.Options.Colored = !request.FBlackWhite;
    s.Options.MaxIt = request.FMaxIt;
    s.Options.ItersPerColor = request.FItersPerColor.value_or(request.FMaxIt / 8);
    s.Options.Colors = MakeDefaultPalette();
    if (request.FColors)
        for (int32_t i = 0; i < kViewPaletteSize; ++i)
            s.Options.Colors.Set(i, (*request.FColors)[static_cast<size_t>(i)]);
    // Worker i computes rows i, i + n, ...: workers beyond the row count would have no row.
    s.Options.ProcessorCount = std::min({request.FWorkers, request.FHeight, kMaxWorkers});
    return s;
}

TPictureOrder OrderOf(const TRenderRequest& request) {
    TPictureOrder order;
    order.FSettings = MakeSettings(request);
    order.FJulia = request.FJulia;
    order.FCReal = request.FCReal;
    order.FCImag = request.FCImag;
    if (!request.FJulia)
        order.FExactView = DeepViewOf(request);
    order.FEngine = request.FEngine;
    return order;
}

bool UsesDeepEngine(const TRenderRequest& request) { return UsesDeepEngine(OrderOf(request)); }

TRenderedPicture RenderPicture(const TRenderRequest& request, const TProgressCallback& onProgress,
                               const TStopCheck& stopRequested) {
    const TPictureOrder order = OrderOf(request);
    TRenderedPicture picture;
    Allocate(picture, order.FSettings, !request.FCountsPath.empty());
    try {
        const TRenderOutcome outcome = RenderToEnd(
            order, picture.FBitmap, picture.FCounts.empty() ? nullptr : picture.FCounts.data(),
            onProgress, stopRequested);
        picture.FIterations = outcome.FIterations;
        picture.FSeconds = outcome.FSeconds;
        picture.FWorkersRunHere = outcome.FWorkersRunHere;
    } catch (const ERenderIncomplete& e) {
        throw EUsageError(std::string("--workers: ") + e.what() + "; try fewer");
    }
    return picture;
}
