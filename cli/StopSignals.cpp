#include "StopSignals.h"

#include "OutputSet.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t gStopSignal = 0;
volatile std::sig_atomic_t gLineOpen = 0;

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
    if (gStopSignal == 0) {
        gStopSignal = signal;
        return;
    }
    RemoveOutputTemporariesNow();
    if (gLineOpen)
        WriteError("\n");
    WriteError("vorelle-render: ");
    WriteError(SignalName(signal));
    WriteError(" again: stopped at once\n");
    _exit(128 + signal);
}

} // namespace

TStopSignals::TStopSignals(bool lineOpen) {
    gStopSignal = 0;
    gLineOpen = lineOpen ? 1 : 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (int i = 0; i < kCaught; ++i) {
        sigaction(kStopSignals[i], nullptr, &FPrevious[i]);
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
    gLineOpen = 0;
}

int TStopSignals::StopSignal() { return gStopSignal; }

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}
