#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// A thread of its own that runs the latest job it is given. A new job, or Cancel, raises the
// stop flag of the job in progress (which should look at it often); jobs given meanwhile replace
// each other, so only the newest runs. The destructor stops the job in progress and waits.
class TLatestJobThread {
public:
    using TJob = std::function<void(const std::atomic<bool>& stop)>;

    TLatestJobThread();
    ~TLatestJobThread();
    TLatestJobThread(const TLatestJobThread&) = delete;
    TLatestJobThread& operator=(const TLatestJobThread&) = delete;

    // Any thread may call these.
    void Post(TJob job);
    void Cancel();

private:
    void Run();

    // Guarded by FMutex.
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FQuit = false;
    std::optional<TJob> FPending;

    std::atomic<bool> FStop{false};
    std::thread FThread; // last: it starts once the rest is ready
};
