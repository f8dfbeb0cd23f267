#pragma once
// The application's trips to the background and back, as the player reports
// them to a game. Going out, everything hears focus lost, then pause; coming
// back, pause ended, then focus regained. Components hear each event first
// (OnApplicationFocus / OnApplicationPause, in creation order), then the plain
// listeners (in registration order). A second trip the same way is ignored.
// A failing component or listener is logged; the others still hear the event.
// The frame loop keeps running while paused, as a desktop player does.
// Main thread only.

#include <functional>
#include <vector>

namespace manna::engine {

enum class ApplicationEvent { Focus, Pause };

class ApplicationEvents {
public:
    using Listener = std::function<void(bool)>;
    // Delivers one event to the components (set by the engine).
    using ComponentSender = std::function<void(ApplicationEvent, bool value)>;
    // Reports a listener that raised.
    using ErrorReporter = std::function<void(ApplicationEvent, const char* what)>;

    ApplicationEvents(ComponentSender sender, ErrorReporter reporter)
        : sender_(std::move(sender)), reporter_(std::move(reporter)) {}

    void EnterBackground();
    void EnterForeground();
    bool isPaused() const { return paused_; }
    bool isFocused() const { return !paused_; }

    // Listeners receive `paused` (pause) or `hasFocus` (focus). The id removes them.
    int AddPauseListener(Listener listener) {
        return Add(ApplicationEvent::Pause, std::move(listener));
    }
    int AddFocusListener(Listener listener) {
        return Add(ApplicationEvent::Focus, std::move(listener));
    }
    void RemoveListener(int id);
    // Runs once everything heard a trip to the background (set by the engine).
    void SetAfterBackground(std::function<void()> fn) { afterBackground_ = std::move(fn); }

private:
    struct Entry {
        int id;
        ApplicationEvent event;
        Listener fn;
    };
    int Add(ApplicationEvent event, Listener listener);
    void Raise(ApplicationEvent event, bool value);

    ComponentSender sender_;
    ErrorReporter reporter_;
    std::vector<Entry> listeners_;
    std::function<void()> afterBackground_;
    int nextId_ = 1;
    bool paused_ = false;
};

const char* ToString(ApplicationEvent event);

}  // namespace manna::engine
