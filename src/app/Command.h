#pragma once
// The manna executable's commands. Each command file registers itself with a
// static CommandRegistrar; main dispatches on the first argument.
// Exit codes: 0 success, 1 the command failed, 2 bad usage or bad settings.

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace manna::app {

struct Command {
    std::string name;
    std::string usage;    // one line: "pack CONTENT_DIR --package NAME ..."
    std::string summary;  // one line of what it does
    std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& Commands();

struct CommandRegistrar {
    explicit CommandRegistrar(Command command) { Commands().push_back(std::move(command)); }
};

// What `manna help NAME` and `manna NAME --help` print below the usage and
// summary: the options and arguments one per line. Kept apart from Command so
// that a command gains its help without touching its registration.
std::vector<std::pair<std::string, std::string>>& CommandDetails();

struct CommandDetailsRegistrar {
    CommandDetailsRegistrar(std::string name, std::string details) {
        CommandDetails().emplace_back(std::move(name), std::move(details));
    }
};

// Small argument reader shared by the commands: "--name value" options,
// "--flag" switches and positional arguments.
class ArgReader {
public:
    explicit ArgReader(const std::vector<std::string>& args);
    // Value of --name, or fallback; a missing value after --name is a usage error.
    std::string Option(const std::string& name, const std::string& fallback = {});
    bool HasOption(const std::string& name) const;
    bool Flag(const std::string& name);
    const std::vector<std::string>& Positional() const { return positional_; }
    // Throws UsageError naming the first option nobody asked for.
    void RejectUnknown() const;

private:
    std::vector<std::string> args_;
    std::vector<std::string> positional_;
    std::vector<bool> used_;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Input the command cannot work on (a folder that is not a package folder, a
// file that cannot be read): one line, exit 2, nothing written.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace manna::app
