#include "RenderJob.h"

#include "Gradient.h"
#include "PixelCalcThread.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProgressInterval{250};
constexpr std::chrono::milliseconds kFinishPoll{5};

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

// An engine worker that also adds up the counts of each row it computes into *FIterations, which
// only this worker writes; it is read once the worker has been joined.
template <typename TBase> class TSummingWorker final : public TBase {
  public:
    template <typename... TArgs>
    explicit TSummingWorker(int64_t* iterations, TArgs&&... args)
        : TBase(std::forward<TArgs>(args)...), FIterations(iterations) {}
    ~TSummingWorker() override { this->TerminateAndWait(); }

  protected:
    void CalcRow(int32_t row, uint8_t* buffer) override {
        TBase::CalcRow(row, buffer);
        const int32_t* counts = this->RowCounts();
        *FIterations += std::accumulate(counts, counts + this->FSettings.Width, int64_t{0});
    }

  private:
    int64_t* FIterations;
};

using TWorkers = std::vector<std::unique_ptr<TPixelCalcThread>>;

// Worker i of n computes rows i, i + n, ... as the viewer's monitor gives them out.
TWorkers CreateWorkers(const TRenderRequest& request, const TSettingsStruct& settings,
                       TRenderedPicture& picture, std::vector<int64_t>& iterations) {
    const int32_t n = settings.Options.ProcessorCount;
    iterations.assign(static_cast<size_t>(n), 0);
    TWorkers workers;
    for (int32_t i = 0; i < n; ++i) {
        int64_t* sum = &iterations[static_cast<size_t>(i)];
        if (request.FJulia)
            workers.push_back(std::make_unique<TSummingWorker<TJuliaCalcThread>>(
                sum, &picture.FBitmap, settings, request.FCReal, request.FCImag, n, i));
        else
            workers.push_back(std::make_unique<TSummingWorker<TMandelbrotCalcThread>>(
                sum, &picture.FBitmap, settings, n, i));
        if (!picture.FCounts.empty())
            workers.back()->SetCountsSink(picture.FCounts.data());
    }
    return workers;
}

int64_t RowsDone(const TWorkers& workers) {
    int64_t rows = 0;
    for (const auto& worker : workers)
        rows += worker->RowsDone();
    return rows;
}

bool AnyRunning(const TWorkers& workers) {
    return std::any_of(workers.begin(), workers.end(),
                       [](const auto& worker) { return worker->IsRunning(); });
}

void CheckComplete(const TWorkers& workers, int64_t rowsDone, int32_t rowsTotal) {
    for (const auto& worker : workers)
        if (std::exception_ptr failure = worker->FatalException())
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
    s.Options.ProcessorCount = std::min({request.FWorkers, request.FHeight, kMaxWorkers});
    return s;
}

TRenderedPicture RenderPicture(const TRenderRequest& request, const TProgressCallback& onProgress) {
    const TSettingsStruct settings = MakeSettings(request);
    TRenderedPicture picture;
    Allocate(picture, settings, !request.FCountsPath.empty());
    std::vector<int64_t> iterations;
    TWorkers workers = CreateWorkers(request, settings, picture, iterations);

    const TClock::time_point start = TClock::now();
    onProgress(0, settings.Height, 0);
    for (auto& worker : workers) {
        try {
            worker->Resume();
        } catch (const std::system_error&) {
            // No thread for this worker: its rows stay undone, which CheckComplete reports.
            worker->SetRunning(false);
        }
    }
    TClock::time_point lastReport = start;
    while (AnyRunning(workers)) {
        std::this_thread::sleep_for(kFinishPoll);
        if (TClock::now() - lastReport >= kProgressInterval) {
            lastReport = TClock::now();
            onProgress(RowsDone(workers), settings.Height, SecondsSince(start));
        }
    }
    picture.FSeconds = SecondsSince(start);
    for (auto& worker : workers)
        worker->WaitFor();
    CheckComplete(workers, RowsDone(workers), settings.Height);
    if (request.FJulia && !settings.Options.Colored)
        OutlinePass(picture.FBitmap);
    picture.FIterations = std::accumulate(iterations.begin(), iterations.end(), int64_t{0});
    return picture;
}
