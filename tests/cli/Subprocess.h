#pragma once

// Runs a program as a user would, from a test: arguments as given, its output collected.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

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

// A program started and left running, for tests that act while it runs. Every wait ends after a
// generous hang guard (the program is then killed, and the exit code is -1).
class TRunning {
public:
    ~TRunning(); // a program still running is killed and waited for
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

    pid_t Pid() const { return FPid; }
    void Signal(int signal) const;
    // Terminal runs: true once `text` has appeared in what the program wrote, false when the
    // program ended without it.
    bool WaitForOutput(const std::string& text);
    // Terminal runs: keys as if typed ("\x03" is Ctrl-C).
    void Type(const std::string& keys) const;
    // Waits for the end of the program and gives what it wrote.
    TResult Wait();

private:
    friend std::unique_ptr<TRunning> Start(const std::string&, const std::vector<std::string>&,
                                           uint64_t, const std::string&);
    friend std::unique_ptr<TRunning> StartOnTerminal(const std::string&,
                                                     const std::vector<std::string>&);
    struct TFiles;
    TRunning();
    bool ReadTerminal(); // false once the program has closed the terminal

    pid_t FPid = -1;
    int FMaster = -1;
    std::unique_ptr<TFiles> FFiles;
    std::string FTerminalOutput;
    bool FWaited = false;
};

// As Run and RunOnTerminal, without waiting; a non-empty workingFolder is the program's current
// folder.
std::unique_ptr<TRunning> Start(const std::string& program, const std::vector<std::string>& args,
                                uint64_t addressSpaceLimit = 0,
                                const std::string& workingFolder = {});
std::unique_ptr<TRunning> StartOnTerminal(const std::string& program,
                                          const std::vector<std::string>& args);

} // namespace subprocess
