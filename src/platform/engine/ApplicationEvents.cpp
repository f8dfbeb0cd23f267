#include "platform/engine/ApplicationEvents.h"

#include <algorithm>
#include <exception>

namespace manna::engine {

const char* ToString(ApplicationEvent event) {
    return event == ApplicationEvent::Pause ? "pause" : "focus";
}

void ApplicationEvents::EnterBackground() {
    if (paused_)
        return;
    paused_ = true;
    Raise(ApplicationEvent::Focus, false);
    Raise(ApplicationEvent::Pause, true);
    if (afterBackground_)
        afterBackground_();
}

void ApplicationEvents::EnterForeground() {
    if (!paused_)
        return;
    paused_ = false;
    Raise(ApplicationEvent::Pause, false);
    Raise(ApplicationEvent::Focus, true);
}

int ApplicationEvents::Add(ApplicationEvent event, Listener listener) {
    const int id = nextId_++;
    listeners_.push_back({id, event, std::move(listener)});
    return id;
}

void ApplicationEvents::RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

void ApplicationEvents::Raise(ApplicationEvent event, bool value) {
    if (sender_)
        sender_(event, value);
    // A copy: listeners may add or remove listeners while they run.
    const std::vector<Entry> listeners = listeners_;
    // Because this walks the snapshot, a listener removed during the event is still called this
    // time, and one added first hears the next event.
    for (const auto& entry : listeners) {
        if (entry.event != event)
            continue;
        try {
            entry.fn(value);
        } catch (const std::exception& e) {
            reporter_(event, e.what());
        } catch (...) {
            reporter_(event, "unknown error");
        }
    }
}

}  // namespace manna::engine
