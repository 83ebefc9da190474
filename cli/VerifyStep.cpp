/*
 * Checks a finished render by passing its kept counts to VerifyPicture, then prints the result and
 * turns it into an exit code. It rebuilds the order from the request, so the request must be the
 * one the picture was rendered from. The progress line is closed on each way out before anything
 * else is written to the same stream.
 */
#include "VerifyStep.h"

#include "PictureVerify.h"
#include "Progress.h"
#include "RenderCommand.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

int VerifyRendered(const TRenderRequest& request, const TRenderedPicture& picture,
                   std::ostream& err, bool showProgress, const TStopCheck& stopRequested) {
    const TPictureOrder order = OrderOf(request);
    const size_t pixels =
        static_cast<size_t>(order.FSettings.Width) * static_cast<size_t>(order.FSettings.Height);
    // The counts go on as a bare pointer without a length, so a missing or short array must be
    // caught here.
    if (picture.FCounts.size() != pixels)
        throw std::logic_error("verify: the picture's counts were not kept");
    TProgressDisplay display(err);
    const auto start = std::chrono::steady_clock::now();
    TVerifyProgress onProgress;
    // The start time is copied, but the display is held by reference and has to outlive the check.
    if (showProgress)
        onProgress = [&display, start](int64_t done, int64_t total) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            display.Show("verify: pixels " + std::to_string(done) + " / " + std::to_string(total) +
                         ", " + DurationText(seconds) + " elapsed");
        };
    std::optional<TVerifyReport> report;
    try {
        report = VerifyPicture(order, picture.FCounts.data(), request.FVerify, stopRequested,
                               onProgress, order.FSettings.Options.ProcessorCount);
    } catch (...) {
        display.Clear();
        throw;
    }
    // An empty report means the check was stopped. It becomes the exception a stopped render
    // throws, so RunRenderer ends both in the same way.
    if (!report) {
        display.Finish();
        throw ERenderStopped();
    }
    display.Clear();
    err << "verify: " << VerifySummary(*report) << '\n';
    for (const TVerifyDifference& difference : report->FFirstDifferences)
        err << "verify: " << VerifyDifferenceText(difference) << '\n';
    // Decided by the count of differing pixels, not by the list printed above, which holds just
    // the first ones.
    return report->FDiffering > 0 ? kExitFailed : kExitDone;
}
