#pragma once
// The bonus-quiz screen: one series of three questions. It shows one
// QuestionView at a time, reacts to right answers (event 9, with the answer's
// screen position: coins fly to the coin icon) and wrong answers (event 7),
// swaps in the next question with exit and enter transitions, shows the
// guide 1.067 s after it enters, and at the end of the series offers the
// reward dialog when the series earned coins, then leaves. Every delay is a
// one-shot timer in scaled time.
//
// Lifetime: TryShow builds a new panel (unless one is open and not leaving),
// kept alive until Dispose. Dispose
// removes the panel's event group, its back-key handler, its timers, its
// nodes and the coins still flying; nothing of it runs afterwards. Leaving
// during the last question's wrap-up still ends the series in the model
// (its count and coins back to the start, the level moved on), so the next
// opening starts a clean series. An answer counts only while a question
// waits for one; the exit runs once, however it is asked for (the back key,
// BackHome, the end of the series). Main thread only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UiComponent.h"
#include "platform/ui/Vector2.h"
#include "quiz/DelayedCalls.h"
#include "quiz/MyFlyCoinHelper.h"
#include "quiz/QuestionViewData.h"

namespace Main::Question::Quiz {

class QuestionView;
class QuestionGuideView;
class QuestionRewardView;

class QuestionPanel : public std::enable_shared_from_this<QuestionPanel> {
public:
    using Args = std::vector<std::any>;
    static constexpr int32_t EVENT_BACK_FOCUS = 0;
    static constexpr int32_t EVENT_RIGHT_ANSWER = 9;
    static constexpr int32_t EVENT_WRONG_ANSWER = 7;
    static constexpr int32_t FLY_COIN_NUM = 5;
    // The setting of the coins a right answer earns.
    static constexpr const char* COINS_SETTING = "quiz.coinsPerRightAnswer";
    static constexpr int32_t DEFAULT_COINS_PER_RIGHT_ANSWER = 5;

    float ComeTime = 0.867f;
    float OutTime = 0.867f;
    std::shared_ptr<manna::ui::UiComponent> SelfNode;

    // Opens a new panel, unless one is open and not leaving: that one is
    // returned then.
    static std::shared_ptr<QuestionPanel> TryShow();
    // The panels open now, oldest first.
    static std::vector<std::shared_ptr<QuestionPanel>> OpenPanels();

    QuestionPanel();
    ~QuestionPanel();

    void Init(const Args& args);
    void SetViewData(const Args& args);
    void PlayEnter();
    void OnClickAnswer(manna::ui::Vector2 position);
    void OnClickError();
    void OnFinishOneQuiz();
    void ShowEndView();
    void TryShowQuizReward(std::function<void()> action);
    void PlayExit(std::function<void()> action);
    void BackHome();
    void Dispose();
    void TryDoAction(const std::function<void()>& action, const std::string& from);
    bool OnKeyBack();

    void StopSumPassTime() {}
    void OnBackFocus() {}
    void UpdateTitle(int32_t playIndex) {}
    void PlayMusic() {}
    void InitTopContainer() {}
    void InitDebug() {}
    void OnPageShowEvent();

    // For tools and tests.
    const std::shared_ptr<QuestionView>& quizView() const { return _quizView; }
    const std::shared_ptr<manna::ui::UiComponent>& icon() const { return _icon; }
    const std::shared_ptr<QuestionGuideView>& guide() const { return _guide; }
    const std::shared_ptr<QuestionRewardView>& reward() const { return _reward; }
    const QuestionViewData& viewData() const { return _viewData; }
    int32_t coinNum() const { return _coinNum; }
    bool isLastRight() const { return _isLastRight; }
    bool isExiting() const { return _exiting; }
    bool isDisposed() const { return _disposed; }
    // Coins per right answer, from the settings (never below 0).
    static int32_t CoinsPerRightAnswer();

private:
    void RegisterEvents();
    void FinishSeriesBookkeeping();
    void BuildQuestion();
    void UpdateIcon();
    void PlayFlyCoin(manna::ui::Vector2 position, std::function<void()> onEnd);
    // Runs action after seconds, unless the panel is disposed first.
    void DelayDo(float seconds, std::function<void()> action);
    // A callable that runs member on this panel while it is not disposed.
    std::function<void()> Bind(void (QuestionPanel::*member)());

    bool _isTouchMask = false;
    QuestionViewData _viewData;
    std::shared_ptr<QuestionView> _quizView;
    std::shared_ptr<manna::ui::UiComponent> _icon;
    std::shared_ptr<QuestionGuideView> _guide;
    std::shared_ptr<QuestionRewardView> _reward;
    int32_t _coinNum = 0;
    bool _isLastRight = false;
    bool _answerOpen = false;     // a question waits for its answer
    bool _finishPending = false;  // answered right, the coins still flying
    bool _endPending = false;     // the last question done, the series not ended yet
    std::vector<std::shared_ptr<MyFlyCoinHelper::Flight>> _flights;
    bool _exiting = false;
    bool _disposed = false;
    int32_t _backKeyHandler = 0;
    DelayedCalls _timers;
};

}  // namespace Main::Question::Quiz
