#pragma once
// A dialog as the window layer shows it: the layer gives it its content pane,
// has it fetch its parts and enter, and reads what the dialog says about
// itself. The dialog asks to be closed by setting its touch mask; the layer
// then closes it and runs its exit step. Main thread only.

#include <memory>

namespace manna::ui {

class UiComponent;

class Window {
public:
    virtual ~Window() = default;

protected:
    friend class WindowLayer;
    // Seconds the dialog's entrance lasts; it is not closed before.
    virtual float playEnterTime() const { return 0; }
    // Whether the coin bar shows above the modal layer while it is open.
    virtual bool hasCoinBar() const { return false; }
    // True once the dialog wants to close (its touch mask is set).
    virtual bool IsTouchMasked() const = 0;
    virtual void SetContentPane(std::shared_ptr<UiComponent> pane) = 0;
    // Reads the dialog's parts from its content pane.
    virtual void FetchParts() = 0;
    // Fills the texts and attaches the handlers, once the parts are there.
    virtual void Enter() = 0;
    // After the layer closed the dialog.
    virtual void Exit() = 0;
    virtual void OnTouchModalLayer() {}
    // True when the dialog took the back key.
    virtual bool OnKeyBack() { return true; }
};

}  // namespace manna::ui
