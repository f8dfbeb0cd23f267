#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>

#include "app/Command.h"

namespace manna::app {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

ArgReader::ArgReader(const std::vector<std::string>& args)
    : args_(args), used_(args.size(), false) {
    for (size_t i = 0; i < args_.size(); ++i) {
        if (args_[i].rfind("--", 0) == 0) {
            // "--name value" pairs are resolved lazily; skip a value that follows.
            continue;
        }
        if (i > 0 && args_[i - 1].rfind("--", 0) == 0)
            continue;
        positional_.push_back(args_[i]);
        used_[i] = true;
    }
}

std::string ArgReader::Option(const std::string& name, const std::string& fallback) {
    for (size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] != "--" + name)
            continue;
        if (i + 1 >= args_.size() || args_[i + 1].rfind("--", 0) == 0)
            throw UsageError("option --" + name + " needs a value");
        used_[i] = used_[i + 1] = true;
        return args_[i + 1];
    }
    return fallback;
}

bool ArgReader::HasOption(const std::string& name) const {
    return std::find(args_.begin(), args_.end(), "--" + name) != args_.end();
}

bool ArgReader::Flag(const std::string& name) {
    for (size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] == "--" + name) {
            used_[i] = true;
            // A flag's following word is positional after all.
            if (i + 1 < args_.size() && args_[i + 1].rfind("--", 0) != 0 && !used_[i + 1]) {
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

}  // namespace manna::app

namespace {
void PrintUsage() {
    std::fprintf(stderr, "usage: manna COMMAND [ARGS]\n\ncommands:\n");
    auto commands = manna::app::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& c : commands)
        std::fprintf(stderr, "  manna %s\n      %s\n", c.usage.c_str(), c.summary.c_str());
}
}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit fails with EFBIG, reported by the
    // writer, instead of killing the shell.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
        PrintUsage();
        return argc < 2 ? 2 : 0;
    }
    const std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const auto& command : manna::app::Commands()) {
        if (command.name != name)
            continue;
        try {
            return command.run(args);
        } catch (const manna::app::UsageError& e) {
            std::fprintf(stderr, "manna %s: %s\nusage: manna %s\n", name.c_str(), e.what(),
                         command.usage.c_str());
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "manna %s: %s\n", name.c_str(), e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "manna: unknown command '%s'\n", name.c_str());
    PrintUsage();
    return 2;
}
