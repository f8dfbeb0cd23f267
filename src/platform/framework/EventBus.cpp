/*
 * Keeps two independent registries: handler lists keyed by event name, and one flat list of
 * records matched by integer id and tagged with an owner. Firing either kind first copies the
 * handlers and then walks the copy, so a handler may register or remove others without disturbing
 * the round in progress. Nothing here locks, so calls have to come from one thread.
 */
#include "platform/framework/EventBus.h"

#include <algorithm>

namespace manna::framework {

EventBus& EventBus::Instance() {
    static EventBus bus;
    return bus;
}

void EventBus::Subscribe(const std::string& name, Handler handler) {
    named_[name].Add(std::move(handler));
}

bool EventBus::Unsubscribe(const std::string& name, const Handler& handler) {
    auto it = named_.find(name);
    return it != named_.end() && it->second.Remove(handler);
}

void EventBus::Fire(const std::string& name, const Args& args) {
    auto it = named_.find(name);
    if (it == named_.end())
        return;
    const auto list = it->second;  // handlers may subscribe while it runs
    list.Broadcast(args);
}

size_t EventBus::HandlerCount(const std::string& name) const {
    auto it = named_.find(name);
    return it == named_.end() ? 0 : it->second.Count();
}

void EventBus::AddListener(const void* owner, int32_t eventId, Handler handler) {
    idListeners_.push_back({owner, eventId, std::move(handler)});
}

// Drops every record equal in owner, id and handler, so one call undoes repeated registrations;
// without a match nothing changes.
void EventBus::RemoveListener(const void* owner, int32_t eventId, const Handler& handler) {
    idListeners_.erase(std::remove_if(idListeners_.begin(), idListeners_.end(),
                                      [&](const IdListener& l) {
                                          return l.owner == owner && l.eventId == eventId &&
                                                 l.handler == handler;
                                      }),
                       idListeners_.end());
}

void EventBus::RemoveOwner(const void* owner) {
    idListeners_.erase(std::remove_if(idListeners_.begin(), idListeners_.end(),
                                      [&](const IdListener& l) { return l.owner == owner; }),
                       idListeners_.end());
}

void EventBus::Dispatch(int32_t eventId, const Args& args) {
    // The copy fixes who is called: a listener added by a handler waits for the next dispatch, and
    // one removed midway is still called in this one.
    const auto snapshot = idListeners_;
    for (const auto& l : snapshot)
        if (l.eventId == eventId)
            l.handler(args);
}

size_t EventBus::ListenerCount(const void* owner) const {
    return static_cast<size_t>(
        std::count_if(idListeners_.begin(), idListeners_.end(),
                      [owner](const IdListener& l) { return l.owner == owner; }));
}

void EventBus::Clear() {
    named_.clear();
    idListeners_.clear();
}

}  // namespace manna::framework
