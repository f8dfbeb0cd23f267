/*
 * Fills the guide window with its fixed texts and connects its two buttons.
 */
#include "quiz/QuestionGuideView.h"

#include "quiz/QuizUi.h"

namespace Main::Question::Quiz {

void QuestionGuideView::OnInit() {
    GetComponent();
    OnEnter();
}

void QuestionGuideView::GetComponent() {
    if (!contentPane)
        return;
    FetchCommonParts(contentPane.get());
    _textMsg = QuizUi::Part<manna::ui::TextField>(contentPane.get(), "TextMsg");
}

void QuestionGuideView::OnEnter() {
    // GetComponent must have run first. Without the title label nothing is set and
    // _handlersAttached keeps its value, so a later entry can still connect the buttons.
    if (!_labelContent)
        return;
    _labelContent->SetText(TITLE);
    if (_btnClaim)
        _btnClaim->SetTitle(BUTTON);
    if (_textMsg)
        _textMsg->SetText(MESSAGE);
    // Entering again must not add a second handler to each button.
    if (!contentPane || _handlersAttached)
        return;
    _handlersAttached = true;
    OnClicked(_btnClose, &QuestionGuideView::Close);
    OnClicked(_btnClaim, &QuestionGuideView::OnClickClaim);
}

}  // namespace Main::Question::Quiz
