/*
 * Records the first stop signal in a process-wide flag that the run polls, and ends the process
 * from inside the handler when another one comes. The constructor saves the old dispositions and
 * the destructor puts them back, so objects must not overlap in time. The flag and the open-line
 * mark are shared by all threads and belong to the process, not to the object.
 */
#include "StopSignals.h"

#include "OutputSet.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Atomics, not volatile flags: the handler may run on any of the program's threads. Lock-free
// atomics are safe in a signal handler.
std::atomic<int> gStopSignal{0};
std::atomic<bool> gLineOpen{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Loops because write may take only part of the text or be interrupted. Any other error ends it
// silently, as there is nowhere left to report it.
void WriteError(const char* text) {
    size_t size = std::strlen(text);
    while (size > 0) {
        const ssize_t written = write(STDERR_FILENO, text, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        size -= static_cast<size_t>(written);
    }
}

// Async-signal-safe calls only.
void OnStopSignal(int signal) {
    int none = 0;
    // Only the first signal finds 0 here, even if two threads handle signals together. After
    // SIGINT, a SIGTERM falls through and exits with 143.
    if (gStopSignal.compare_exchange_strong(none, signal))
        return;
    RemoveOutputTemporariesNow();
    if (gLineOpen)
        WriteError("\n");
    WriteError("vorelle-render: ");
    WriteError(SignalName(signal));
    WriteError(" again: stopped at once\n");
    // Runs no destructors or exit handlers, which is why the temporaries are removed explicitly
    // above.
    _exit(128 + signal);
}

} // namespace

TStopSignals::TStopSignals(bool lineOpen) {
    // Reset before the handlers are installed; done later, it could wipe out a signal that had
    // just come.
    gStopSignal.store(0);
    gLineOpen.store(lineOpen);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Blocks all three while the handler runs, so another one cannot interrupt it on the same
    // thread.
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (int i = 0; i < kCaught; ++i) {
        sigaction(kStopSignals[i], nullptr, &FPrevious[i]);
        // sa_handler holds a meaningful value only when SA_SIGINFO is off, so the flag is tested
        // first.
        const bool ignored =
            (FPrevious[i].sa_flags & SA_SIGINFO) == 0 && FPrevious[i].sa_handler == SIG_IGN;
        if (!ignored)
            sigaction(kStopSignals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &FPreviousPipe);
}

TStopSignals::~TStopSignals() {
    for (int i = 0; i < kCaught; ++i)
        sigaction(kStopSignals[i], &FPrevious[i], nullptr);
    sigaction(SIGPIPE, &FPreviousPipe, nullptr);
    // gStopSignal is left alone, because the stop message is written after this object is gone.
    gLineOpen.store(false);
}

int TStopSignals::StopSignal() { return gStopSignal.load(); }

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}
