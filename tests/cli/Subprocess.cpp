#include "Subprocess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace subprocess {

namespace {

// The argv of the child, built before fork: the child may only make system calls.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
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
    std::string Contents() const {
        std::ifstream in(FPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace

TResult Run(const std::string& program, const std::vector<std::string>& args,
            uint64_t addressSpaceLimit) {
    std::vector<char*> argv = Argv(program, args);
    TTempFile out, err;
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (addressSpaceLimit != 0) {
            const rlimit limit{addressSpaceLimit, addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(out.FFd, STDOUT_FILENO);
        dup2(err.FFd, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    TResult result;
    result.FExitCode = ExitCodeOf(pid);
    result.FOut = out.Contents();
    result.FErr = err.Contents();
    return result;
}

TResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv = Argv(program, args);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    TResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            result.FErr.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed its side
    }
    close(master);
    result.FExitCode = ExitCodeOf(pid);
    return result;
}

} // namespace subprocess
