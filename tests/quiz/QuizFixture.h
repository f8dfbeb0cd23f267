#pragma once
// An engine with the portrait stage and a record of its log (each line with
// the scaled time it was written at), the quiz's real UI package from the
// sample content, a generated level table and the coin setting.

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/framework/EventBus.h"
#include "platform/framework/Settings.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/Package.h"
#include "platform/ui/StageCamera.h"
#include "platform/ui/WindowLayer.h"
#include "quiz/QuestionGuideView.h"
#include "quiz/QuestionLevel.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuestionPanel.h"
#include "quiz/QuestionRewardView.h"
#include "quiz/QuestionView.h"
#include "quiz/QuizUi.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Stage.h"

namespace manna::testing {

class QuizFixture {
public:
    explicit QuizFixture(std::string storePath = {}) {
        engine::EngineParams params;
        params.keyValueStorePath = std::move(storePath);
        engine = std::make_unique<engine::Engine>(params);
        log.Attach(engine->log(), [this] { return engine->time().time; });
        AddPortraitStage(*engine);
    }

    static std::filesystem::path SampleContent() {
        return std::filesystem::path(MANNA_SOURCE_DIR) / "content" / "package";
    }
    static std::string ReadText(const std::filesystem::path& path) { return ReadFile(path); }

    // The "Quiz" UI package of the sample content.
    static bool AddQuizPackage() {
        const auto folder = SampleContent() / "UI" / "Quiz";
        auto loader = [folder](const std::string& name, const std::string&, ui::PackageFileType,
                               ui::DestroyMethod& method) -> std::optional<ui::PackageFile> {
            method = ui::DestroyMethod::Custom;
            if (!std::filesystem::exists(folder / name))
                return std::nullopt;
            auto text = std::make_shared<const std::string>(ReadText(folder / name));
            return ui::PackageFile{*text, text};
        };
        return ui::Package::AddPackage(Main::Question::Quiz::QuizUi::PKG_NAME, loader) != nullptr;
    }

    // Level n (from 1) asks "Question n"; its right answer is answer (n - 1) % 4.
    static std::vector<Main::Question::Quiz::QuestionLevel> Levels(int count) {
        std::vector<Main::Question::Quiz::QuestionLevel> levels;
        for (int n = 1; n <= count; ++n) {
            Main::Question::Quiz::QuestionLevel level;
            level.quizTitle = fmt::format("Question {}", n);
            level.quizAnswer_A = fmt::format("{}A", n);
            level.quizAnswer_B = fmt::format("{}B", n);
            level.quizAnswer_C = fmt::format("{}C", n);
            level.quizAnswer_D = fmt::format("{}D", n);
            level.rightAnswer = fmt::format("{}{}", n, static_cast<char>('A' + (n - 1) % 4));
            levels.push_back(level);
        }
        return levels;
    }

    static void SetCoins(int32_t coins) {
        framework::Settings::SetCurrent(framework::Settings(
            nlohmann::json{{"quiz", {{"coinsPerRightAnswer", coins}}}}, "test"));
    }

    // Steps frames of dt until the panel is disposed (or maxFrames): answers
    // each new question as soon as it is shown (right[i] for question i + 1;
    // nothing once right runs out) and claims each dialog as it appears.
    // eachFrame runs before every frame. Returns when each answer was given (ms).
    std::vector<int64_t> Play(Main::Question::Quiz::QuestionPanel& panel,
                              const std::vector<bool>& right, float dt,
                              const std::function<void()>& eachFrame = {}, int maxFrames = 20000) {
        using Main::Question::Quiz::QuestionPanel;
        std::vector<int64_t> answered;
        const Main::Question::Quiz::QuestionView* lastView = nullptr;
        const ui::Window* handledDialog = nullptr;
        auto& layer = ui::WindowLayer::Instance();
        for (int frame = 0; frame < maxFrames && !panel.isDisposed(); ++frame) {
            if (auto view = panel.quizView();
                view && view.get() != lastView && answered.size() < right.size()) {
                lastView = view.get();
                answered.push_back(NowMs());
                if (right[answered.size() - 1])
                    framework::EventBus::Instance().Dispatch(QuestionPanel::EVENT_RIGHT_ANSWER,
                                                             {ui::Vector2{540, 960}});
                else
                    framework::EventBus::Instance().Dispatch(QuestionPanel::EVENT_WRONG_ANSWER);
            }
            if (layer.Top() && layer.Top() != handledDialog) {
                handledDialog = layer.Top();
                if (panel.reward() && layer.Top() == panel.reward().get())
                    panel.reward()->OnClickClaim();
                else if (panel.guide() && layer.Top() == panel.guide().get())
                    panel.guide()->OnClickClaim();
            }
            if (eachFrame)
                eachFrame();
            engine->Step(dt);
        }
        return answered;
    }
    int64_t NowMs() const { return std::llround(engine->time().time * 1000.0); }

    std::vector<std::string> Lines(engine::LogType type) const {
        std::vector<std::string> lines;
        for (const auto& l : log.Lines())
            if (l.type == type)
                lines.push_back(l.text);
        return lines;
    }
    // Times (in whole milliseconds) of the lines that contain text.
    std::vector<int64_t> TimesOf(const std::string& text) const {
        std::vector<int64_t> times;
        for (const auto& l : log.Lines())
            if (l.text.find(text) != std::string::npos)
                times.push_back(std::llround(l.time * 1000.0));
        return times;
    }
    size_t Count(const std::string& text) const { return TimesOf(text).size(); }

    std::unique_ptr<engine::Engine> engine;
    LogCapture log;
};

}  // namespace manna::testing
