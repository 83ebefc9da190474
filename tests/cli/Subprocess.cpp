/*
 * Runs a child program with its output sent to temporary files or to a pseudo terminal, and gives
 * back its exit code and text. Start and StartOnTerminal fork and return a TRunning; Run and
 * RunOnTerminal call them and then Wait at once. FMaster and FFiles tell the two kinds apart: a
 * terminal run holds the terminal's descriptor in FMaster and has no FFiles, a file run has FFiles
 * and leaves FMaster at -1. Wait drains the terminal before it reaps the child, because a child
 * blocked on a full terminal would never end.
 */
#include "Subprocess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace subprocess {

namespace {

using TClock = std::chrono::steady_clock;

// Far beyond any run of the tests: only a hung program meets it.
constexpr std::chrono::seconds kHangGuard{120};

// The argv of the child, built before fork: the child may only make system calls.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    // The pointers borrow the characters of program and args, so both must outlive the exec call.
    // Program "p" with args "a" and "b" gives p, a, b, null; exec finds the end of the list by
    // that null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In the child: the signals as a program started from a shell has them, whatever the test
// runner set.
void ResetSignals() {
    // An ignored signal stays ignored across exec, so a runner that ignores SIGPIPE, say, would
    // pass that on to the program.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
    }
    // The mask of blocked signals survives exec as well; with SIGTERM blocked, Signal would have
    // no effect on the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Polls instead of blocking, so that the hang guard can act: past the deadline the child gets
// SIGKILL and the loop goes on until waitpid has reaped it. Death by a signal gives -1, not the
// 128 + n of a shell.
int ExitCodeOf(pid_t pid) {
    const TClock::time_point deadline = TClock::now() + kHangGuard;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        // waitpid gives 0 while the child still runs; that and EINTR both lead to another turn.
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        if (TClock::now() > deadline)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TTempFile {
    std::string FPath;
    int FFd = -1;
    TTempFile() {
        char pattern[] = "/tmp/vorelle-cli-out-XXXXXX";
        FFd = mkstemp(pattern);
        if (FFd < 0)
            throw std::runtime_error("mkstemp failed");
        FPath = pattern;
    }
    ~TTempFile() {
        close(FFd);
        unlink(FPath.c_str());
    }
    // Opens the path anew to read from the start: FFd shares its offset with the child's copy,
    // which stands behind the last byte written.
    std::string Contents() const {
        std::ifstream in(FPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace

struct TRunning::TFiles {
    TTempFile FOut, FErr;
};

TRunning::TRunning() = default;

TRunning::~TRunning() {
    // Both conditions matter: kill with pid -1, the value before a fork, would signal every
    // process it may reach, and a reaped pid can already belong to another process.
    if (!FWaited && FPid > 0) {
        kill(FPid, SIGKILL);
        int status = 0;
        waitpid(FPid, &status, 0);
    }
    if (FMaster >= 0)
        close(FMaster);
}

void TRunning::Signal(int signal) const { kill(FPid, signal); }

// A short write counts as a failure too. On a file run FMaster is -1, so this throws.
void TRunning::Type(const std::string& keys) const {
    if (write(FMaster, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("cannot type on the terminal");
}

// One step of reading: true means "call again", even when a signal interrupted it and nothing was
// added. The guard starts anew with each call, so it limits the silence of the program and not the
// length of its run.
bool TRunning::ReadTerminal() {
    pollfd ready{FMaster, POLLIN, 0};
    const int timeout =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard).count());
    const int polled = poll(&ready, 1, timeout);
    if (polled < 0 && errno == EINTR)
        return true;
    if (polled <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = read(FMaster, buffer, sizeof buffer);
    if (n > 0) {
        FTerminalOutput.append(buffer, static_cast<size_t>(n));
        return true;
    }
    return n < 0 && errno == EINTR; // EIO once the child has closed its side
}

bool TRunning::WaitForOutput(const std::string& text) {
    // Searches all the text so far, so a match split over two reads is found and one that came
    // before the call counts. Nothing is consumed: Wait still returns the whole text.
    while (FTerminalOutput.find(text) == std::string::npos)
        if (!ReadTerminal())
            return false;
    return true;
}

// To be called once, as a second waitpid on the same child fails and throws. The files are read
// only after the child has ended, when they are complete.
TResult TRunning::Wait() {
    TResult result;
    if (FMaster >= 0) {
        while (ReadTerminal()) {
        }
        result.FErr = FTerminalOutput;
    }
    result.FExitCode = ExitCodeOf(FPid);
    FWaited = true;
    if (FFiles) {
        result.FOut = FFiles->FOut.Contents();
        result.FErr = FFiles->FErr.Contents();
    }
    return result;
}

std::unique_ptr<TRunning> Start(const std::string& program, const std::vector<std::string>& args,
                                uint64_t addressSpaceLimit, const std::string& workingFolder) {
    std::vector<char*> argv = Argv(program, args);
    // Under an address-space limit, one malloc arena: glibc reserves 64 MB for each further
    // arena, and how many it makes depends on lock contention, so the budget would depend on
    // the machine's load. Made before the fork: the child only executes.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("MALLOC_ARENA_MAX="))
            environment.emplace_back(*entry);
    if (addressSpaceLimit != 0)
        environment.emplace_back("MALLOC_ARENA_MAX=1");
    // The pointers go into the strings of environment, so they are taken after the last
    // emplace_back: a growing vector moves its strings, and short ones hold their characters
    // inside the object.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::unique_ptr<TRunning> running(new TRunning);
    running->FFiles = std::make_unique<TRunning::TFiles>();
    const int out = running->FFiles->FOut.FFd, err = running->FFiles->FErr.FFd;
    running->FPid = fork();
    if (running->FPid < 0)
        throw std::runtime_error("fork failed");
    if (running->FPid == 0) {
        ResetSignals();
        if (addressSpaceLimit != 0) {
            // Thread stacks take their size from the stack limit, which differs between
            // machines; pin it so that the address-space budgets of the tests hold everywhere.
            rlimit stack{};
            if (getrlimit(RLIMIT_STACK, &stack) == 0) {
                // 8 MiB, or the hard limit where that is lower, since setrlimit refuses a soft
                // limit above the hard one.
                stack.rlim_cur = std::min<rlim_t>(rlim_t{8} << 20, stack.rlim_max);
                setrlimit(RLIMIT_STACK, &stack);
            }
            const rlimit limit{addressSpaceLimit, addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        // The program's standard input is at its end from the start, so a read returns at once
        // instead of waiting for the runner's input.
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // The folder is entered before the exec, so a relative program path is looked up from
        // there. Status 126 means the folder failed, 127 the program. _exit keeps the child from
        // flushing the stream buffers it inherited from the test.
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return running;
}

std::unique_ptr<TRunning> StartOnTerminal(const std::string& program,
                                          const std::vector<std::string>& args) {
    std::vector<char*> argv = Argv(program, args);
    std::unique_ptr<TRunning> running(new TRunning);
    // forkpty makes the pseudo terminal the child's standard streams and its controlling terminal,
    // which is why a typed Ctrl-C reaches the program as SIGINT.
    running->FPid = forkpty(&running->FMaster, nullptr, nullptr, nullptr);
    if (running->FPid < 0)
        throw std::runtime_error("forkpty failed");
    if (running->FPid == 0) {
        ResetSignals();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return running;
}

TResult Run(const std::string& program, const std::vector<std::string>& args,
            uint64_t addressSpaceLimit) {
    // The temporary TRunning lives until Wait has returned, so the output files are read before
    // its destructor removes them.
    return Start(program, args, addressSpaceLimit)->Wait();
}

TResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args) {
    return StartOnTerminal(program, args)->Wait();
}

} // namespace subprocess
