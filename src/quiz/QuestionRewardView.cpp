/*
 * Takes the reward dialog from its arguments to the continuation that leaves the quiz. InitData
 * stores the amount and the continuation, while the window layer supplies the pane and enters the
 * dialog; both paths lead to OnEnter, which therefore copes with missing parts and repeated calls.
 * Claim, close and a tap on the modal layer meet in CoinStep, which raises the mask instead of
 * closing anything itself. The continuation runs later, from OnExit. The video button takes a
 * separate path through the ad unit, whose callbacks hold the dialog only weakly.
 */
#include "quiz/QuestionRewardView.h"

#include <exception>

#include "ads/RewardedAd.h"
#include "platform/core/Errors.h"
#include "platform/framework/Log.h"
#include "quiz/MyArgsUtils.h"
#include "quiz/MyTopContainer.h"
#include "quiz/QuizUi.h"

namespace Main::Question::Quiz {

using manna::core::ArgumentError;

QuestionRewardView::QuestionRewardView() = default;

QuestionRewardView::~QuestionRewardView() {
    // The ad unit is created by the first click on the video button, so it may be absent here.
    if (_rewardedAd)
        _rewardedAd->Dispose();
}

void QuestionRewardView::InitData(const Args* args) {
    if (!args || args->size() <= 2)
        throw ArgumentError("Invalid arguments provided. Expected at least 3 arguments.");
    // A local holds the continuation until both casts have succeeded, so a mistyped element 2
    // leaves an earlier _beforeClose in place.
    std::function<void()> continuation;
    try {
        _coinNum = MyArgsUtils::GetBaseVale<int32_t>(args, 1);
        continuation = MyArgsUtils::GetBaseVale<std::function<void()>>(args, 2);
    } catch (const manna::core::InvalidCastError&) {
        // The cast error travels along as the cause, which keeps its detail for whoever catches
        // the argument error.
        throw ArgumentError("Invalid argument type.", "", std::current_exception());
    }
    _beforeClose = std::move(continuation);
    // Without fetched parts this does nothing and the window layer's entry fills the dialog; with
    // them it refreshes the amount at once.
    OnEnter();
}

void QuestionRewardView::GetComponent() {
    if (!contentPane)
        return;
    FetchCommonParts(contentPane.get());
    _btnVideo = QuizUi::Part<manna::ui::Button>(contentPane.get(), "BtnVideo");
    _textCoinNum = QuizUi::Part<manna::ui::TextField>(contentPane.get(), "TextCoinNum");
    // These two are raw pointers into the pane, so they must be fetched again whenever contentPane
    // is replaced.
    _comeTrans = contentPane->GetTransition("come");
    _ctrl = contentPane->GetController("Claim");
}

void QuestionRewardView::OnEnter() {
    // The title label stands for "parts fetched". Returning before the handler flag is set lets a
    // later entry still do the whole job.
    if (!_labelContent)
        return;
    _labelContent->SetText(TITLE);
    if (_textCoinNum)
        _textCoinNum->SetText("x" + std::to_string(_coinNum));
    if (_ctrl)
        _ctrl->SetSelectedPage("claim");
    // Entering again (from InitData and from the window layer) must not add
    // a second handler to each button.
    if (_handlersAttached)
        return;
    _handlersAttached = true;
    OnClicked(_btnClose, &QuestionRewardView::Close);
    OnClicked(_btnClaim, &QuestionRewardView::OnClickClaim);
    OnClicked(_btnVideo, &QuestionRewardView::OnClickVideo);
}

void QuestionRewardView::OnExit() {
    // Once: the continuation leaves the quiz.
    if (_exited || !_labelContent || !_beforeClose)
        return;
    // Set before the call, so a continuation that leads back here finds the exit already done.
    _exited = true;
    // The local copy keeps the running callable alive even if the continuation replaces
    // _beforeClose or releases the dialog.
    auto continuation = _beforeClose;
    continuation();
}

void QuestionRewardView::OnClickClaim() {
    CoinStep();
}

void QuestionRewardView::Close() {
    CoinStep();
}

void QuestionRewardView::OnTouchModalLayer() {
    CoinStep();
}

void QuestionRewardView::CoinStep() {
    isTouMask = true;
    MyTopContainer top("self");
    if (contentPane)
        if (auto* flyCoinPos = contentPane->GetChild("flyCoinPos"))
            (void)flyCoinPos->LocalToGlobal({0, 0});
}

void QuestionRewardView::OnClickVideo() {
    // The ad's callbacks can arrive after the dialog is gone, and then do nothing. The weak
    // pointer is to the base, which owns enable_shared_from_this, hence the cast back down.
    std::weak_ptr<QuizDialog> weak = weak_from_this();
    auto call = [weak](void (QuestionRewardView::*member)()) {
        return [weak, member] {
            if (auto self = std::static_pointer_cast<QuestionRewardView>(weak.lock()))
                ((*self).*member)();
        };
    };
    ShowRewardAD(VIDEO_PLACEMENT, call(&QuestionRewardView::HideView),
                 call(&QuestionRewardView::OnVideoSucccess), call(&QuestionRewardView::OnVideFail),
                 nullptr);
}

void QuestionRewardView::ShowRewardAD(const std::string& placement, std::function<void()> preShow,
                                      std::function<void()> success, std::function<void()> fail,
                                      std::function<void()> complete) {
    // The unit keeps the placement of the first call; later calls reuse it whatever placement they
    // pass.
    if (!_rewardedAd)
        _rewardedAd = std::make_unique<MobileApp::RewardedAd>(placement);
    if (preShow)
        preShow();
    _rewardedAd->Load2ShowRewardAd(std::move(success), std::move(fail), std::move(complete));
}

void QuestionRewardView::OnVideoSucccess() {
    _isLookVideo = true;
    if (_ctrl)
        _ctrl->SetSelectedPage("claim");
    if (_labelContent)
        _labelContent->SetText(THANKS);
    ReShowView(true);
    PlayAddCoin([] {});
}

void QuestionRewardView::OnVideFail() {
    ReShowView(false);
}

void QuestionRewardView::ReShowView(bool isPlay) {
    if (contentPane)
        contentPane->SetVisible(!isPlay);
}

void QuestionRewardView::PlayAddCoin(const std::function<void()>& action) {
    if (action)
        action();
}

// Names must match exactly. "Pause" has a text in GetViewForm, yet runs no action here.
void QuestionRewardView::TryDoAction(const std::function<void()>& action, const std::string& from) {
    if (action && (from == "MainMenu" || from == "Settings" || from == "Game"))
        action();
}

std::string QuestionRewardView::GetViewForm(const std::string& from) {
    if (from == "MainMenu")
        return "Main Menu View";
    if (from == "Settings")
        return "Settings View";
    if (from == "Game")
        return "Game View";
    if (from == "Pause")
        return "Pause Menu View";
    return "Unknown View";
}

}  // namespace Main::Question::Quiz
