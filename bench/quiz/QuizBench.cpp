// One headless frame of the shell with the quiz panel open over the playing
// background: the panel's timers, its question view, coin flights and dialogs
// (played by a scripted player through the real buttons), the background's
// skeletons and fades, the window layer. Beside it, the same frame of the
// background alone, so the quiz's own share shows.
//
// First, in rounds (QUIZ_ROUNDS, 20), with the key-value store on disk as a
// game has it: each round a fresh engine plays 4 series, and reports the
// longest frame of its series (the panel's opening apart: targets 50 us and
// 1 ms) beside the longest frame of the background alone in that round.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "OpeningLaunch.h"
#include "Rounds.h"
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
    if (manna::ui::Package::GetByName(Main::Question::Quiz::QuizUi::PKG_NAME))
        return;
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

double FrameUs(manna::engine::Engine& engine) {
    const auto start = std::chrono::steady_clock::now();
    engine.Step(kFrame);
    return bench::SecondsSince(start) * 1e6;
}

void Rounds() {
    const char* env = std::getenv("QUIZ_ROUNDS");
    const int rounds = env ? std::max(1, std::atoi(env)) : 20;
    std::vector<double> longest, opening, background, ratio;
    for (int round = 0; round < rounds; ++round) {
        char folder[] = "/tmp/quiz_bench.XXXXXX";
        if (!mkdtemp(folder))
            return;
        const std::string store = std::string(folder) + "/prefs.sqlite";
        {
            auto engine = bench::LaunchOpening(store);
            AddQuizContent();
            double backgroundMax = 0;
            for (int i = 0; i < 600; ++i)
                backgroundMax = std::max(backgroundMax, FrameUs(*engine));
            double seriesMax = 0, openingMax = 0;
            for (int series = 0; series < 4; ++series) {
                // The frame that opens the panel: the opening, then its frame.
                const auto start = std::chrono::steady_clock::now();
                auto player = OpenQuiz();
                engine->Step(kFrame);
                openingMax = std::max(openingMax, bench::SecondsSince(start) * 1e6);
                while (!player->Finished())
                    seriesMax = std::max(seriesMax, FrameUs(*engine));
            }
            longest.push_back(seriesMax);
            opening.push_back(openingMax);
            background.push_back(backgroundMax);
            ratio.push_back(seriesMax / backgroundMax);
        }
        fs::remove_all(folder);
    }
    std::printf("quiz, store on disk, %d rounds of 4 series:\n", rounds);
    bench::Print("longest frame of a series", longest, "us");
    bench::Print("frame that opens the panel", opening, "us");
    bench::Print("longest frame, background alone", background, "us");
    bench::Print("ratio series / background alone", ratio, "x");
    const auto l = bench::Summarize(longest), o = bench::Summarize(opening);
    std::printf("  targets: every series frame <= 50 us: %s; opening <= 1000 us: %s\n",
                l.max <= 50 ? "met" : "NOT met", o.max <= 1000 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    Rounds();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
