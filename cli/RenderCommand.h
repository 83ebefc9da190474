#pragma once

#include <ostream>
#include <string>
#include <vector>

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;   // a file could not be written, or the render failed
inline constexpr int kExitBadInput = 2; // the command line, or a render the memory cannot hold
// Stopped by SIGINT, SIGTERM or SIGHUP: 128 + the signal's number.

// The whole program: reads the arguments (without the program name), renders, writes the
// files; help and version go to `out`, errors, progress and the summary to `err`. Progress is
// shown only when `errIsTerminal`. While it renders and writes, the stop signals are caught
// (TStopSignals). Returns the exit code.
int RunRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool errIsTerminal);
