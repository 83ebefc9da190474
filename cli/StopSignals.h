#pragma once

#include <csignal>

// SIGINT, SIGTERM and SIGHUP while the object lives: the first asks the run to stop (StopSignal
// tells which came, the run removes its temporaries itself); a second removes the output
// temporaries at once and ends the program with 128 + its number. A signal ignored when the
// object is made (as nohup ignores SIGHUP) stays ignored. SIGPIPE is ignored, so writing to a
// closed pipe is a write error. The previous dispositions come back when the object goes.
//
// The handlers do not restart interrupted calls: a wait for a FIFO's reader then ends, and the
// stop is seen.
class TStopSignals {
public:
    // `lineOpen`: a progress line may stand unfinished on the terminal, so the message of a
    // second signal starts on a new line.
    explicit TStopSignals(bool lineOpen);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // 0 until a stop signal came, then its number; kept after the object goes.
    static int StopSignal();

private:
    static constexpr int kCaught = 3;
    struct sigaction FPrevious[kCaught];
    struct sigaction FPreviousPipe;
};

// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
const char* SignalName(int signal);
