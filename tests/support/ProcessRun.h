#pragma once
// Runs a command line as a user would and collects what it printed.

#include <string>
#include <vector>

namespace manna::testing {

struct CommandResult {
    int exitCode = -1;   // -1 when the command did not exit normally
    std::string output;  // stdout and stderr together
};

CommandResult RunCommandLine(const std::string& commandLine);

// Runs argv[0] with its arguments; once its output (stdout and stderr
// together) contains `marker`, sends it `signal` (0: none) and lets it end.
// A command still running after `limitSeconds` is killed (exit code -1).
// `environment` ("NAME=value") is added to the command's environment.
// onTerminal: its output is a pseudo-terminal instead of a pipe (the output
// then has the terminal's line ends, "\r\n").
CommandResult RunAndSignal(const std::vector<std::string>& argv, const std::string& marker,
                           int signal, const std::vector<std::string>& environment = {},
                           double limitSeconds = 60, bool onTerminal = false);

}  // namespace manna::testing
