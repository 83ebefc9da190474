#include "RenderJob.h"

#include "Gradient.h"
#include "PixelCalcThread.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProgressInterval{250};
constexpr std::chrono::milliseconds kFinishPoll{5};

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void Allocate(TRenderedPicture& picture, const TSettingsStruct& settings) {
    try {
        picture.FBitmap.SetSize(settings.Width, settings.Height);
        picture.FCounts.assign(
            static_cast<size_t>(settings.Width) * static_cast<size_t>(settings.Height), 0);
    } catch (const std::bad_alloc&) {
        throw EUsageError("--size: cannot allocate a picture of " + std::to_string(settings.Width) +
                          " x " + std::to_string(settings.Height) + " pixels");
    }
}

void Prepare(TDisplayThread& monitor, const TRenderRequest& request) {
    if (request.FJulia)
        monitor.PrepareJulia(request.FCReal, request.FCImag);
    else
        monitor.PrepareMandelbrot(false, {});
}

void CheckComplete(const TDisplayThread& monitor, int64_t rowsDone, int32_t rowsTotal) {
    if (std::exception_ptr failure = monitor.FatalException())
        std::rethrow_exception(failure);
    if (rowsDone != rowsTotal)
        throw std::runtime_error("the render stopped after " + std::to_string(rowsDone) + " of " +
                                 std::to_string(rowsTotal) +
                                 " rows (a worker thread could not be started)");
}

} // namespace

TSettingsStruct MakeSettings(const TRenderRequest& request) {
    TSettingsStruct s;
    s.Width = request.FWidth;
    s.Height = request.FHeight;
    s.XMin = request.FXMin;
    s.YMin = request.FYMin;
    s.XRange = request.FXMax - request.FXMin;
    s.YRange = request.FYMax - request.FYMin;
    s.Options.Colored = !request.FBlackWhite;
    s.Options.MaxIt = request.FMaxIt;
    s.Options.ItersPerColor = request.FMaxIt / 8;
    s.Options.Colors = MakeDefaultPalette();
    // Worker i computes rows i, i + n, ...: workers beyond the row count would have no row.
    s.Options.ProcessorCount = std::min(request.FWorkers, request.FHeight);
    return s;
}

int64_t TRenderedPicture::Iterations() const {
    return std::accumulate(FCounts.begin(), FCounts.end(), int64_t{0});
}

TRenderedPicture RenderPicture(const TRenderRequest& request, const TProgressCallback& onProgress) {
    const TSettingsStruct settings = MakeSettings(request);
    TRenderedPicture picture;
    Allocate(picture, settings);

    TDisplayThread monitor(nullptr, &picture.FBitmap, settings);
    monitor.SetCountsSink(picture.FCounts.data());
    Prepare(monitor, request);

    const TClock::time_point start = TClock::now();
    onProgress(0, settings.Height, 0);
    monitor.Resume();
    TClock::time_point lastReport = start;
    // The monitor itself looks only every 200 ms; the time is taken when the workers are done,
    // so the rate measures the workers and not that wait.
    while (!monitor.IsFinished()) {
        std::this_thread::sleep_for(kFinishPoll);
        if (TClock::now() - lastReport >= kProgressInterval) {
            lastReport = TClock::now();
            onProgress(monitor.RowsDone(), settings.Height, SecondsSince(start));
        }
    }
    picture.FSeconds = SecondsSince(start);
    monitor.WaitFor(); // the outline pass of a black-and-white Julia picture runs before it ends
    CheckComplete(monitor, monitor.RowsDone(), settings.Height);
    return picture;
}
