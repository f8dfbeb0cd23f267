#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace manna::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& args, const Options& options) {
    // Everything the child needs is made before the fork: after it, in a
    // process with threads, the child may only make async-signal-safe calls.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2] = {-1, -1};
    if (options.pipeStdout && pipe(out) != 0)
        return;
    const char* errFile = options.stderrFile.empty() ? nullptr : options.stderrFile.c_str();
    const pid_t pid = fork();
    if (pid == 0) {
        if (options.pipeStdout) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
        }
        if (errFile) {
            const int err = open(errFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
        }
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (options.pipeStdout) {
        close(out[1]);
        stdout_ = out[0];
    }
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    if (started() && !reaped_) {
        kill(pid_, SIGKILL);
        Wait();
    }
    if (stdout_ >= 0)
        close(stdout_);
}

std::string ChildProcess::ReadLine() {
    std::string line;
    char c = 0;
    while (stdout_ >= 0 && read(stdout_, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

void ChildProcess::Signal(int signal) {
    if (started() && !reaped_)
        kill(pid_, signal);
}

bool ChildProcess::TryReap() {
    if (!started() || reaped_)
        return reaped_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    reaped_ = true;
    exited_ = WIFEXITED(status);
    exitCode_ = exited_ ? WEXITSTATUS(status) : -1;
    return true;
}

int ChildProcess::Wait(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (started() && !TryReap() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return exitCode();
}

}  // namespace manna::testing
