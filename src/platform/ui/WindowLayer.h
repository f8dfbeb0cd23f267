#pragma once
// The window layer: shows dialogs modally on the UI root, one above the
// other, and routes the back key. Showing a dialog, in this order: a new
// component of the package as its content pane (an empty component when the
// package or component is missing), the pane handed to the dialog, its parts
// fetched, then its entrance (texts and handlers), and only then the modal
// layer, the coin bar (the package's component "CoinBar", when the dialog
// has one) and the pane put on the root and the pane's transition "come"
// played. Once the dialog sets its touch mask and its enter time has passed,
// the layer takes it off the root in its next frame (Animation phase),
// disposes the pane and runs the dialog's exit step. The layer keeps a shown
// dialog alive until it is closed. One layer per running engine. Main thread
// only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace manna::ui {

class UiComponent;
class UiObject;

class WindowLayer {
public:
    static constexpr const char* kModalLayerName = "modalLayer";
    static constexpr const char* kCoinBarComponent = "CoinBar";

    // The layer of the running engine (hooked into it on first use).
    static WindowLayer& Instance();

    // False (and nothing shown) when the dialog is null or already open.
    bool Show(std::shared_ptr<Window> window, const std::string& package,
              const std::string& component);
    // Builds a dialog's content pane (and the package's coin bar) ahead, so
    // that the frame a later Show of that component runs in builds no nodes;
    // that Show takes it (one waits per component; a second Prepare keeps it).
    void Prepare(const std::string& package, const std::string& component);
    size_t PreparedCount() const { return prepared_.size() + preparedBars_.size(); }
    bool IsOpen(const Window* window) const;
    size_t OpenCount() const { return open_.size(); }
    // The dialog on top and its content pane; null when none is open.
    Window* Top() const;
    UiComponent* TopPane() const;
    // Closes the dialog now, when it is open, and runs its exit step.
    void Dismiss(const Window* window);
    // A tap on the top dialog's modal layer.
    void TouchModalLayer();

    // The back key: the top dialog takes it when one is open; otherwise the
    // handlers, newest first, until one takes it. False when nobody did.
    bool BackKey();
    int32_t AddBackKeyHandler(std::function<bool()> handler);
    void RemoveBackKeyHandler(int32_t id);
    size_t BackKeyHandlerCount() const { return backHandlers_.size(); }

    // Closes the dialogs that asked for it; runs once a frame.
    void Update();

private:
    struct Open {
        std::shared_ptr<Window> window;
        std::shared_ptr<UiComponent> pane;
        std::vector<std::shared_ptr<UiObject>> layers;  // modal layer, coin bar
        double shownAt;
    };
    void Close(size_t index);

    std::vector<Open> open_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<UiComponent>> prepared_;
    std::map<std::string, std::shared_ptr<UiObject>> preparedBars_;  // by package
    struct BackHandler {
        int32_t id;
        std::function<bool()> handler;
    };
    std::vector<BackHandler> backHandlers_;
    int32_t nextHandlerId_ = 1;
    uint64_t hookedEngine_ = 0;
};

}  // namespace manna::ui
