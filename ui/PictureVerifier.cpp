/*
 * Runs a pixel check on a worker thread and turns its progress and result into text. Start and
 * Cancel each raise FLatestRequest; Run carries the number it was started with and posts its
 * result to the UI thread, where a result with an older number is dropped. Only the two progress
 * counters are written by the worker directly.
 */
#include "PictureVerifier.h"

#include "RenderProgress.h"
#include "UiCall.h"

#include <exception>
#include <new>
#include <string>

// With 390 agreeing, 8 differing by at most 3 and 2 unstable of 400, the text is "Verify: 8 of 400
// pixels differ (largest difference 3 iterations), 390 agree, 2 unstable".
QString VerifyOutcomeText(const TVerifyReport& report) {
    const auto of = [&report](int64_t n) {
        return QStringLiteral("%1 of %2 pixels").arg(n).arg(report.FSampled);
    };
    QString text;
    if (report.FDiffering == 0) {
        text = QStringLiteral("Verify: ") + of(report.FAgreeing) + QStringLiteral(" agree");
        if (report.FUnstable > 0)
            text += QStringLiteral(", %1 unstable").arg(report.FUnstable);
        return text;
    }
    text = QStringLiteral("Verify: ") + of(report.FDiffering) +
           QStringLiteral(" differ (largest difference %1 %2), %3 agree")
               .arg(report.FLargestDifference)
               .arg(report.FLargestDifference == 1 ? QStringLiteral("iteration")
                                                   : QStringLiteral("iterations"))
               .arg(report.FAgreeing);
    if (report.FUnstable > 0)
        text += QStringLiteral(", %1 unstable").arg(report.FUnstable);
    return text;
}

void TPictureVerifier::Start(TPictureOrder order, std::vector<int32_t> counts, int64_t pixels) {
    const uint64_t request = ++FLatestRequest;
    FRunning = true;
    FReport.reset();
    FOutcome.clear();
    FDone.store(0);
    FTotal.store(0);
    // The job takes over the order and the counts, as it outlives this call.
    FWorker.Post([this, order = std::move(order), counts = std::move(counts), pixels, request](
                     const std::atomic<bool>& stop) { Run(order, counts, pixels, request, stop); });
}

bool TPictureVerifier::Cancel() {
    const bool wasRunning = FRunning;
    ++FLatestRequest; // an outcome on its way is dropped
    FRunning = false;
    FReport.reset();
    FOutcome.clear();
    FWorker.Cancel();
    return wasRunning;
}

QString TPictureVerifier::Text() const {
    if (!FRunning)
        return FOutcome;
    const int64_t total = FTotal.load();
    // Start sets the total to 0, so this shows until the first progress arrives.
    if (total <= 0)
        return QStringLiteral("Verify: starting");
    return QStringLiteral("Verify: %1 of %2 pixels").arg(FDone.load()).arg(total);
}

// Calls posted by Run arrive as events of this object and are run here, on the UI thread.
bool TPictureVerifier::event(QEvent* event) {
    return RunPostedCall(event) || QObject::event(event);
}

void TPictureVerifier::Run(const TPictureOrder& order, const std::vector<int32_t>& counts,
                           int64_t pixels, uint64_t request, const std::atomic<bool>& stop) {
    std::optional<TVerifyReport> report;
    std::exception_ptr failure;
    try {
        const int32_t workers = order.FSettings.Options.ProcessorCount;
        report = VerifyPicture(
            order, counts.data(), pixels, [&stop] { return stop.load(); },
            [this, &stop](int64_t done, int64_t total) {
                if (stop.load())
                    return; // another check is on its way: its progress counts
                // Stored before the total, which Text reads first: a total above 0 means this
                // count has been set too.
                FDone.store(done);
                FTotal.store(total);
            },
            workers > 0 ? workers : 0);
    } catch (...) {
        // An exception cannot cross threads by itself, so it is carried to the UI thread and put
        // into words there.
        failure = std::current_exception();
    }
    if (!report && !failure)
        return; // abandoned: Start or Cancel has said what comes next
    // The call dies with this object; it is dropped when another check was asked for since.
    PostCall(this, [this, request, report = std::move(report), failure] {
        // If check 1 finishes after Start has asked for check 2, its result stops here.
        // FLatestRequest needs no lock, being used on the UI thread only.
        if (request != FLatestRequest)
            return;
        FRunning = false;
        FReport = report;
        FOutcome = report ? VerifyOutcomeText(*report)
                          : QStringLiteral("Verify failed: ") +
                                QString::fromStdString(FailureText(failure));
    });
}
