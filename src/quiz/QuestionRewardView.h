#pragma once
// The reward dialog at the end of a series: title "CONGRATS", the coin amount
// "x<n>", a claim button, a video button that asks the rewarded ad unit for a
// video, and a close button. InitData takes (anything, amount, continuation);
// the window layer then gives it its content pane, fetches its parts and
// enters it. Claim, close or a tap on the modal layer set the touch mask; the
// layer closes the dialog, and its exit step runs the continuation once.
// Main thread only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controller.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"
#include "quiz/QuizDialog.h"

namespace MobileApp {
class RewardedAd;
}

namespace Main::Question::Quiz {

class QuestionRewardView : public QuizDialog {
public:
    using Args = std::vector<std::any>;
    static constexpr const char* TITLE = "CONGRATS";
    static constexpr const char* THANKS = "Thanks for watching";
    static constexpr const char* VIDEO_PLACEMENT = "moreCoins_guide_wd";

    QuestionRewardView();
    ~QuestionRewardView() override;

    // Argument errors: fewer than 3 elements, or a mistyped amount or
    // continuation (with the cast error as the cause).
    void InitData(const Args* args);
    void InitData(const Args& args) { InitData(&args); }
    void OnInit() { GetComponent(); }
    void GetComponent();
    void OnClickClaim();
    void Close();
    void OnClickVideo();
    void OnVideoSucccess();
    void OnVideFail();
    bool OnKeyBack() override { return true; }
    void TryDoAction(const std::function<void()>& action, const std::string& from);
    static std::string GetViewForm(const std::string& from);

    bool isTouchMask = false;  // reserved
    std::shared_ptr<manna::ui::UiComponent> contentPane;

    int32_t coinNum() const { return _coinNum; }
    bool isLookVideo() const { return _isLookVideo; }
    bool hasContinuation() const { return static_cast<bool>(_beforeClose); }

protected:
    float playEnterTime() const override { return 1.2f; }
    bool hasCoinBar() const override { return true; }
    void OnEnter();
    void OnExit();
    void OnTouchModalLayer() override;
    virtual void ReShowView(bool isPlay);

    void SetContentPane(std::shared_ptr<manna::ui::UiComponent> pane) override {
        contentPane = std::move(pane);
    }
    void FetchParts() override { GetComponent(); }
    void Enter() override { OnEnter(); }
    void Exit() override { OnExit(); }

private:
    void CoinStep();
    void HideView() {}
    void PlayAddCoin(const std::function<void()>& action);
    void ShowRewardAD(const std::string& placement, std::function<void()> preShow,
                      std::function<void()> success, std::function<void()> fail,
                      std::function<void()> complete);

    std::shared_ptr<manna::ui::TextField> _textCoinNum;
    std::shared_ptr<manna::ui::Button> _btnVideo;
    int32_t _coinNum = 0;
    std::function<void()> _beforeClose;
    manna::ui::Controller* _ctrl = nullptr;       // owned by the content pane
    manna::ui::Transition* _comeTrans = nullptr;  // owned by the content pane
    bool _isLookVideo = false;
    bool _handlersAttached = false;
    bool _exited = false;
    std::unique_ptr<MobileApp::RewardedAd> _rewardedAd;
};

}  // namespace Main::Question::Quiz
