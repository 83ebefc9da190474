#include "PixelCalcThread.h"

#include "DeepKernel.h"
#include "Gradient.h"
#include "Kernels.h"
#include "PlaneMapping.h"
#include "RowKernels.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <system_error>

std::mutex& ScanlineLock() {
    static std::mutex lock;
    return lock;
}

// ---- TPixelCalcThread ----

TPixelCalcThread::TPixelCalcThread(TBitmap* bitmap, const TSettingsStruct& settings, int32_t step,
                                   int32_t firstRow)
    : FSettings(settings), FStep(step), FFirstRow(firstRow), FBitmap(bitmap),
      FColoring(settings.Options) {}

TPixelCalcThread::~TPixelCalcThread() { TerminateAndWait(); }

bool TPixelCalcThread::IsRunning() const {
    std::lock_guard lock(FLock);
    return FRunning;
}

void TPixelCalcThread::SetRunning(bool running) {
    std::lock_guard lock(FLock);
    FRunning = running;
}

long double TPixelCalcThread::PixelToX(int32_t column) const {
    return ::PixelToX(FSettings, column);
}
long double TPixelCalcThread::PixelToY(int32_t row) const { return ::PixelToY(FSettings, row); }

void TPixelCalcThread::GetIterationColor(int32_t count, uint8_t& blue, uint8_t& green, uint8_t& red,
                                         uint8_t& alpha) const {
    const TOptionsStruct& o = FSettings.Options;
    const TGradientColor color = GradientColor(count, o.MaxIt, o.ItersPerColor, o.Colors);
    blue = color.Blue;
    green = color.Green;
    red = color.Red;
    alpha = 0;
}

void TPixelCalcThread::StoreCounts(int32_t row) {
    if (FCountsSink)
        std::memcpy(FCountsSink + static_cast<size_t>(row) * static_cast<size_t>(FSettings.Width),
                    FRowCounts.get(), static_cast<size_t>(FSettings.Width) * sizeof(int32_t));
}

float* TPixelCalcThread::RowNorms(int32_t row) const {
    if (FNormsSink)
        return FNormsSink + static_cast<size_t>(row) * static_cast<size_t>(FSettings.Width);
    return FRowNorms.get();
}

TDistanceVector* TPixelCalcThread::RowVectors(int32_t row) const {
    if (FVectorsSink)
        return FVectorsSink + static_cast<size_t>(row) * static_cast<size_t>(FSettings.Width);
    return FRowVectors.get();
}

void TPixelCalcThread::ColourRow(int32_t row, uint8_t* buffer, bool julia) {
    if (ColoursByShading(FColouring, FSettings.Options))
        FColoring.ShadedRow(RowCounts(), RowNorms(row), RowVectors(row), FSettings.Width,
                            FColouring, FShading, buffer);
    else if (ColoursSmoothly(FColouring, FSettings.Options))
        FColoring.SmoothRow(RowCounts(), RowNorms(row), FSettings.Width, buffer);
    else if (julia)
        FColoring.JuliaRow(RowCounts(), FSettings.Width, buffer);
    else
        FColoring.MandelbrotRow(RowCounts(), FSettings.Width, buffer);
}

void TPixelCalcThread::CopyRowToBitmap(int32_t row, const uint8_t* buffer) {
    std::lock_guard lock(ScanlineLock());
    // The plotter keeps the bitmap the size of the settings; never write past it if not.
    if (row >= FBitmap->Height())
        return;
    const size_t bytes = std::min(FBitmap->RowBytes(), static_cast<size_t>(FSettings.Width) * 4);
    std::memcpy(FBitmap->ScanLine(row), buffer, bytes);
}

void TPixelCalcThread::Execute() {
    SetRunning(true);
    // The running flag is cleared however the body ends, so no monitor polls for ever; then
    // the monitor is told.
    struct TClearRunning {
        TPixelCalcThread& Worker;
        ~TClearRunning() {
            Worker.SetRunning(false);
            if (Worker.FFinishedNotice)
                Worker.FFinishedNotice();
        }
    } clearRunning{*this};

    try {
        ComputeRows();
    } catch (...) {
        // Recorded before the running flag clears: whoever sees the worker finished sees why.
        {
            std::lock_guard lock(FLock);
            FFailure = std::current_exception();
        }
        throw;
    }
}

void TPixelCalcThread::ComputeRows() {
    // Both overwritten whole for every row, so neither is cleared.
    const size_t width = static_cast<size_t>(std::max(FSettings.Width, 0));
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[width * 4]);
    FRowCounts.reset(new int32_t[width]);
    const bool shaded = ColoursByShading(FColouring, FSettings.Options);
    if (!FNormsSink && (shaded || ColoursSmoothly(FColouring, FSettings.Options)))
        FRowNorms.reset(new float[width]);
    if (!FVectorsSink && shaded)
        FRowVectors.reset(new TDistanceVector[width]);
    const int64_t step = std::max(FStep, 1);
    for (int64_t row = FFirstRow; !Terminated() && row < FSettings.Height; row += step) {
        CalcRow(static_cast<int32_t>(row), buffer.get());
        if (Terminated())
            break; // the row may be unfinished
        CopyRowToBitmap(static_cast<int32_t>(row), buffer.get());
        FIterations.fetch_add(
            std::accumulate(FRowCounts.get(), FRowCounts.get() + width, int64_t{0}),
            std::memory_order_relaxed);
        FRowsDone.fetch_add(1, std::memory_order_relaxed);
    }
}

std::exception_ptr TPixelCalcThread::Failure() const {
    std::lock_guard lock(FLock);
    return FFailure;
}

// ---- worker kinds ----

TMandelbrotCalcThread::~TMandelbrotCalcThread() { TerminateAndWait(); }

void TMandelbrotCalcThread::CalcRow(int32_t row, uint8_t* buffer) {
    // A long row is abandoned once the worker is asked to stop.
    // Deep data built for another picture size is not used.
    const TDeepPicture* deep = FSettings.FDeep.get();
    if (deep && deep->FWidth == FSettings.Width && row < deep->FHeight)
        DeepCountsRow(*deep, row, RowCounts(), &TerminationFlag(), RowNorms(row), RowVectors(row));
    else
        MandelbrotCountsRow(FSettings, row, RowCounts(), &TerminationFlag(), RowNorms(row),
                            RowVectors(row));
    StoreCounts(row);
    ColourRow(row, buffer, false);
}

TJuliaCalcThread::TJuliaCalcThread(TBitmap* bitmap, const TSettingsStruct& settings,
                                   long double cReal, long double cImag, int32_t step,
                                   int32_t firstRow)
    : TPixelCalcThread(bitmap, settings, step, firstRow), FCReal(cReal), FCImag(cImag),
      FBailout(JuliaBailout(cReal, cImag)) {}

TJuliaCalcThread::~TJuliaCalcThread() { TerminateAndWait(); }

void TJuliaCalcThread::CalcRow(int32_t row, uint8_t* buffer) {
    JuliaCountsRow(FSettings, FCReal, FCImag, FBailout, row, RowCounts(), &TerminationFlag(),
                   RowNorms(row), RowVectors(row));
    StoreCounts(row);
    ColourRow(row, buffer, true);
}

// ---- outline pass ----

bool IsSetPixel(const TBitmap& bitmap, int32_t column, int32_t row) {
    if (column < 0 || column >= bitmap.Width() || row < 0 || row >= bitmap.Height())
        return false;
    const uint8_t* pixel = bitmap.ScanLine(row) + 4 * static_cast<size_t>(column);
    return (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) || pixel[3] != 0;
}

namespace {

// The outline of one pixel: white alpha 0 for an unset pixel, white alpha 255 for a set pixel
// whose 3 x 3 block is all set, unchanged otherwise.
void OutlinePixel(const TBitmap& bitmap, int32_t column, int32_t row, uint8_t* pixel) {
    if (!IsSetPixel(bitmap, column, row)) {
        pixel[0] = pixel[1] = pixel[2] = 255;
        pixel[3] = 0;
        return;
    }
    int setNeighbours = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            setNeighbours += IsSetPixel(bitmap, column + dx, row + dy) ? 1 : 0;
    if (setNeighbours == 9)
        std::memset(pixel, 255, 4);
}

} // namespace

void OutlinePass(TBitmap& bitmap, std::mutex* rowLock) {
    // Every write keeps the pixel's class (white alpha 0: unset; white alpha 255: set), so the
    // outcome does not depend on the order of the scan, nor on whether a row above has been
    // written back yet.
    if (!rowLock) {
        for (int32_t row = 0; row < bitmap.Height(); ++row)
            for (int32_t column = 0; column < bitmap.Width(); ++column)
                OutlinePixel(bitmap, column, row,
                             bitmap.ScanLine(row) + 4 * static_cast<size_t>(column));
        return;
    }
    std::vector<uint8_t> line(bitmap.RowBytes());
    for (int32_t row = 0; row < bitmap.Height(); ++row) {
        std::memcpy(line.data(), bitmap.ScanLine(row), line.size());
        for (int32_t column = 0; column < bitmap.Width(); ++column)
            OutlinePixel(bitmap, column, row, line.data() + 4 * static_cast<size_t>(column));
        std::lock_guard lock(*rowLock);
        std::memcpy(bitmap.ScanLine(row), line.data(), line.size());
    }
}

// ---- TDisplayThread ----

TDisplayThread::TDisplayThread(TPictureSink* image, TBitmap* bitmap,
                               const TSettingsStruct& settings)
    : FSettings(settings), FImage(image), FBitmap(bitmap) {}

TDisplayThread::~TDisplayThread() {
    // A render whose workers are done still finishes (outline, final picture, callback);
    // one still computing is stopped.
    if (IsFinished())
        WaitFor();
    else
        Stop();
    // Workers are released here, once nothing polls them any more.
    FWorkers.clear();
}

void TDisplayThread::Stop() {
    FPresenting->store(false);
    StopWorkers();
    TerminateAndWait();
}

int32_t TDisplayThread::WorkerCountFromSettings() const {
    // A negative count creates no worker, as 0 does.
    return std::max(FSettings.Options.ProcessorCount, 0);
}

void TDisplayThread::PrepareJulia(long double cReal, long double cImag, bool notify,
                                  TDoneCallback onDone) {
    FNotify = notify;
    FOnDone = std::move(onDone);
    FIsJulia = true;
    const int32_t n = WorkerCountFromSettings();
    FWorkers.clear();
    FWorkers.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        AddWorker(std::make_unique<TJuliaCalcThread>(FBitmap, FSettings, cReal, cImag, n, i));
}

void TDisplayThread::PrepareMandelbrot(bool notify, TDoneCallback onDone) {
    FNotify = notify;
    FOnDone = std::move(onDone);
    FIsJulia = false;
    const int32_t n = WorkerCountFromSettings();
    FWorkers.clear();
    FWorkers.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        AddWorker(std::make_unique<TMandelbrotCalcThread>(FBitmap, FSettings, n, i));
}

void TDisplayThread::AddWorker(std::unique_ptr<TPixelCalcThread> worker) {
    worker->SetCountsSink(FCountsSink);
    worker->SetNormsSink(FNormsSink);
    worker->SetColouring(FColouring);
    worker->SetShading(FShading);
    worker->SetVectorsSink(FVectorsSink);
    // The monitor outlives its workers' bodies: it joins them before it goes.
    worker->SetFinishedNotice([this] { Wake(); });
    FWorkers.push_back(std::move(worker));
}

bool TDisplayThread::IsFinished() const {
    return std::none_of(FWorkers.begin(), FWorkers.end(),
                        [](const auto& worker) { return worker->IsRunning(); });
}

bool TDisplayThread::IsSetPixel(int32_t column, int32_t row) const {
    // Workers may still be writing rows: read under the lock they write under.
    std::lock_guard lock(ScanlineLock());
    return ::IsSetPixel(*FBitmap, column, row);
}

int64_t TDisplayThread::RowsDone() const {
    int64_t rows = 0;
    for (const auto& worker : FWorkers)
        rows += worker->RowsDone();
    return rows;
}

int64_t TDisplayThread::Iterations() const {
    int64_t iterations = 0;
    for (const auto& worker : FWorkers)
        iterations += worker->Iterations();
    return iterations;
}

std::exception_ptr TDisplayThread::WorkerFailure() const {
    for (const auto& worker : FWorkers)
        if (std::exception_ptr failure = worker->Failure())
            return failure;
    return nullptr;
}

void TDisplayThread::StartWorkers() {
    std::vector<TPixelCalcThread*> unstarted;
    for (size_t i = 0; i < FWorkers.size(); ++i) {
        try {
            FStartWorker(*FWorkers[i], static_cast<int32_t>(i));
        } catch (const std::system_error&) {
            unstarted.push_back(FWorkers[i].get());
        }
    }
    // The system gave no thread for these: their rows are done here, so the render completes;
    // each still counts as running until its rows are done (or it is stopped).
    for (TPixelCalcThread* worker : unstarted) {
        FWorkersRunHere.fetch_add(1);
        worker->RunHere();
    }
}

void TDisplayThread::StopWorkers() {
    for (auto& worker : FWorkers)
        worker->Terminate();
}

void TDisplayThread::Present() {
    FPresentations.fetch_add(1);
    if (FImage)
        FImage->PresentBitmap(*FBitmap, ScanlineLock(), FPresenting);
}

void TDisplayThread::SetDeepView(const TDeepView& view,
                                 std::shared_ptr<TDeepReferenceCache> references,
                                 std::optional<TDeepPoint> keepReference) {
    FDeepView = std::make_unique<TDeepView>(view);
    FDeepReferences = std::move(references);
    FKeepReference = std::move(keepReference);
    FDeepBuildShare.store(0);
    FDeepStepShare.store(0);
}

std::shared_ptr<const TDeepPicture> TDisplayThread::DeepPicture() const {
    const std::lock_guard lock(FDeepPictureMutex);
    return FDeepPicture;
}

double TDisplayThread::DeepBuildShare() const { return FDeepBuildShare.load(); }

double TDisplayThread::DeepStepShare() const { return FDeepStepShare.load(); }

std::chrono::steady_clock::time_point TDisplayThread::DeepStepStart() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(FDeepStepStart.load()));
}

bool TDisplayThread::BuildDeep() {
    const int32_t maxIt = FSettings.Options.MaxIt;
    const auto progress = [this, maxIt](int64_t done) {
        FDeepBuildShare.store(maxIt > 0 ? std::min(1.0, static_cast<double>(done) / maxIt) : 1.0);
    };
    const auto stepProgress = [this](double share) {
        if (share <= 0) {
            // The orbit is done (it may have ended before the limit).
            FDeepStepStart.store(std::chrono::steady_clock::now().time_since_epoch().count());
            FDeepBuildShare.store(1.0);
        }
        FDeepStepShare.store(share);
    };
    std::shared_ptr<const TDeepPicture> deep;
    try {
        deep = BuildDeepPicture(*FDeepView, FSettings.Width, FSettings.Height, maxIt,
                                &TerminationFlag(), progress, stepProgress, true,
                                FDeepReferences.get(), FKeepReference ? &*FKeepReference : nullptr);
    } catch (...) {
        // No worker will run: the render is over.
        for (auto& worker : FWorkers)
            worker->SetRunning(false);
        throw;
    }
    if (!deep) {
        for (auto& worker : FWorkers)
            worker->SetRunning(false);
        return false;
    }
    for (auto& worker : FWorkers)
        worker->SetDeepPicture(deep);
    {
        const std::lock_guard lock(FDeepPictureMutex);
        FDeepPicture = deep;
    }
    FDeepBuildShare.store(1.0);
    FDeepStepShare.store(1.0);
    return true;
}

void TDisplayThread::Execute() {
    if (FDeepView && !FIsJulia && !BuildDeep())
        return;
    StartWorkers();
    while (!IsFinished()) {
        const TWaitEnd end = SleepUntil(FPollInterval, [this] { return IsFinished(); });
        if (end == TWaitEnd::Terminated) {
            // Aborted by destruction: let the workers end, present nothing more.
            StopWorkers();
            for (auto& worker : FWorkers)
                worker->WaitFor();
            return;
        }
        // Woken by the last worker: the final presentation follows at once.
        if (end == TWaitEnd::TimedOut)
            Present();
    }
    if (Terminated())
        return;
    if (FIsJulia && !FSettings.Options.Colored)
        OutlinePass(*FBitmap, &ScanlineLock());
    Present();
    if (FNotify && FOnDone && !Terminated())
        FOnDone(FImage);
}
