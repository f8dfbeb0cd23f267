/*
 * Fetches the parts the quiz dialogs share; the close button is looked up inside the title label,
 * not the pane.
 */
#include "quiz/QuizDialog.h"

#include "quiz/QuizUi.h"

namespace Main::Question::Quiz {

void QuizDialog::FetchCommonParts(const manna::ui::UiComponent* pane) {
    _labelContent = QuizUi::Part<manna::ui::Label>(pane, "LabelContent");
    _btnClose = QuizUi::Part<manna::ui::Button>(_labelContent.get(), "closeButton");
    _btnClaim = QuizUi::Part<manna::ui::Button>(pane, "BtnClaim");
}

}  // namespace Main::Question::Quiz
