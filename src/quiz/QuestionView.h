#pragma once
// One question on screen: the question text "Text_Msg", the answer buttons
// "Select1".."Select4" (each with the controller "c1": 0 marked right, 1
// marked wrong, 2 neutral; the texts "Text_answer" and "Text_answer2"; the
// child "DebugSign"), and the transitions "come" and "out". It shows the
// level the model's quiz start selected. The first click on an answer marks
// the button and tells the panel: event 9 with the button's centre in screen
// pixels when the answer is right, event 7 when it is wrong; later clicks do
// nothing. A view without a component shows nothing, yet its timers run.
// After Dispose its timers and click handlers are gone. Main thread only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UiComponent.h"
#include "quiz/DelayedCalls.h"
#include "quiz/QuestionLevel.h"

namespace Main::Question::Quiz {

class QuestionView : public std::enable_shared_from_this<QuestionView> {
public:
    using Args = std::vector<std::any>;
    static constexpr int32_t EVENT_RIGHT_ANSWER = 9;
    static constexpr int32_t EVENT_WRONG_ANSWER = 7;
    static constexpr int32_t PAGE_RIGHT = 0, PAGE_WRONG = 1, PAGE_NEUTRAL = 2;

    float ComeTime = 1.267f;
    float OutTime = 0.267f;
    std::shared_ptr<manna::ui::UiComponent> SelfNode;

    QuestionView();
    ~QuestionView();

    void Init(const Args& args);
    void Dispose();
    void PlayEnter(std::function<void()> onPlayEnd);
    void PlayExit(std::function<void()> onPlayEnd);
    // Runs action (when given) after seconds, unless the view is disposed first.
    void DelayDo(float seconds, std::function<void()> action);

    const QuestionLevel& levelConfig() const { return _levelConfig; }
    const std::vector<std::shared_ptr<manna::ui::Button>>& buttons() const { return _btnList; }
    bool answered() const { return _answered; }
    bool isDisposed() const { return _disposed; }

private:
    void GetComponent();
    void AddEvent();
    void InitUI();
    void DebugMarkRight();
    void SetBtnText(manna::ui::Button& button, const std::optional<std::string>& text);
    void OnClick1() { OnClick(0, _levelConfig.quizAnswer_A); }
    void OnClick2() { OnClick(1, _levelConfig.quizAnswer_B); }
    void OnClick3() { OnClick(2, _levelConfig.quizAnswer_C); }
    void OnClick4() { OnClick(3, _levelConfig.quizAnswer_D); }
    void OnClick(int32_t index, const std::optional<std::string>& answer);
    bool IsAnwer(const std::optional<std::string>& answer) const;

    std::vector<std::shared_ptr<manna::ui::Button>> _btnList;
    std::shared_ptr<manna::ui::TextField> _msg;
    QuestionLevel _levelConfig;
    DelayedCalls _timers;
    bool _answered = false;
    bool _disposed = false;
};

}  // namespace Main::Question::Quiz
