#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <exception>

#include "app/Command.h"
#include "app/CommitId.h"
#include "platform/core/Version.h"

namespace manna::app {

// The vector is built on the first call, so code that registers a command during static
// initialisation finds it ready whatever order the files are initialised in.
std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

namespace {
// "--name": a value such as PEM text ("-----BEGIN ...") is not an option.
bool IsOptionName(const std::string& arg) {
    return arg.size() > 2 && arg.rfind("--", 0) == 0 &&
           std::isalpha(static_cast<unsigned char>(arg[2]));
}

// "--name=value" is the same as "--name value".
std::vector<std::string> SplitJoinedOptions(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    for (const auto& arg : args) {
        const size_t equals = arg.find('=');
        if (IsOptionName(arg) && equals != std::string::npos) {
            words.push_back(arg.substr(0, equals));
            words.push_back(arg.substr(equals + 1));
        } else {
            words.push_back(arg);
        }
    }
    return words;
}
}  // namespace

ArgReader::ArgReader(const std::vector<std::string>& args)
    : args_(SplitJoinedOptions(args)), used_(args_.size(), false) {
    for (size_t i = 0; i < args_.size(); ++i) {
        if (IsOptionName(args_[i])) {
            // "--name value" pairs are resolved lazily; skip a value that follows.
            continue;
        }
        if (i > 0 && IsOptionName(args_[i - 1]))
            continue;
        positional_.push_back(args_[i]);
        used_[i] = true;
    }
}

// The first occurrence wins. With "--n 1 --n 2" the result is "1", and the second pair stays
// unmarked, so RejectUnknown reports it.
std::string ArgReader::Option(const std::string& name, const std::string& fallback) {
    for (size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] != "--" + name)
            continue;
        if (i + 1 >= args_.size() || IsOptionName(args_[i + 1]))
            throw UsageError("option --" + name + " needs a value");
        used_[i] = used_[i + 1] = true;
        return args_[i + 1];
    }
    return fallback;
}

// Marks nothing as used, so an option that is only tested here is still rejected by RejectUnknown.
bool ArgReader::HasOption(const std::string& name) const {
    return std::find(args_.begin(), args_.end(), "--" + name) != args_.end();
}

// Gives back the word the constructor held back: in "--force a.txt", "a.txt" becomes positional
// only once "force" is queried as a flag. The positional list is therefore complete only after the
// flags have been read.
bool ArgReader::Flag(const std::string& name) {
    for (size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] == "--" + name) {
            used_[i] = true;
            // A flag's following word is positional after all.
            if (i + 1 < args_.size() && !IsOptionName(args_[i + 1]) && !used_[i + 1]) {
                positional_.push_back(args_[i + 1]);
                used_[i + 1] = true;
            }
            return true;
        }
    }
    return false;
}

void ArgReader::RejectUnknown() const {
    for (size_t i = 0; i < args_.size(); ++i)
        if (!used_[i])
            throw UsageError("unknown argument '" + args_[i] + "'");
}

std::vector<std::pair<std::string, std::string>>& CommandDetails() {
    static std::vector<std::pair<std::string, std::string>> details;
    return details;
}

}  // namespace manna::app

namespace {

using manna::app::Command;

// Sorts a copy, which leaves the registry in registration order.
std::vector<Command> SortedCommands() {
    auto commands = manna::app::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return commands;
}

// The result points into the registry vector, so it must not be kept across a later registration,
// which may move the elements. Of two commands with one name, the one registered first is found.
const Command* FindCommand(const std::string& name) {
    for (const auto& command : manna::app::Commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: manna COMMAND [ARGS]\n       manna help COMMAND | manna COMMAND --help\n"
                 "       manna --version | manna -V\n\ncommands:\n");
    for (const auto& c : SortedCommands())
        std::fprintf(out, "  manna %s\n      %s\n", c.usage.c_str(), c.summary.c_str());
}

void PrintHelp(const Command& command) {
    std::printf("usage: manna %s\n\n%s\n", command.usage.c_str(), command.summary.c_str());
    for (const auto& [name, details] : manna::app::CommandDetails())
        if (name == command.name)
            std::printf("\n%s", details.c_str());
}

bool AsksForHelp(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--help") != args.end() ||
           std::find(args.begin(), args.end(), "-h") != args.end();
}

int UnknownCommand(const std::string& name) {
    std::fprintf(stderr, "manna: unknown command '%s'; 'manna help' lists the commands\n",
                 name.c_str());
    return 2;
}

// Turns exceptions into a message on stderr and an exit status. The two specific handlers must
// stay ahead of the std::exception one, which would catch any type derived from it and return 1
// instead of 2.
int RunCommand(const Command& command, const std::vector<std::string>& args) {
    const char* name = command.name.c_str();
    try {
        return command.run(args);
    } catch (const manna::app::UsageError& e) {
        std::fprintf(stderr, "manna %s: %s (usage: manna %s)\n", name, e.what(),
                     command.usage.c_str());
        return 2;
    } catch (const manna::app::InputError& e) {
        std::fprintf(stderr, "manna %s: %s\n", name, e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "manna %s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit fails with EFBIG, reported by the
    // writer, instead of killing the shell.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string& name = words[0];
    if (name == "--version" || name == "-V" || name == "version") {
        std::printf("manna %s (commit %s)\n", manna::kVersion, manna::app::kCommitId);
        return 0;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        if (words.size() < 2) {
            PrintUsage(stdout);
            return 0;
        }
        const Command* command = FindCommand(words[1]);
        if (!command)
            return UnknownCommand(words[1]);
        PrintHelp(*command);
        return 0;
    }
    const Command* command = FindCommand(name);
    if (!command)
        return UnknownCommand(name);
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (AsksForHelp(args)) {
        PrintHelp(*command);
        return 0;
    }
    return RunCommand(*command, args);
}
