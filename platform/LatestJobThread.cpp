/*
 * Passes jobs to one worker through a single slot. Post overwrites the slot and raises the stop
 * flag; Run empties it and calls the job with the mutex released.
 */
#include "LatestJobThread.h"

TLatestJobThread::TLatestJobThread() : FThread([this] { Run(); }) {}

TLatestJobThread::~TLatestJobThread() {
    {
        std::lock_guard lock(FMutex);
        FQuit = true;
        FStop.store(true);
    }
    FWake.notify_all();
    FThread.join();
}

void TLatestJobThread::Post(TJob job) {
    {
        std::lock_guard lock(FMutex);
        FPending = std::move(job);
        FStop.store(true);
    }
    FWake.notify_all();
}

void TLatestJobThread::Cancel() {
    std::lock_guard lock(FMutex);
    FPending.reset();
    FStop.store(true);
}

void TLatestJobThread::Run() {
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FQuit || FPending; });
            if (FQuit)
                return;
            job = std::move(*FPending);
            FPending.reset();
            // Lowered under the lock that takes the job, so a later Post or Cancel still stops it.
            FStop.store(false);
        }
        job(FStop);
    }
}
