#pragma once
// Plays an open quiz panel as a person would, through its real buttons: it
// closes the guide with its START button, answers each question once the
// question has entered (the answer comes from a chooser), and claims the
// reward. It tells what it sees and does through a line sink: each question
// with its four answers, right or wrong, the coin icon's text, the dialogs'
// texts and buttons, and the panel's end. It looks at the screen once a
// frame, after the timers and the animations. A chooser that gives no answer
// presses the back key; a reward chooser may decline the reward. Main thread
// only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace manna::ui {
class UiComponent;
}

namespace Main::Question::Quiz {

class QuestionPanel;
class QuestionView;

class QuizPlayer {
public:
    // The answer to click, 0 to 3 for A to D; none to leave with the back key.
    using Chooser = std::function<std::optional<int32_t>(const QuestionView& view)>;
    using Sink = std::function<void(const std::string& line)>;

    // Whether to claim the reward dialog shown in the line; false closes it with its X.
    using RewardChooser = std::function<bool(const std::string& dialogLine)>;

    QuizPlayer(Chooser choose, Sink say);
    // Without one, every reward is claimed.
    void SetRewardChooser(RewardChooser chooseReward) { _chooseReward = std::move(chooseReward); }
    ~QuizPlayer();
    QuizPlayer(const QuizPlayer&) = delete;
    QuizPlayer& operator=(const QuizPlayer&) = delete;

    // Opens a new quiz panel and plays it from the next frame.
    void Start();
    bool Started() const { return static_cast<bool>(_panel); }
    // True once the panel is disposed.
    bool Finished() const { return _finished; }
    int32_t answersGiven() const { return _answers; }

    // The index of the right answer of the view, or of the first wrong one.
    static std::optional<int32_t> RightAnswerOf(const QuestionView& view);
    static std::optional<int32_t> WrongAnswerOf(const QuestionView& view);

private:
    void Look();
    void HandleDialog(manna::ui::UiComponent& pane);
    void AskQuestion(QuestionView& view);
    void SayCoins();

    Chooser _choose;
    Sink _say;
    RewardChooser _chooseReward;
    std::shared_ptr<QuestionPanel> _panel;
    const QuestionView* _askedView = nullptr;
    const manna::ui::UiComponent* _handledPane = nullptr;
    bool _guideDone = false;
    std::string _coinText;
    int32_t _answers = 0;
    bool _finished = false;
    int _hook = 0;
};

}  // namespace Main::Question::Quiz
