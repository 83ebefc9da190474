#include "Thread.h"

TThread::~TThread() { TerminateAndWait(); }

void TThread::Resume() {
    if (FStarted)
        return;
    FThread = std::thread([this] { Run(); });
    FStarted = true;
}

void TThread::Terminate() {
    {
        std::lock_guard lock(FWakeMutex);
        FTerminated.store(true, std::memory_order_release);
    }
    FWake.notify_all();
}

void TThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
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
    FFinished.store(true, std::memory_order_release);
}
