#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// A thread object created suspended: Resume starts its body (Execute) once. Terminate asks the
// body to stop; the body tests Terminated. Destroying a started thread requests termination and
// joins it; a thread never started is destroyed without running its body.
//
// Derived classes whose Execute uses their own members must call TerminateAndWait in their own
// destructor, so the body has ended before those members go away.
class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the body on a new thread; later calls, and calls after RunHere, do nothing. Throws
    // std::system_error when the system cannot create the thread.
    void Resume();
    // Runs the body on the calling thread, for a thread the system could not create; does
    // nothing once the body has started either way.
    void RunHere();
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    const std::atomic<bool>& TerminationFlag() const { return FTerminated; }
    bool Started() const { return FStarted; }
    // True once the body has returned.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits until the body has returned (at once for a thread never started). Throws
    // std::logic_error when called from the body itself, which would wait for ever.
    void WaitFor();
    // Waits at most `timeout` for a started body to return; true when it has.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Ends a SleepUntil of the body early when its condition has become true. Call it after
    // making the condition true.
    void Wake();
    void TerminateAndWait();

    // The exception that ended the body, if any.
    std::exception_ptr FatalException() const;

protected:
    virtual void Execute() = 0;
    // Sleeps up to `duration`; returns early (true) when termination is requested.
    bool SleepUnlessTerminated(std::chrono::milliseconds duration);
    // Sleeps up to `duration`, less when termination is requested or when `done` is true (tested
    // at the start and after each Wake); says which ended the sleep.
    enum class TWaitEnd { Terminated, Done, TimedOut };
    TWaitEnd SleepUntil(std::chrono::milliseconds duration, const std::function<bool()>& done);

private:
    void Run();

    std::thread FThread;
    std::atomic<std::thread::id> FBodyThread{}; // the thread running the body, once it runs
    bool FStarted = false;
    bool FRanHere = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    mutable std::mutex FWakeMutex;
    std::condition_variable FWake;
    std::condition_variable FBodyReturned;
    std::exception_ptr FFatalException;
};
