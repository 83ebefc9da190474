#pragma once

#include "Finder.h"
#include "LatestJobThread.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

// The finder's searches for the viewer: one at a time, on a thread of its own. A new search, or
// Cancel, stops the one in progress; an outcome reaches the UI thread only for the latest search
// while it has not been cancelled.
class TFinderSearch : public QObject {
public:
    using TDone = std::function<void(const TFinderOutcome&)>;

    // UI thread only.
    void Start(TFoundKind kind, TFinderQuery query, TDone done);
    void Cancel();
    bool Searching() const { return FSearching; }
    // "Search: done of total" while a search runs; empty otherwise.
    QString ProgressText() const;

protected:
    bool event(QEvent* event) override;

private:
    void Run(TFoundKind kind, const TFinderQuery& query, uint64_t search, const TDone& done,
             const std::atomic<bool>& stop);

    // UI thread only.
    uint64_t FLatest = 0;
    bool FSearching = false;

    std::atomic<int64_t> FDone{0};
    std::atomic<int64_t> FTotal{0};
    TLatestJobThread FWorker; // last: its job stops before the rest goes
};
