#pragma once
// Runs a command line as a user would and collects what it printed.

#include <string>

namespace manna::testing {

struct CommandResult {
    int exitCode = -1;   // -1 when the command did not exit normally
    std::string output;  // stdout and stderr together
};

CommandResult RunCommandLine(const std::string& commandLine);

}  // namespace manna::testing
