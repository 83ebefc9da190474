#include "RenderJob.h"

#include "DeepKernel.h"
#include "Gradient.h"
#include "PixelCalcThread.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProgressInterval{250};
constexpr std::chrono::milliseconds kStopPoll{20};

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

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

void CheckComplete(const TDisplayThread& monitor, int32_t rowsTotal) {
    if (std::exception_ptr failure = monitor.WorkerFailure())
        std::rethrow_exception(failure);
    if (std::exception_ptr failure = monitor.FatalException())
        std::rethrow_exception(failure);
    if (monitor.RowsDone() != rowsTotal)
        throw EUsageError("--workers: the system could not start all " +
                          std::to_string(monitor.WorkerCount()) + " worker threads (rendered " +
                          std::to_string(monitor.RowsDone()) + " of " + std::to_string(rowsTotal) +
                          " rows); try fewer");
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

namespace {

TMpReal ExactValue(long double value) {
    TMpReal result(64);
    mpfr_set_ld(result.Get(), value, MPFR_RNDN);
    return result;
}

TMpReal CornerOf(const TRenderRequest& request, size_t index, long double value) {
    if (request.FViewDigits.size() == 4) {
        try {
            return ReadDeepNumber(request.FViewDigits[index]);
        } catch (const EDeepNumberError&) {
            // Accepted by the 80-bit reader in a form the deep reader does not take.
        }
    }
    return ExactValue(value);
}

// Builds the deep picture data on this thread; the stop check is asked as it goes.
std::shared_ptr<const TDeepPicture> BuildDeep(const TRenderRequest& request,
                                              const TSettingsStruct& settings,
                                              const TProgressCallback& onProgress,
                                              const TStopCheck& stopRequested,
                                              TClock::time_point start) {
    std::atomic<bool> stop{false};
    TClock::time_point lastCheck = start;
    const auto progress = [&](int64_t) {
        if (TClock::now() - lastCheck < kStopPoll)
            return;
        lastCheck = TClock::now();
        if (stopRequested && stopRequested())
            stop.store(true);
        onProgress(0, settings.Height, SecondsSince(start));
    };
    auto deep = BuildDeepPicture(DeepViewOf(request), settings.Width, settings.Height,
                                 settings.Options.MaxIt, &stop, progress);
    if (!deep || (stopRequested && stopRequested()))
        throw ERenderStopped();
    return deep;
}

} // namespace

TDeepView DeepViewOf(const TRenderRequest& request) {
    const auto& c = request.FCenterDigits;
    if (c.size() == 3 && !c[0].empty() && !c[2].empty())
        return DeepViewAround(ReadDeepNumber(c[0]), ReadDeepNumber(c[1]), ReadDeepNumber(c[2]),
                              request.FWidth, request.FHeight);
    return {CornerOf(request, 0, request.FXMin), CornerOf(request, 1, request.FYMin),
            CornerOf(request, 2, request.FXMax), CornerOf(request, 3, request.FYMax)};
}

bool UsesDeepEngine(const TRenderRequest& request) {
    if (request.FJulia || request.FEngine == TEngineChoice::Extended)
        return false;
    return ChoosesDeepEngine(request.FEngine, DeepViewOf(request), request.FWidth, request.FHeight);
}

TRenderedPicture RenderPicture(const TRenderRequest& request, const TProgressCallback& onProgress,
                               const TStopCheck& stopRequested) {
    TSettingsStruct settings = MakeSettings(request);
    TRenderedPicture picture;
    Allocate(picture, settings, !request.FCountsPath.empty());
    const TClock::time_point start = TClock::now();
    if (UsesDeepEngine(request)) {
        onProgress(0, settings.Height, 0);
        settings.FDeep = BuildDeep(request, settings, onProgress, stopRequested, start);
    }
    // The viewer's monitor without an image: it presents nothing, and runs the outline pass of a
    // black-and-white Julia picture itself.
    TDisplayThread monitor(nullptr, &picture.FBitmap, settings);
    if (!picture.FCounts.empty())
        monitor.SetCountsSink(picture.FCounts.data());
    if (request.FJulia)
        monitor.PrepareJulia(request.FCReal, request.FCImag);
    else
        monitor.PrepareMandelbrot(false, {});

    onProgress(0, settings.Height, SecondsSince(start));
    monitor.Resume();
    TClock::time_point lastReport = start;
    // The monitor ends as soon as its last worker has (it presents nothing here); the stop check
    // is asked every kStopPoll meanwhile.
    while (!monitor.WaitFor(kStopPoll)) {
        if (stopRequested && stopRequested()) {
            monitor.Stop();
            throw ERenderStopped();
        }
        if (TClock::now() - lastReport >= kProgressInterval) {
            lastReport = TClock::now();
            onProgress(monitor.RowsDone(), settings.Height, SecondsSince(start));
        }
    }
    picture.FSeconds = SecondsSince(start);
    CheckComplete(monitor, settings.Height);
    picture.FIterations = monitor.Iterations();
    picture.FWorkersRunHere = monitor.WorkersRunHere();
    return picture;
}
