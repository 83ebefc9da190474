#pragma once

#include "Bitmap.h"
#include "Colouring.h"
#include "DeepReferenceCache.h"
#include "DeepView.h"
#include "PictureSink.h"
#include "RowColoring.h"
#include "Settings.h"
#include "Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The one lock of the process under which rows of any render bitmap are written or read.
std::mutex& ScanlineLock();

// A render worker: computes rows FFirstRow, FFirstRow + FStep, ... of one picture, each into a
// private buffer, and copies each finished row into the shared bitmap under ScanlineLock.
class TPixelCalcThread : public TThread {
public:
    TPixelCalcThread(TBitmap* bitmap, const TSettingsStruct& settings, int32_t step,
                     int32_t firstRow);
    ~TPixelCalcThread() override;

    // True from creation until the body has handled its last row (also when it failed).
    bool IsRunning() const;
    // The error that ended the body, set before the running flag clears.
    std::exception_ptr Failure() const;
    void SetRunning(bool running);

    long double PixelToX(int32_t column) const;
    long double PixelToY(int32_t row) const;
    void GetIterationColor(int32_t count, uint8_t& blue, uint8_t& green, uint8_t& red,
                           uint8_t& alpha) const;

    // The deep engine's data for this picture (null: the 80-bit kernels). Set before the worker
    // starts.
    void SetDeepPicture(std::shared_ptr<const TDeepPicture> deep) {
        FSettings.FDeep = std::move(deep);
    }

    // Optional: the iteration counts of every row this worker computes are also stored here,
    // Width per row, row 0 first. Set before the worker starts.
    void SetCountsSink(int32_t* counts) { FCountsSink = counts; }
    // Optional: each pixel's escape norm (|z|^2 past the radius, 0 when it does not escape) is
    // written here, Width per row, row 0 first. Set before the worker starts.
    void SetNormsSink(float* norms) { FNormsSink = norms; }
    // How the rows are coloured (bands unless set before the worker starts); the smooth
    // colouring takes the escape norms, which the worker then computes in any case.
    void SetColouring(TColouring colouring) { FColouring = colouring; }
    // The settings of a shaded colouring, which takes the distance vectors too.
    void SetShading(const TShading& shading) { FShading = shading; }
    // Optional: each pixel's distance vector (zero when it does not escape) is written here,
    // Width per row, row 0 first; the rows then carry the orbits' derivatives. Set before the
    // worker starts.
    void SetVectorsSink(TDistanceVector* vectors) { FVectorsSink = vectors; }
    // Called on the worker's thread once its running flag has been cleared, however the body
    // ended. Set before the worker starts.
    void SetFinishedNotice(std::function<void()> notice) { FFinishedNotice = std::move(notice); }
    int32_t RowsDone() const { return FRowsDone.load(std::memory_order_relaxed); }
    // The sum of the counts of the rows done so far.
    int64_t Iterations() const { return FIterations.load(std::memory_order_relaxed); }

protected:
    void Execute() override;
    // Fills all FSettings.Width pixels of the row into buffer (blue, green, red, alpha each).
    virtual void CalcRow(int32_t row, uint8_t* buffer) = 0;
    // Counts scratch of one row for CalcRow, allocated with the row buffer.
    int32_t* RowCounts() { return FRowCounts.get(); }
    // Where the escape norms of a row go: the sink's row, else the worker's own scratch when the
    // colouring needs them; null when they are not wanted.
    float* RowNorms(int32_t row) const;
    // Likewise for the distance vectors.
    TDistanceVector* RowVectors(int32_t row) const;
    // Colours CalcRow's counts (and norms) into the row's pixels.
    void ColourRow(int32_t row, uint8_t* buffer, bool julia);
    void StoreCounts(int32_t row);
    // The colours of CalcRow's counts.
    TRowColoring& Coloring() { return FColoring; }

    TSettingsStruct FSettings;
    int32_t FStep;
    int32_t FFirstRow;
    bool FRunning = true; // guarded by FLock
    TBitmap* FBitmap;
    mutable std::mutex FLock;

private:
    void ComputeRows();
    void CopyRowToBitmap(int32_t row, const uint8_t* buffer);

    std::exception_ptr FFailure; // guarded by FLock
    std::unique_ptr<int32_t[]> FRowCounts;
    TRowColoring FColoring;
    int32_t* FCountsSink = nullptr;
    float* FNormsSink = nullptr;
    std::unique_ptr<float[]> FRowNorms;
    TDistanceVector* FVectorsSink = nullptr;
    std::unique_ptr<TDistanceVector[]> FRowVectors;
    TColouring FColouring = TColouring::Bands;
    TShading FShading;
    std::function<void()> FFinishedNotice;
    std::atomic<int32_t> FRowsDone{0};
    std::atomic<int64_t> FIterations{0};
};

class TMandelbrotCalcThread : public TPixelCalcThread {
public:
    using TPixelCalcThread::TPixelCalcThread;
    ~TMandelbrotCalcThread() override;

protected:
    void CalcRow(int32_t row, uint8_t* buffer) override;
};

class TJuliaCalcThread : public TPixelCalcThread {
public:
    TJuliaCalcThread(TBitmap* bitmap, const TSettingsStruct& settings, long double cReal,
                     long double cImag, int32_t step, int32_t firstRow);
    ~TJuliaCalcThread() override;

protected:
    void CalcRow(int32_t row, uint8_t* buffer) override;

    long double FCReal;
    long double FCImag;
    long double FBailout;
};

// The pixel test of the outline pass: inside the bitmap, and black (alpha ignored) or with a
// non-zero fourth byte.
bool IsSetPixel(const TBitmap& bitmap, int32_t column, int32_t row);
// Turns a finished Julia picture into the outline of its set: unset pixels become white
// (alpha 0), set pixels whose 3 x 3 block is all set become white with alpha 255. With a row
// lock, each row is worked out unlocked and written back holding the lock (readers of the
// bitmap hold it).
void OutlinePass(TBitmap& bitmap, std::mutex* rowLock = nullptr);

// Called on the monitor's thread at the end of a render that asked for it, with the image.
using TDoneCallback = std::function<void(TPictureSink*)>;

// The render monitor: creates the workers, starts them, presents the bitmap in the image every
// 200 ms while they run, then runs the outline pass for a black-and-white Julia picture,
// presents the final bitmap and calls the completion callback when asked. The last worker to
// finish wakes the monitor, so the end of a render is presented at once, not at the next poll.
//
// Destroying a monitor whose workers still run stops the render: the workers are asked to
// terminate (they test before each row), and the destruction waits for them and for the body;
// such an aborted render neither presents nor calls back again. A null image is allowed (no
// presentation).
class TDisplayThread : public TThread {
public:
    TDisplayThread(TPictureSink* image, TBitmap* bitmap, const TSettingsStruct& settings);
    ~TDisplayThread() override;

    // Stops the render whatever state it is in and waits for it: nothing more is presented,
    // not even pictures already on their way, and the callback is not called.
    void Stop();

    void PrepareJulia(long double cReal, long double cImag, bool notify = false,
                      TDoneCallback onDone = {});
    void PrepareMandelbrot(bool notify, TDoneCallback onDone);
    bool IsFinished() const;
    bool IsSetPixel(int32_t column, int32_t row) const;

    // Optional, before Resume, for a Mandelbrot picture: the monitor first builds the deep
    // engine's data for this view (reference orbit and skip steps; a stop request ends the
    // build, and then no worker starts), then starts the workers with it. The reference orbit is
    // taken from `references` when it holds it, and kept there.
    void SetDeepView(const TDeepView& view,
                     std::shared_ptr<TDeepReferenceCache> references = nullptr,
                     std::optional<TDeepPoint> keepReference = std::nullopt);
    // Once the deep engine's data is built: the data (its reference point among it); null
    // before, and for a picture the deep engine does not compute.
    std::shared_ptr<const TDeepPicture> DeepPicture() const;
    // While the deep data is built: the share of the reference orbit done, 0 to 1; 1 when
    // there is nothing to build or it is built.
    double DeepBuildShare() const;
    // After the orbit: the share of the skip steps built, 0 to 1 (1 as for the orbit), and
    // when their build began.
    double DeepStepShare() const;
    std::chrono::steady_clock::time_point DeepStepStart() const;

    // Optional, before a prepare operation: every worker also stores its counts here.
    void SetCountsSink(int32_t* counts) { FCountsSink = counts; }
    // Optional, likewise: every worker writes its escape norms here.
    void SetNormsSink(float* norms) { FNormsSink = norms; }
    // Optional, likewise: how the workers colour their rows (bands unless set).
    void SetColouring(TColouring colouring) { FColouring = colouring; }
    void SetShading(const TShading& shading) { FShading = shading; }
    // Optional, likewise: every worker writes its distance vectors here.
    void SetVectorsSink(TDistanceVector* vectors) { FVectorsSink = vectors; }
    // Rows copied into the bitmap so far, and the sum of their counts, over all workers.
    int64_t RowsDone() const;
    int64_t Iterations() const;
    // The error that ended a worker's body, if one did.
    std::exception_ptr WorkerFailure() const;
    int32_t WorkerCount() const { return static_cast<int32_t>(FWorkers.size()); }
    // Workers the system gave no thread for: the monitor ran their rows itself, one after the
    // other, after starting the others (nothing is presented meanwhile).
    int32_t WorkersRunHere() const { return FWorkersRunHere.load(); }
    // Starts worker `index` (by default its Resume); a test may make it fail as the system can.
    using TWorkerStarter = std::function<void(TPixelCalcThread& worker, int32_t index)>;
    void SetWorkerStarter(TWorkerStarter starter) { FStartWorker = std::move(starter); }

    // Number of presentations made so far (each follows a full wait, and one at the end).
    int32_t PresentationCount() const { return FPresentations.load(); }

    static constexpr std::chrono::milliseconds kPollInterval{200};
    // The wait between presentations, kPollInterval unless set before the monitor starts.
    void SetPollInterval(std::chrono::milliseconds interval) { FPollInterval = interval; }

protected:
    void Execute() override;

private:
    int32_t WorkerCountFromSettings() const;
    void AddWorker(std::unique_ptr<TPixelCalcThread> worker);
    void StartWorkers();
    void Present();
    void StopWorkers();
    void Outline();
    // Builds the deep data and hands it to the workers; false when stopped.
    bool BuildDeep();

    TSettingsStruct FSettings;
    bool FIsJulia = false;
    std::vector<std::unique_ptr<TPixelCalcThread>> FWorkers;
    TPictureSink* FImage;
    TBitmap* FBitmap;
    bool FNotify = false;
    TDoneCallback FOnDone;
    int32_t* FCountsSink = nullptr;
    float* FNormsSink = nullptr;
    TDistanceVector* FVectorsSink = nullptr;
    TColouring FColouring = TColouring::Bands;
    TShading FShading;
    std::chrono::milliseconds FPollInterval = kPollInterval;
    std::atomic<int32_t> FPresentations{0};
    std::unique_ptr<TDeepView> FDeepView;
    std::shared_ptr<TDeepReferenceCache> FDeepReferences;
    std::optional<TDeepPoint> FKeepReference;
    mutable std::mutex FDeepPictureMutex;
    std::shared_ptr<const TDeepPicture> FDeepPicture;
    std::atomic<double> FDeepBuildShare{1.0};
    std::atomic<double> FDeepStepShare{1.0};
    std::atomic<std::chrono::steady_clock::rep> FDeepStepStart{0};
    std::atomic<int32_t> FWorkersRunHere{0};
    TWorkerStarter FStartWorker = [](TPixelCalcThread& worker, int32_t) { worker.Resume(); };
    // Cleared when the render is stopped: pictures still on their way are then dropped.
    std::shared_ptr<std::atomic<bool>> FPresenting = std::make_shared<std::atomic<bool>>(true);
};
