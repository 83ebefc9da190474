/*
 * Turns a parsed request into a picture in memory. The request becomes settings, the settings go
 * into an order, the order is checked against the memory available, and only then are the buffers
 * allocated and handed to the render. The KeepsCounts, KeepsNorms and KeepsVectors answers drive
 * both the memory estimate and the allocation, so they have to be asked the same way in both
 * places. A supersampled request goes down the same path once at its larger size and is reduced
 * afterwards. Problems an option can cure leave as EUsageError, with that option's name in front.
 */
#include "RenderJob.h"

#include "DeepKernel.h"
#include "DeepReference.h"
#include "Gradient.h"
#include "MemoryBudget.h"
#include "PictureFile.h"
#include "Supersample.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace {

std::string PictureSizeText(const TSettingsStruct& settings) {
    return std::to_string(settings.Width) + " x " + std::to_string(settings.Height) + " pixels";
}

// A buffer that is not wanted stays empty, and RenderPicture reads that emptiness as the sign to
// pass the render a null pointer.
void Allocate(TRenderedPicture& picture, const TSettingsStruct& settings, bool withCounts,
              bool withNorms, bool withVectors) {
    const size_t pixels =
        static_cast<size_t>(settings.Width) * static_cast<size_t>(settings.Height);
    try {
        picture.FBitmap.SetSize(settings.Width, settings.Height);
        if (withCounts)
            picture.FCounts.assign(pixels, 0);
        if (withNorms)
            picture.FNorms.assign(pixels, 0);
        if (withVectors)
            picture.FVectors.assign(pixels, {});
    } catch (const std::bad_alloc&) {
        throw EUsageError("--size: cannot allocate a picture of " + PictureSizeText(settings));
    }
}

} // namespace

TSettingsStruct MakeSettings(const TRenderRequest& request) {
    TSettingsStruct s;
    s.Width = request.FWidth;
    s.Height = request.FHeight;
    s.XMin = request.FView.FXMin.FValue;
    s.YMin = request.FView.FYMin.FValue;
    s.XRange = request.FView.XRange();
    s.YRange = request.FView.YRange();
    s.Options.Colored = !request.FBlackWhite;
    s.Options.MaxIt = request.FMaxIt;
    // The fallback is an integer division: a MaxIt of 1000 gives 125, and one below 8 gives 0.
    s.Options.ItersPerColor = request.FItersPerColor.value_or(request.FMaxIt / 8);
    s.Options.Colors = MakeDefaultPalette();
    if (request.FColors)
        for (int32_t i = 0; i < kViewPaletteSize; ++i)
            s.Options.Colors.Set(i, (*request.FColors)[static_cast<size_t>(i)]);
    // Worker i computes rows i, i + n, ...: workers beyond the row count would have no row.
    s.Options.ProcessorCount = std::min({request.FWorkers, request.FHeight, kMaxWorkers});
    return s;
}

// A Julia order leaves FExactView unset, so its view exists only as the rounded corners in the
// settings. FReferences is not filled here either; RenderPicture adds it.
TPictureOrder OrderOf(const TRenderRequest& request) {
    TPictureOrder order;
    order.FSettings = MakeSettings(request);
    order.FJulia = request.FJulia;
    order.FCReal = request.FCReal;
    order.FCImag = request.FCImag;
    if (!request.FJulia)
        order.FExactView = DeepViewOf(request);
    order.FEngine = request.FEngine;
    order.FColouring = request.FColouring;
    order.FShading = request.FShading;
    order.FKeepReference = request.FReference;
    return order;
}

// Builds a whole order, palette and exact view included, to answer one question; code that already
// holds an order asks the overload taking it.
bool UsesDeepEngine(const TRenderRequest& request) { return UsesDeepEngine(OrderOf(request)); }

// Every reader of FCounts needs its case here: RenderPicture hands the counts to ColourByHistogram
// without looking whether there are any.
bool KeepsCounts(const TRenderRequest& request) {
    return !request.FCountsPath.empty() || request.FVerify > 0 || ColoursByHistogram(request) ||
           PictureFormatForName(request.FOutput) == TPictureFormat::Exr;
}

bool KeepsNorms(const TRenderRequest& request) {
    return PictureFormatForName(request.FOutput) == TPictureFormat::Exr;
}

bool KeepsVectors(const TRenderRequest& request) {
    return KeepsNorms(request) &&
           ColoursByShading(request.FColouring, MakeSettings(request).Options);
}

bool ColoursByHistogram(const TRenderRequest& request) {
    return request.FColouring == TColouring::Histogram && !request.FBlackWhite;
}

// The number shown is the capped one from MakeSettings, so a request for 64 workers on a picture
// 10 rows high is reported with 10 at most.
std::string WorkersMemoryMessage(const TSettingsStruct& settings) {
    return "--size: not enough memory for " + PictureSizeText(settings) + " with --workers " +
           std::to_string(settings.Options.ProcessorCount) +
           "; try a smaller --size or fewer --workers";
}

namespace {

// As CheckRenderFits, for the request's order already made (its exact view is read once).
void CheckOrderFits(const TRenderRequest& request, const TPictureOrder& order) {
    const TSettingsStruct& s = order.FSettings;
    if (UsesDeepEngine(order))
        if (const std::string problem = ReferenceMemoryProblem(
                request.FMaxIt, UsesFloatExpDeltas(FullViewOf(order), s.Width, s.Height));
            !problem.empty())
            throw EUsageError("--maxit: " + problem);
    // Where the amount is unknown the size checks are skipped, and a failed allocation is then
    // caught in Allocate.
    const std::optional<uint64_t> available = AvailableMemoryBytes();
    if (!available)
        return;
    // Widened before multiplying: 100000 x 100000 is 10,000,000,000 pixels, more than 32 bits
    // hold.
    const uint64_t pixels = static_cast<uint64_t>(s.Width) * static_cast<uint64_t>(s.Height);
    const uint64_t picture = 4 * pixels + (KeepsCounts(request) ? 4 * pixels : 0) +
                             (KeepsNorms(request) ? 4 * pixels : 0) +
                             (KeepsVectors(request) ? 16 * pixels : 0);
    if (picture > *available)
        throw EUsageError("--size: cannot allocate a picture of " + PictureSizeText(s));
    // A TIFF is made whole in memory before it is written (3 bytes a pixel), an EXR too (at
    // most about 10 bytes a pixel: the counts and three halves, compressed).
    const TPictureFormat format = PictureFormatForName(request.FOutput);
    // The sums grow in stages, picture, then encoding, then rows, so that the message names the
    // first part that does not fit. A picture of 1000 x 1000 as TIFF without counts needs 4 MB and
    // then 3 MB more.
    const uint64_t encoding = format == TPictureFormat::Tiff  ? 3 * pixels
                              : format == TPictureFormat::Exr ? 10 * pixels
                                                              : 0;
    if (picture + encoding > *available)
        throw EUsageError(
            "--size: cannot allocate a picture of " + PictureSizeText(s) +
            (format == TPictureFormat::Exr ? " with its EXR encoding" : " with its TIFF encoding") +
            "; try a smaller --size, or PNG or BMP");
    // Each worker's row of colours and of counts.
    const uint64_t rows = static_cast<uint64_t>(std::max(s.Options.ProcessorCount, 1)) * 8 *
                          static_cast<uint64_t>(s.Width);
    // With 8 workers and a width of 1000 the rows add 8 * 8 * 1000 = 64000 bytes.
    if (picture + encoding + rows > *available)
        throw EUsageError(WorkersMemoryMessage(s));
}

} // namespace

void CheckRenderFits(const TRenderRequest& request) { CheckOrderFits(request, OrderOf(request)); }

TRenderedPicture RenderPicture(const TRenderRequest& request, const TProgressCallback& onProgress,
                               const TStopCheck& stopRequested,
                               const std::shared_ptr<TDeepReferenceCache>& references) {
    if (request.FSupersample > 1) {
        TRenderRequest large = request;
        // Ends the recursion after one level. With a factor of 3, a request for 800 x 600 is
        // rendered at 2400 x 1800, and the memory check in the inner call sees that larger size.
        large.FSupersample = 1;
        large.FWidth *= request.FSupersample;
        large.FHeight *= request.FSupersample;
        TRenderedPicture picture = RenderPicture(large, onProgress, stopRequested, references);
        // Has to run before the next step, which replaces the full-size bitmap both filters read.
        if (request.FPngDepth == 16)
            picture.FWide = BoxFilterLinearLight16(picture.FBitmap, request.FSupersample);
        picture.FBitmap = BoxFilterLinearLight(picture.FBitmap, request.FSupersample);
        return picture;
    }
    TPictureOrder order = OrderOf(request);
    order.FReferences = references;
    CheckOrderFits(request, order);
    TRenderedPicture picture;
    Allocate(picture, order.FSettings, KeepsCounts(request), KeepsNorms(request),
             KeepsVectors(request));
    try {
        // The emptiness is tested because data() of an empty vector need not be null.
        const TRenderOutcome outcome = RenderToEnd(
            order, picture.FBitmap, picture.FCounts.empty() ? nullptr : picture.FCounts.data(),
            onProgress, stopRequested, picture.FNorms.empty() ? nullptr : picture.FNorms.data(),
            picture.FVectors.empty() ? nullptr : picture.FVectors.data());
        // A histogram needs the counts of the whole picture, so this colouring waits until the
        // render has ended and then paints over the bitmap.
        if (ColoursByHistogram(request))
            ColourByHistogram(picture.FCounts.data(), request.FMaxIt,
                              order.FSettings.Options.Colors, picture.FBitmap);
        picture.FIterations = outcome.FIterations;
        picture.FSeconds = outcome.FSeconds;
        picture.FWorkersRunHere = outcome.FWorkersRunHere;
    } catch (const ERenderIncomplete& e) {
        // Only this exception is turned into a usage error; a stop or another failure passes
        // through unchanged.
        throw EUsageError(std::string("--workers: ") + e.what() + "; try fewer");
    }
    return picture;
}
