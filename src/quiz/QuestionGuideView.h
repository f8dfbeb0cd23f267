#pragma once
// The quiz guide: title "BONUS LEVEL", the message "Complete Bible Quiz to
// get rewards!", the button "START" and a close button. The window layer
// gives it its content pane, fetches its parts and then enters it; claim and
// close set the touch mask, and the layer closes it. Its exit step runs
// nothing. Main thread only.

#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Controller.h"
#include "platform/ui/TextField.h"
#include "quiz/QuizDialog.h"

namespace Main::Question::Quiz {

class QuestionGuideView : public QuizDialog {
public:
    using Args = std::vector<std::any>;
    static constexpr const char* TITLE = "BONUS LEVEL";
    static constexpr const char* MESSAGE = "Complete Bible Quiz to get rewards!";
    static constexpr const char* BUTTON = "START";

    // Fetches the parts, then enters, so the texts and handlers are applied.
    void OnInit();
    void GetComponent();
    void OnClickClaim() { isTouMask = true; }
    void Close() { isTouMask = true; }
    bool OnKeyBack() override { return true; }

    const manna::ui::UiComponent* pane() const { return contentPane.get(); }

protected:
    bool hasCoinBar() const override { return false; }
    void InitData(const Args&) { OnEnter(); }
    void OnEnter();
    void OnExit() {}
    void InitTouchListener() {}
    void OnTouchModalLayer() override {}

    void SetContentPane(std::shared_ptr<manna::ui::UiComponent> pane) override {
        contentPane = std::move(pane);
    }
    void FetchParts() override { GetComponent(); }
    void Enter() override { OnEnter(); }
    void Exit() override { OnExit(); }

private:
    std::shared_ptr<manna::ui::TextField> _textMsg;
    manna::ui::Controller* _viewCtrl = nullptr;  // reserved
    std::function<void()> _beforeClose;          // nothing sets it
    std::shared_ptr<manna::ui::UiComponent> contentPane;
    bool _handlersAttached = false;
};

}  // namespace Main::Question::Quiz
