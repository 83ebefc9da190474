/*
 * Runs a derived class's Execute once, on a new thread or on the caller's, and records how it
 * ended. Both ways lead through Run, which stores an escaping exception, then sets the finished
 * flag and wakes timed waiters. FWakeMutex serves both condition variables, so neither a stop
 * request nor the end of the body can slip between a waiter's test and its sleep.
 */
#include "Thread.h"

#include <stdexcept>

TThread::~TThread() { TerminateAndWait(); }

void TThread::Resume() {
    if (FStarted || FRanHere)
        return;
    FThread = std::thread([this] {
        FBodyThread.store(std::this_thread::get_id());
        Run();
    });
    FStarted = true;
}

void TThread::RunHere() {
    if (FStarted || FRanHere)
        return;
    FRanHere = true;
    Run();
}

void TThread::Terminate() {
    {
        // The flag is atomic, yet it is set under the mutex: a sleeper that had just tested it
        // could otherwise miss the notification and sleep its full duration.
        std::lock_guard lock(FWakeMutex);
        FTerminated.store(true, std::memory_order_release);
    }
    FWake.notify_all();
}

void TThread::WaitFor() {
    // The body notes its own thread first thing: FThread may not even be assigned yet there.
    if (FBodyThread.load() == std::this_thread::get_id())
        throw std::logic_error("a thread's body cannot wait for its own end");
    // False for a thread never started, run by RunHere or already joined, so waiting again returns
    // at once.
    if (FThread.joinable())
        FThread.join();
}

bool TThread::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FWakeMutex);
    return FBodyReturned.wait_for(lock, timeout, [this] { return Finished(); });
}

void TThread::Wake() {
    // Taking the mutex orders the condition's change before the sleeper's next test of it.
    { std::lock_guard lock(FWakeMutex); }
    FWake.notify_all();
}

TThread::TWaitEnd TThread::SleepUntil(std::chrono::milliseconds duration,
                                      const std::function<bool()>& done) {
    std::unique_lock lock(FWakeMutex);
    const bool ended = FWake.wait_for(lock, duration, [&] { return Terminated() || done(); });
    // Termination wins when `done` is true as well.
    if (Terminated())
        return TWaitEnd::Terminated;
    return ended ? TWaitEnd::Done : TWaitEnd::TimedOut;
}

void TThread::TerminateAndWait() {
    Terminate();
    WaitFor();
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard lock(FWakeMutex);
    return FFatalException;
}

bool TThread::SleepUnlessTerminated(std::chrono::milliseconds duration) {
    std::unique_lock lock(FWakeMutex);
    return FWake.wait_for(lock, duration, [this] { return Terminated(); });
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(FWakeMutex);
        FFatalException = std::current_exception();
    }
    {
        std::lock_guard lock(FWakeMutex);
        FFinished.store(true, std::memory_order_release);
    }
    FBodyReturned.notify_all();
}
