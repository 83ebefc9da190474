/*
 * Turns a picture order into a finished bitmap on worker threads. The order's view and engine
 * choice first decide whether the monitor gets a deep view. The monitor is then given its sinks,
 * colouring and shading, prepared for one of the two sets and returned unstarted. The blocking
 * render resumes that monitor, polls it for stop requests and progress, and turns its final state
 * into either an outcome or an exception.
 */
#include "RenderPath.h"

#include <chrono>

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProgressInterval{250};
constexpr std::chrono::milliseconds kStopPoll{20};

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

} // namespace

void SetExtendedView(TSettingsStruct& s, const TDeepView& view) {
    TPlaneView::Exact(view).ApplyTo(s);
}

TDeepView FullViewOf(const TPictureOrder& order) {
    // The full-precision view wins when present, since the 80-bit fields may be only its rounding.
    if (order.FExactView)
        return *order.FExactView;
    const TSettingsStruct& s = order.FSettings;
    return ExactRectangle(s.XMin, s.YMin, s.XRange, s.YRange);
}

bool UsesDeepEngine(const TPictureOrder& order) {
    // Julia orders and a forced 80-bit engine are settled here, before a full-precision rectangle
    // is made.
    if (order.FJulia || order.FEngine == TEngineChoice::Extended)
        return false;
    return ChoosesDeepEngine(order.FEngine, FullViewOf(order), order.FSettings.Width,
                             order.FSettings.Height);
}

std::unique_ptr<TDisplayThread> CreateRenderMonitor(const TPictureOrder& order, TPictureSink* sink,
                                                    TBitmap* bitmap, int32_t* counts, bool notify,
                                                    TDoneCallback onDone, float* norms,
                                                    TDistanceVector* vectors) {
    auto monitor = std::make_unique<TDisplayThread>(sink, bitmap, order.FSettings);
    monitor->SetCountsSink(counts);
    monitor->SetNormsSink(norms);
    monitor->SetVectorsSink(vectors);
    monitor->SetColouring(order.FColouring);
    monitor->SetShading(order.FShading);
    if (order.FJulia) {
        // A Julia order leaves here and so never receives a deep view; onDone is moved on just one
        // of the two paths.
        monitor->PrepareJulia(order.FCReal, order.FCImag, notify, std::move(onDone));
        return monitor;
    }
    if (UsesDeepEngine(order))
        monitor->SetDeepView(FullViewOf(order), order.FReferences, order.FKeepReference);
    monitor->PrepareMandelbrot(notify, std::move(onDone));
    return monitor;
}

ERenderIncomplete::ERenderIncomplete(int64_t rowsDone, int64_t rowsTotal, int32_t workers)
    : std::runtime_error("the system could not start all " + std::to_string(workers) +
                         " worker threads (rendered " + std::to_string(rowsDone) + " of " +
                         std::to_string(rowsTotal) + " rows)"),
      FRowsDone(rowsDone), FRowsTotal(rowsTotal), FWorkers(workers) {}

std::exception_ptr RenderFailure(const TDisplayThread& monitor) {
    // A worker's error takes precedence when the monitor holds one as well.
    if (std::exception_ptr failure = monitor.WorkerFailure())
        return failure;
    if (std::exception_ptr failure = monitor.FatalException())
        return failure;
    return nullptr;
}

TRenderOutcome RenderToEnd(const TPictureOrder& order, TBitmap& bitmap, int32_t* counts,
                           const TProgressCallback& onProgress, const TStopCheck& stopRequested,
                           float* norms, TDistanceVector* vectors) {
    const TClock::time_point start = TClock::now();
    const int32_t rowsTotal = order.FSettings.Height;
    const auto report = [&](int64_t rowsDone) {
        if (onProgress)
            onProgress(rowsDone, rowsTotal, SecondsSince(start));
    };
    std::unique_ptr<TDisplayThread> monitor =
        CreateRenderMonitor(order, nullptr, &bitmap, counts, false, {}, norms, vectors);
    report(0);
    monitor->Resume();
    TClock::time_point lastReport = start;
    // The monitor ends as soon as its last worker has (it presents nothing here); the stop check
    // is asked every kStopPoll meanwhile, also while the deep data is built.
    while (!monitor->WaitFor(kStopPoll)) {
        if (stopRequested && stopRequested()) {
            monitor->Stop();
            throw ERenderStopped();
        }
        // Checked once per poll, so the spacing is rounded up to the polling step: with waits of
        // exactly 20 ms, 240 ms is too early and the report goes out at 260 ms.
        if (TClock::now() - lastReport >= kProgressInterval) {
            // Taken before the callback runs, so time spent in it counts towards the next
            // interval.
            lastReport = TClock::now();
            report(monitor->RowsDone());
        }
    }
    TRenderOutcome outcome;
    outcome.FSeconds = SecondsSince(start);
    // Must come before the row count check: a failed render can also lack rows, and
    // ERenderIncomplete would then hide the real cause.
    if (std::exception_ptr failure = RenderFailure(*monitor))
        std::rethrow_exception(failure);
    if (monitor->RowsDone() != rowsTotal)
        throw ERenderIncomplete(monitor->RowsDone(), rowsTotal, monitor->WorkerCount());
    outcome.FIterations = monitor->Iterations();
    outcome.FWorkersRunHere = monitor->WorkersRunHere();
    return outcome;
}
