#pragma once

// Runs a program as a user would, from a test: arguments as given, its output collected.

#include <cstdint>
#include <string>
#include <vector>

namespace subprocess {

struct TResult {
    int FExitCode = -1; // -1 when the program did not exit normally
    std::string FOut;
    std::string FErr; // on a terminal run: everything the program wrote to the terminal
};

// stdout and stderr are files; a non-zero limit caps the child's address space in bytes.
TResult Run(const std::string& program, const std::vector<std::string>& args,
            uint64_t addressSpaceLimit = 0);

// stdout and stderr are both a pseudo terminal.
TResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args);

} // namespace subprocess
