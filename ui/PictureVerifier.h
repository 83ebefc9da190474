#pragma once

#include "LatestJobThread.h"
#include "PictureVerify.h"
#include "RenderPath.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// Checks a picture's counts by plain iteration (VerifyPicture) on a thread of its own, one check
// at a time, never holding up the UI thread; its progress and outcome are texts for the progress
// panel. Every member function runs on the UI thread.
class TPictureVerifier : public QObject {
public:
    // Checks `pixels` sampled pixels of the picture `order` describes, whose counts are
    // `counts`; a check still running is abandoned. `order`'s palette must be a storage of its
    // own.
    void Start(TPictureOrder order, std::vector<int32_t> counts, int64_t pixels);
    // Abandons the check running and forgets the last outcome; true when a check was running.
    bool Cancel();
    bool IsRunning() const { return FRunning; }
    // "Verify: 120 of 400 pixels" while it runs, then the outcome ("Verify: 400 of 400 pixels
    // agree"); empty when there is neither.
    QString Text() const;
    // The last outcome (none while a check runs, after Cancel, or when it failed).
    const std::optional<TVerifyReport>& Report() const { return FReport; }

protected:
    bool event(QEvent* event) override;

private:
    // On the checking thread: the check of request `request`, its outcome handed to the UI
    // thread.
    void Run(const TPictureOrder& order, const std::vector<int32_t>& counts, int64_t pixels,
             uint64_t request, const std::atomic<bool>& stop);

    // Written by the checking thread, read for the progress text.
    std::atomic<int64_t> FDone{0};
    std::atomic<int64_t> FTotal{0};

    // UI thread only.
    uint64_t FLatestRequest = 0;
    bool FRunning = false;
    std::optional<TVerifyReport> FReport;
    QString FOutcome;

    TLatestJobThread FWorker; // last: its job stops before the rest goes
};

// The progress panel's text of an outcome: "Verify: 400 of 400 pixels agree", with the unstable
// ones and the differing ones (and their largest difference) when there are any.
QString VerifyOutcomeText(const TVerifyReport& report);
