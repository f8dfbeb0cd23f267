#include "quiz/QuizPlayer.h"

#include <fmt/format.h>

#include "platform/engine/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"
#include "platform/ui/WindowLayer.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuestionPanel.h"
#include "quiz/QuestionView.h"
#include "quiz/QuizUi.h"

namespace Main::Question::Quiz {

namespace {
using manna::ui::Button;
using manna::ui::TextField;

const std::optional<std::string>& AnswerText(const QuestionLevel& level, int32_t index) {
    switch (index) {
        case 0:
            return level.quizAnswer_A;
        case 1:
            return level.quizAnswer_B;
        case 2:
            return level.quizAnswer_C;
        default:
            // Index 3 lands here, as would any other value; the callers pass 0 to 3.
            return level.quizAnswer_D;
    }
}

std::string TextOf(const manna::ui::UiComponent& parent, const std::string& name) {
    auto field = QuizUi::Part<TextField>(&parent, name);
    return field ? field->text() : std::string();
}

// "[START]" for a button that is there and shown; nothing otherwise.
std::string ButtonText(const std::shared_ptr<Button>& button, const std::string& fallback) {
    if (!button || !button->IsShownInHierarchy())
        return {};
    return " [" + (button->title().empty() ? fallback : button->title()) + "]";
}
}  // namespace

QuizPlayer::QuizPlayer(Chooser choose, Sink say)
    : _choose(std::move(choose)), _say(std::move(say)) {}

QuizPlayer::~QuizPlayer() {
    // The hook's callback holds this, so it must go before the player does. Current is asked
    // rather than Require, since no engine may be running by now.
    if (_hook)
        if (auto* engine = manna::engine::Engine::Current())
            engine->RemoveFrameHook(_hook);
}

// Call it once: _hook holds one handle, and the destructor removes only that one.
void QuizPlayer::Start() {
    _panel = QuestionPanel::TryShow();
    // After the window layer's own frame step, so a dialog it closed is gone.
    _hook = manna::engine::Engine::Require().AddFrameHook(manna::engine::FramePhase::Animation,
                                                          [this] { Look(); });
}

std::optional<int32_t> QuizPlayer::RightAnswerOf(const QuestionView& view) {
    const auto& level = view.levelConfig();
    // An absent text is skipped even when the right answer is absent too, in line with the view's
    // own rule.
    for (int32_t i = 0; i < 4; ++i)
        if (AnswerText(level, i) && AnswerText(level, i) == level.rightAnswer)
            return i;
    return std::nullopt;
}

std::optional<int32_t> QuizPlayer::WrongAnswerOf(const QuestionView& view) {
    const auto& level = view.levelConfig();
    // An absent answer differs from a present right one and so counts as wrong: with A right and B
    // absent the result is 1. There is none only when all four equal the right answer.
    for (int32_t i = 0; i < 4; ++i)
        if (AnswerText(level, i) != level.rightAnswer)
            return i;
    return std::nullopt;
}

void QuizPlayer::Look() {
    if (!_panel || _finished)
        return;
    // The panel's other parts are not looked at after disposal. The closing line is said once, as
    // _finished stops later frames.
    if (_panel->isDisposed()) {
        _finished = true;
        _say("The quiz panel closed");
        return;
    }
    SayCoins();
    auto& layer = manna::ui::WindowLayer::Instance();
    // While a dialog is up, questions wait, even if that dialog has been handled already.
    if (auto* pane = layer.TopPane()) {
        if (pane != _handledPane)
            HandleDialog(*pane);
        return;
    }
    if (!_guideDone) {
        // This point is reached only with no dialog on top, so an existing guide means it has been
        // closed again.
        _guideDone = _panel->guide() != nullptr;  // shown and closed
        if (!_guideDone)
            return;
    }
    auto view = _panel->quizView();
    if (!view || view.get() == _askedView || view->answered() || _panel->isExiting())
        return;
    // A view without a node or without the transition is asked at once.
    if (view->SelfNode)
        if (auto* come = view->SelfNode->GetTransition("come"); come && come->playing())
            return;
    AskQuestion(*view);
}

void QuizPlayer::SayCoins() {
    auto icon = _panel->icon();
    const std::string text = icon ? TextOf(*icon, "TextCoin") : std::string();
    if (text != _coinText && !text.empty())
        _say("Coin icon: " + text);
    // An empty text is stored too, so an amount that vanishes and returns is reported again: "5",
    // "", "5" gives two lines.
    _coinText = text;
}

void QuizPlayer::HandleDialog(manna::ui::UiComponent& pane) {
    _handledPane = &pane;
    auto label = QuizUi::Part<manna::ui::Label>(&pane, "LabelContent");
    auto close = label ? QuizUi::Part<Button>(label.get(), "closeButton") : nullptr;
    auto claim = QuizUi::Part<Button>(&pane, "BtnClaim");
    std::string line = "Dialog: " + (label ? label->title() : pane.name());
    for (const char* name : {"TextMsg", "TextCoinNum"})
        if (const auto text = TextOf(pane, name); !text.empty())
            line += " | " + text;
    line += ButtonText(claim, "Claim") +
            ButtonText(QuizUi::Part<Button>(&pane, "BtnVideo"), "Video") + ButtonText(close, "X");
    _say(line);
    // The reward dialog shows the coins; declining it closes it with its X.
    const bool reward = !TextOf(pane, "TextCoinNum").empty();
    if (reward && close && _chooseReward && !_chooseReward(line) && close->FireClick()) {
        _say("> " + (close->title().empty() ? std::string("X") : close->title()));
        return;
    }
    if (claim && claim->FireClick()) {
        _say("> " + (claim->title().empty() ? std::string("Claim") : claim->title()));
        return;
    }
    // A dialog without its parts cannot be claimed: a tap beside it, and if
    // that does not close it, it is closed for it.
    auto& layer = manna::ui::WindowLayer::Instance();
    layer.TouchModalLayer();
    if (auto* top = layer.Top(); top && layer.TopPane() == &pane) {
        _say("> (closed)");
        layer.Dismiss(top);
    }
}

void QuizPlayer::AskQuestion(QuestionView& view) {
    // Noted before anything is pressed, so a question left with the back key is not asked a second
    // time.
    _askedView = &view;
    const auto& level = view.levelConfig();
    _say(fmt::format("Question {} of {} (level {}): {}", QuestionModel::Inst().PlayIndex(),
                     QuestionModel::kSeriesLength, QuestionModel::Inst().nowConfigLevelId(),
                     level.quizTitle.value_or("(no question)")));
    for (int32_t i = 0; i < 4; ++i)
        _say(fmt::format("  {}) {}", static_cast<char>('A' + i),
                         AnswerText(level, i).value_or("(no answer)")));
    const auto choice = _choose(view);
    // The chooser may decline by returning none; a number outside 0 to 3 is treated the same way,
    // and both leave through the back key.
    if (!choice || *choice < 0 || *choice > 3) {
        _say("> back");
        manna::ui::WindowLayer::Instance().BackKey();
        return;
    }
    ++_answers;
    _say(fmt::format("> {}", static_cast<char>('A' + *choice)));
    const auto& buttons = view.buttons();
    // The size is checked first, so the index is valid when the button is clicked; the view may
    // have fewer than four buttons.
    if (static_cast<size_t>(*choice) >= buttons.size() || !buttons[*choice]->FireClick()) {
        _say("(the answer buttons are not there) > back");
        manna::ui::WindowLayer::Instance().BackKey();
        return;
    }
    // The verdict is read from the page the view's click handler set on the button, so the log
    // follows what the screen shows.
    auto* c1 = buttons[*choice]->GetController("c1");
    if (c1 && c1->selectedIndex() == QuestionView::PAGE_RIGHT)
        _say("Right!");
    else
        _say("Wrong. The right answer: " + level.rightAnswer.value_or("(none)"));
}

}  // namespace Main::Question::Quiz
