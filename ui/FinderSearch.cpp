#include "FinderSearch.h"

#include "UiCall.h"

#include <mpfr.h>

#include <exception>
#include <optional>

void TFinderSearch::Start(TFoundKind kind, TFinderQuery query, TDone done) {
    const uint64_t search = ++FLatest;
    FSearching = true;
    FDone.store(0);
    FTotal.store(0);
    FWorker.Post([this, kind, query = std::move(query), search, done = std::move(done)](
                     const std::atomic<bool>& stop) { Run(kind, query, search, done, stop); });
}

void TFinderSearch::Cancel() {
    ++FLatest;
    FSearching = false;
    FWorker.Cancel();
}

QString TFinderSearch::ProgressText() const {
    if (!FSearching)
        return {};
    const int64_t total = FTotal.load();
    if (total <= 0)
        return QStringLiteral("Search: starting");
    return QStringLiteral("Search: %1 of %2").arg(FDone.load()).arg(total);
}

bool TFinderSearch::event(QEvent* event) { return RunPostedCall(event) || QObject::event(event); }

void TFinderSearch::Run(TFoundKind kind, const TFinderQuery& query, uint64_t search,
                        const TDone& done, const std::atomic<bool>& stop) {
    TFinderCallbacks callbacks;
    callbacks.StopRequested = [&stop] { return stop.load(); };
    callbacks.Progress = [this](int64_t stepsDone, int64_t total) {
        FDone.store(stepsDone);
        FTotal.store(total);
    };
    std::optional<TFinderOutcome> outcome;
    try {
        outcome = kind == TFoundKind::Nucleus ? FindNucleus(query, callbacks)
                                              : FindMisiurewicz(query, callbacks);
    } catch (const EFinderStopped&) {
        // Stopped: nothing to hand over.
    } catch (const std::exception& e) {
        outcome = TFinderOutcome::Fail(e.what());
    }
    // MPFR keeps constants and number pools for each thread; this thread's would outlive their
    // use (and be lost when the thread ends).
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    mpfr_free_pool();
    if (!outcome)
        return;
    // The call dies with this object; a newer search or a cancel drops it.
    PostCall(this, [this, search, done, outcome = std::move(*outcome)] {
        if (search != FLatest)
            return;
        FSearching = false;
        done(outcome);
    });
}
