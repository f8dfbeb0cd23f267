/*
 * Runs one scripted series through a QuizPlayer and logs its lines. The player sits in a
 * process-wide state, and its presence is what marks the series as started.
 */
#include "quiz/QuizDemo.h"

#include <memory>

#include "platform/framework/Log.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuizLevelTable.h"
#include "quiz/QuizPlayer.h"
#include "quiz/QuizUi.h"

namespace Main::Question::Quiz::Demo {

namespace {
struct Series {
    std::unique_ptr<QuizPlayer> player;
    int32_t asked = 0;
};
Series& State() {
    static auto* series = new Series();  // lives for the process
    return *series;
}
}  // namespace

void PlayScriptedSeries() {
    auto& state = State();
    if (state.player)
        return;
    state.player = std::make_unique<QuizPlayer>(
        [](const QuestionView& view) {
            // Right, wrong, right.
            const bool right = State().asked++ % 2 == 0;
            return right ? QuizPlayer::RightAnswerOf(view) : QuizPlayer::WrongAnswerOf(view);
        },
        [](const std::string& line) { manna::framework::Log::Info("[QuizDemo] {}", line); });
    // A game package without the quiz has nothing to play.
    if (!QuizUi::EnsurePackage() || QuestionModel::Inst().LevelTable().empty()) {
        manna::framework::Log::Warning(
            "[QuizDemo] No bonus quiz in this package (UI package '{}', levels '{}'): not played",
            QuizUi::PKG_NAME, QuizLevelTable::kAddress);
        // Dropping the player makes SeriesStarted false again, so a later call can try once more.
        state.player.reset();
        return;
    }
    manna::framework::Log::Info("[QuizDemo] Opening the bonus quiz");
    state.player->Start();
}

bool SeriesStarted() {
    return State().player != nullptr;
}

bool SeriesFinished() {
    // Without a player this is false, so a series that was not played does not count as finished.
    return State().player && State().player->Finished();
}

}  // namespace Main::Question::Quiz::Demo
