#pragma once
// What the two quiz dialogs share as windows of the window layer: the content
// pane, the title label "LabelContent" with its "closeButton", the button
// "BtnClaim", the touch mask the layer reads, and click handlers that reach
// the dialog only while it is alive. Main thread only.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiComponent.h"
#include "platform/ui/Window.h"

namespace Main::Question::Quiz {

class QuizDialog : public manna::ui::Window, public std::enable_shared_from_this<QuizDialog> {
public:
    // Set by a click on claim or close (or on the modal layer); the window
    // layer closes the dialog then.
    bool isTouMask = false;

protected:
    bool IsTouchMasked() const override { return isTouMask; }
    // Fetches the title label, its close button and the claim button of pane.
    void FetchCommonParts(const manna::ui::UiComponent* pane);
    // Adds a handler that calls member on this dialog while it lives.
    template <typename D>
    void OnClicked(const std::shared_ptr<manna::ui::Button>& button, void (D::*member)()) {
        if (!button)
            return;
        std::weak_ptr<QuizDialog> weak = weak_from_this();
        button->onClick.Add(manna::core::Delegate<void()>([weak, member] {
            if (auto self = std::static_pointer_cast<D>(weak.lock()))
                ((*self).*member)();
        }));
    }

    std::shared_ptr<manna::ui::Label> _labelContent;
    std::shared_ptr<manna::ui::Button> _btnClose;
    std::shared_ptr<manna::ui::Button> _btnClaim;
};

}  // namespace Main::Question::Quiz
