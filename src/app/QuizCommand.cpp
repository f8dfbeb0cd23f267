// manna quiz: plays the bonus quiz in the terminal with the shell's own panel,
// timers and frame: each question with its four answers, the letter of the
// answer read from standard input (or taken from --answers), right or wrong,
// the coin icon's text and the dialogs' texts and buttons. The player's
// progress is kept in a key-value store between runs, and the player claims or
// declines the reward.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/Command.h"
#include "app/SampleFiles.h"
#include "boot/StageHelper.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Settings.h"
#include "platform/ui/Package.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuizLevelTable.h"
#include "quiz/QuizPlayer.h"
#include "quiz/QuizUi.h"

namespace manna::app {

namespace {

namespace fs = std::filesystem;
using Main::Question::Quiz::QuizLevelTable;
using Main::Question::Quiz::QuizPlayer;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int64_t kMaxFrames = 60 * 60 * 10;  // ten minutes of quiz time

std::optional<std::string> ReadFile(const fs::path& path, size_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > limit)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? std::optional(text.str()) : std::nullopt;
}

// The quiz's UI package from the staged package folder, whose UI files have
// no extension, as in an asset package.
bool AddQuizPackage(const fs::path& folder) {
    auto loader = [folder](const std::string& name, const std::string&, ui::PackageFileType,
                           ui::DestroyMethod& method) -> std::optional<ui::PackageFile> {
        method = ui::DestroyMethod::Custom;
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
            return std::nullopt;
        auto text = ReadFile(folder / name, QuizLevelTable::kMaxBytes);
        if (!text)
            return std::nullopt;
        auto owner = std::make_shared<const std::string>(std::move(*text));
        return ui::PackageFile{*owner, owner};
    };
    return ui::Package::AddPackage(Main::Question::Quiz::QuizUi::PKG_NAME, loader) != nullptr;
}

// Letters A-D answer, Q leaves; anything else is refused.
std::optional<int32_t> Letter(char c) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'D')
        return c - 'A';
    return std::nullopt;
}

void CheckAnswers(const std::string& letters) {
    for (char c : letters)
        if (!Letter(c) && std::toupper(static_cast<unsigned char>(c)) != 'Q')
            throw UsageError(std::string("--answers takes the letters A, B, C, D and Q, got '") +
                             c + "'");
}

// The next answer: from the scripted letters while they last, then from
// standard input. None leaves the quiz (Q, or the end of the input).
class AnswerSource {
public:
    AnswerSource(std::string letters, bool scripted)
        : letters_(std::move(letters)), scripted_(scripted) {}

    std::optional<int32_t> Next() {
        if (scripted_) {
            if (next_ >= letters_.size())
                return std::nullopt;
            return Letter(letters_[next_++]);
        }
        for (std::string line; std::cout << "Your answer (A-D, Q to leave): " << std::flush,
                               std::getline(std::cin, line);) {
            const auto first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos)
                continue;
            if (auto answer = Letter(line[first]))
                return answer;
            if (std::toupper(static_cast<unsigned char>(line[first])) == 'Q')
                return std::nullopt;
            std::cout << "Please answer A, B, C or D." << std::endl;
        }
        std::cout << std::endl;
        return std::nullopt;
    }

private:
    std::string letters_;
    bool scripted_;
    size_t next_ = 0;
};

// Claim or decline: --reward for scripts, otherwise asked on standard input
// when the answers come from there (claim is the default; the end of the
// input claims too, as leaving the dialog by its button would).
class RewardChoice {
public:
    RewardChoice(std::string given, bool ask) : given_(std::move(given)), ask_(ask) {}

    bool Claim() {
        if (!given_.empty())
            return given_ == "claim";
        if (!ask_)
            return true;
        for (std::string line;
             std::cout << "Claim the reward? (Y to claim, N to decline): " << std::flush,
             std::getline(std::cin, line);) {
            const auto first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos)
                return true;
            const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[first])));
            if (c == 'Y' || c == 'C')
                return true;
            if (c == 'N' || c == 'X')
                return false;
            std::cout << "Please answer Y or N." << std::endl;
        }
        std::cout << std::endl;
        return true;
    }

private:
    std::string given_;
    bool ask_;
};

std::unique_ptr<engine::Engine> MakeEngine(const fs::path& store) {
    engine::EngineParams params;
    params.keyValueStorePath = store.string();
    auto engine = std::make_unique<engine::Engine>(std::move(params));
    // The panel's own lines are for the log; the terminal shows what a player sees.
    engine->log().SetSink([](engine::LogType type, const std::string& message) {
        if (type != engine::LogType::Log)
            std::cerr << message << std::endl;
    });
    engine->CreateObject("Stage Camera");
    Main::StageHelper::SetStage();  // the stage the shell's launch sets up
    return engine;
}

int Quiz(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const SampleFiles sample = SampleFiles::Find();
    const fs::path package = sample.content;
    const std::string config = reader.Option("config", sample.quizLevels().string());
    const bool scripted = reader.HasOption("answers");
    const std::string letters = reader.Option("answers");
    const std::string reward = reader.Option("reward");
    const std::string store =
        reader.Option("progress", (sample.stateFolder / "quiz-progress.sqlite").string());
    const bool fresh = reader.Flag("fresh");
    reader.RejectUnknown();
    if (!reader.Positional().empty())
        throw UsageError("unexpected argument '" + reader.Positional().front() + "'");
    CheckAnswers(letters);
    if (!reward.empty() && reward != "claim" && reward != "decline")
        throw UsageError("--reward takes claim or decline, got '" + reward + "'");
    if (store.empty())
        throw UsageError("--progress needs a file");

    std::string error = "cannot be read";
    std::optional<std::vector<Main::Question::Quiz::QuestionLevel>> table;
    if (auto text = ReadFile(config, QuizLevelTable::kMaxBytes))
        table = QuizLevelTable::Parse(*text, error);
    else if (fs::exists(config))
        error =
            "not a file, or larger than " + std::to_string(QuizLevelTable::kMaxBytes) + " bytes";
    else
        error = "no such file";
    if (!table) {
        std::fprintf(stderr, "manna quiz: Failed to load the quiz levels '%s': %s\n",
                     config.c_str(), error.c_str());
        return 2;
    }

    std::error_code ec;
    if (fresh)
        fs::remove(store, ec);
    if (fs::path(store).has_parent_path())
        fs::create_directories(fs::path(store).parent_path(), ec);
    // The store would carry on in memory and lose the progress: refuse first.
    if (!std::ofstream(store, std::ios::binary | std::ios::app)) {
        std::fprintf(stderr, "manna quiz: cannot keep the progress in '%s': %s\n", store.c_str(),
                     std::strerror(errno));
        return 1;
    }
    auto engine = MakeEngine(store);
    if (!AddQuizPackage(package / "UI" / "Quiz"))
        std::fprintf(stderr, "manna quiz: the quiz's UI package is missing in '%s'; build first\n",
                     package.string().c_str());
    Main::Question::Quiz::QuestionModel::Inst().SetLevelTable(std::move(*table));

    AnswerSource answers(letters, scripted);
    QuizPlayer player([&answers](const auto&) { return answers.Next(); },
                      [](const std::string& line) { std::cout << line << std::endl; });
    RewardChoice rewardChoice(reward, !scripted);
    player.SetRewardChooser([&rewardChoice](const std::string&) { return rewardChoice.Claim(); });
    player.Start();
    for (int64_t frame = 0; frame < kMaxFrames && !player.Finished(); ++frame)
        engine->Step(kFrame);
    if (!player.Finished()) {
        std::fprintf(stderr, "manna quiz: the quiz did not end within %lld frames\n",
                     static_cast<long long>(kMaxFrames));
        return 1;
    }
    return 0;
}

CommandRegistrar registrar({
    "quiz",
    "quiz [--config FILE] [--answers LETTERS] [--reward claim|decline] [--progress FILE] "
    "[--fresh]",
    "play the bonus quiz in the terminal, going on where the last run left off (FILE: a level "
    "table; LETTERS: A-D per question, Q leaves)",
    Quiz,
});

}  // namespace

}  // namespace manna::app
