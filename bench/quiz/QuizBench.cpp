// One headless frame of the shell with the quiz panel open over the playing
// background: the panel's timers, its question view, coin flights and dialogs
// (played by a scripted player through the real buttons), the background's
// skeletons and fades, the window layer. Beside it, the same frame of the
// background alone, so the quiz's own share shows.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "OpeningLaunch.h"
#include "background/GameBgPanel.h"
#include "platform/engine/Engine.h"
#include "platform/ui/Package.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuizLevelTable.h"
#include "quiz/QuizPlayer.h"
#include "quiz/QuizUi.h"

namespace {

namespace fs = std::filesystem;
using bench::kFrame;
using Main::Question::Quiz::QuizPlayer;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path& SamplePackage() {
    static const fs::path folder = fs::path(MANNA_SOURCE_DIR) / "content" / "package";
    return folder;
}

void AddQuizContent() {
    const fs::path ui = SamplePackage() / "UI" / "Quiz";
    manna::ui::Package::AddPackage(
        Main::Question::Quiz::QuizUi::PKG_NAME,
        [ui](const std::string& name, const std::string&, manna::ui::PackageFileType,
             manna::ui::DestroyMethod& method) -> std::optional<manna::ui::PackageFile> {
            method = manna::ui::DestroyMethod::Custom;
            auto text = std::make_shared<const std::string>(ReadText(ui / name));
            return manna::ui::PackageFile{*text, text};
        });
    std::string error;
    auto table = Main::Question::Quiz::QuizLevelTable::Parse(
        ReadText(SamplePackage() / Main::Question::Quiz::QuizLevelTable::kAddress), error);
    Main::Question::Quiz::QuestionModel::Inst().SetLevelTable(
        table.value_or(std::vector<Main::Question::Quiz::QuestionLevel>{}));
}

std::unique_ptr<QuizPlayer> OpenQuiz() {
    static int answers = 0;
    auto player = std::make_unique<QuizPlayer>(
        [](const auto& view) {
            return answers++ % 2 == 0 ? QuizPlayer::RightAnswerOf(view)
                                      : QuizPlayer::WrongAnswerOf(view);
        },
        [](const std::string&) {});
    player->Start();
    return player;
}

void QuizPanelFrame(benchmark::State& state) {
    auto engine = bench::LaunchOpening();
    AddQuizContent();
    auto player = OpenQuiz();
    int64_t series = 1;
    for (auto _ : state) {
        if (player->Finished()) {
            ++series;
            state.PauseTiming();
            player = OpenQuiz();  // a new series over the same background
            state.ResumeTiming();
        }
        engine->Step(kFrame);
    }
    state.counters["series"] = static_cast<double>(series);
    state.counters["answers"] = static_cast<double>(player->answersGiven());
    benchmark::DoNotOptimize(engine->time().frameCount);
}
BENCHMARK(QuizPanelFrame)->Unit(benchmark::kMicrosecond);

void BackgroundOnlyFrame(benchmark::State& state) {
    auto engine = bench::LaunchOpening();
    for (auto _ : state)
        engine->Step(kFrame);
    benchmark::DoNotOptimize(engine->time().frameCount);
}
BENCHMARK(BackgroundOnlyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
