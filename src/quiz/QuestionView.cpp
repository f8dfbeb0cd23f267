#include "quiz/QuestionView.h"

#include <fmt/format.h>

#include "platform/framework/EventBus.h"
#include "platform/framework/Log.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Transition.h"
#include "platform/ui/Vector2.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuizUi.h"

namespace Main::Question::Quiz {

using manna::ui::Button;

QuestionView::QuestionView()
    : _timers([this]() -> std::shared_ptr<const void> {
          // The flag is tested first because shared_from_this throws once no shared_ptr owns the
          // view, as in the destructor; Dispose sets the flag before it touches the timers.
          return _disposed ? nullptr : shared_from_this();
      }) {}

QuestionView::~QuestionView() {
    Dispose();
}

void QuestionView::Init(const Args&) {
    GetComponent();
    AddEvent();
    InitUI();
    DebugMarkRight();
}

void QuestionView::Dispose() {
    // An explicit Dispose is followed by the destructor's, which must find nothing left to do.
    if (_disposed)
        return;
    _disposed = true;
    _timers.CancelAll();
    for (const auto& button : _btnList)
        button->onClick.Clear();
}

void QuestionView::GetComponent() {
    _btnList.clear();
    if (!SelfNode)
        return;
    // A missing button is skipped and the later ones move up. Without Select2, Select3 gets index
    // 1 and both shows and sends answer B, since text and handler go by the same index.
    for (int i = 1; i <= 4; ++i)
        if (auto button = QuizUi::Part<Button>(SelfNode.get(), fmt::format("Select{}", i)))
            _btnList.push_back(button);
    _msg = QuizUi::Part<manna::ui::TextField>(SelfNode.get(), "Text_Msg");
}

void QuestionView::AddEvent() {
    if (_btnList.empty())
        return;
    using Handler = manna::core::Delegate<void()>;
    void (QuestionView::*handlers[])() = {&QuestionView::OnClick1, &QuestionView::OnClick2,
                                          &QuestionView::OnClick3, &QuestionView::OnClick4};
    for (size_t i = 0; i < _btnList.size() && i < 4; ++i) {
        // The button may outlive the view; a click then reaches nothing.
        std::weak_ptr<QuestionView> weak = weak_from_this();
        auto member = handlers[i];
        _btnList[i]->onClick.Add(Handler([weak, member] {
            if (auto self = weak.lock(); self && !self->_disposed)
                ((*self).*member)();
        }));
    }
}

void QuestionView::InitUI() {
    _levelConfig = QuestionModel::Inst().LevelConfig();
    if (!SelfNode)
        return;
    if (_msg)
        _msg->SetText(_levelConfig.quizTitle.value_or(""));
    const std::optional<std::string>* answers[] = {
        &_levelConfig.quizAnswer_A, &_levelConfig.quizAnswer_B, &_levelConfig.quizAnswer_C,
        &_levelConfig.quizAnswer_D};
    for (size_t i = 0; i < _btnList.size() && i < 4; ++i) {
        // An absent text shows as the package's empty text, also on nodes
        // that showed another question before.
        SetBtnText(*_btnList[i], answers[i]->has_value() ? *answers[i] : std::string());
        if (auto* c1 = _btnList[i]->GetController("c1"))
            c1->SetSelectedIndex(PAGE_NEUTRAL);
    }
}

void QuestionView::DebugMarkRight() {
    if (_btnList.empty())
        return;
    const std::optional<std::string>* answers[] = {
        &_levelConfig.quizAnswer_A, &_levelConfig.quizAnswer_B, &_levelConfig.quizAnswer_C,
        &_levelConfig.quizAnswer_D};
    size_t right = 0;
    for (size_t i = 0; i < 4; ++i)
        if (IsAnwer(*answers[i]))
            right = i;
    // Nodes reused from the question before may show its sign.
    for (const auto& button : _btnList)
        if (auto* sign = button->GetChild("DebugSign"))
            sign->SetVisible(false);
    if (right < _btnList.size())
        if (auto* sign = _btnList[right]->GetChild("DebugSign"))
            sign->SetVisible(true);
}

void QuestionView::SetBtnText(Button& button, const std::optional<std::string>& text) {
    // An absent answer leaves the button with the text it already has.
    if (!text)
        return;
    for (const char* name : {"Text_answer", "Text_answer2"})
        if (auto* child = button.GetChild(name))
            if (auto* field = child->AsTextField())
                field->SetText(*text);
}

void QuestionView::OnClick(int32_t index, const std::optional<std::string>& answer) {
    if (_answered || static_cast<size_t>(index) >= _btnList.size())
        return;
    // Set before the event goes out, so a click raised while the panel reacts is ignored too.
    _answered = true;
    auto button = _btnList[static_cast<size_t>(index)];
    const bool right = IsAnwer(answer);
    if (auto* c1 = button->GetController("c1"))
        c1->SetSelectedIndex(right ? PAGE_RIGHT : PAGE_WRONG);
    auto& bus = manna::framework::EventBus::Instance();
    if (right) {
        // The centre is taken in the button's own coordinates first: a button of 200 by 80 gives
        // (100, 40), which is then converted to the screen position.
        const manna::ui::Vector2 centre =
            button->LocalToGlobal({button->width() / 2.0f, button->height() / 2.0f});
        bus.Dispatch(EVENT_RIGHT_ANSWER, {centre});
    } else {
        bus.Dispatch(EVENT_WRONG_ANSWER);
    }
}

bool QuestionView::IsAnwer(const std::optional<std::string>& answer) const {
    // Two absent texts are not an answer.
    return answer && _levelConfig.rightAnswer && *answer == *_levelConfig.rightAnswer;
}

void QuestionView::PlayEnter(std::function<void()> onPlayEnd) {
    if (SelfNode)
        if (auto* come = SelfNode->GetTransition("come"))
            come->Play();
    // The wait is a fixed 0.4 s and does not follow ComeTime. It runs even when there is no
    // transition to play.
    if (onPlayEnd)
        DelayDo(0.4f, std::move(onPlayEnd));
}

void QuestionView::PlayExit(std::function<void()> onPlayEnd) {
    if (SelfNode)
        if (auto* out = SelfNode->GetTransition("out"))
            out->Play();
    if (onPlayEnd)
        DelayDo(OutTime, std::move(onPlayEnd));
}

void QuestionView::DelayDo(float seconds, std::function<void()> action) {
    // After Dispose the action is dropped, so a caller must not count on its callback.
    if (!_disposed)
        _timers.Add(seconds, std::move(action));
}

}  // namespace Main::Question::Quiz
