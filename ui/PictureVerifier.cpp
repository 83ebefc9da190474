#include "PictureVerifier.h"

#include "UiCall.h"

#include <exception>
#include <new>
#include <string>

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

TPictureVerifier::TPictureVerifier() {
    FThread = std::thread([this] { Run(); });
}

TPictureVerifier::~TPictureVerifier() {
    {
        std::lock_guard lock(FMutex);
        FQuit = true;
        FAbort.store(true);
    }
    FWake.notify_all();
    FThread.join();
}

void TPictureVerifier::Start(TPictureOrder order, std::vector<int32_t> counts, int64_t pixels) {
    ++FLatestRequest;
    FRunning = true;
    FReport.reset();
    FOutcome.clear();
    {
        std::lock_guard lock(FMutex);
        FOrder = std::move(order);
        FCounts = std::move(counts);
        FPixels = pixels;
        FRequest = FLatestRequest;
        FPending = true;
        FAbort.store(true);
        FDone.store(0);
        FTotal.store(0);
    }
    FWake.notify_all();
}

bool TPictureVerifier::Cancel() {
    const bool wasRunning = FRunning;
    ++FLatestRequest; // an outcome on its way is dropped
    FRunning = false;
    FReport.reset();
    FOutcome.clear();
    std::lock_guard lock(FMutex);
    FPending = false;
    FAbort.store(true);
    return wasRunning;
}

QString TPictureVerifier::Text() const {
    if (!FRunning)
        return FOutcome;
    const int64_t total = FTotal.load();
    if (total <= 0)
        return QStringLiteral("Verify: starting");
    return QStringLiteral("Verify: %1 of %2 pixels").arg(FDone.load()).arg(total);
}

bool TPictureVerifier::event(QEvent* event) {
    return RunPostedCall(event) || QObject::event(event);
}

namespace {

std::string FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

void TPictureVerifier::Run() {
    for (;;) {
        TPictureOrder order;
        std::vector<int32_t> counts;
        int64_t pixels = 0;
        uint64_t request = 0;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FQuit || FPending; });
            if (FQuit)
                return;
            FPending = false;
            FAbort.store(false);
            order = std::move(FOrder);
            counts = std::move(FCounts);
            pixels = FPixels;
            request = FRequest;
        }
        std::optional<TVerifyReport> report;
        std::exception_ptr failure;
        try {
            const int32_t workers = order.FSettings.Options.ProcessorCount;
            report = VerifyPicture(
                order, counts.data(), pixels, [this] { return FAbort.load(); },
                [this](int64_t done, int64_t total) {
                    if (FAbort.load())
                        return; // another check is on its way: its progress counts
                    FDone.store(done);
                    FTotal.store(total);
                },
                workers > 0 ? workers : 0);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!report && !failure)
            continue; // abandoned: Start or Cancel has said what comes next
        // The call dies with this object; it is dropped when another check was asked for since.
        PostCall(this, [this, request, report = std::move(report), failure] {
            if (request != FLatestRequest)
                return;
            FRunning = false;
            FReport = report;
            FOutcome = report ? VerifyOutcomeText(*report)
                              : QStringLiteral("Verify failed: ") +
                                    QString::fromStdString(FailureText(failure));
        });
    }
}
