#pragma once
// The framework's event bus. Named events carry an untyped argument list;
// id events carry an integer id and are registered in groups keyed by an owner,
// so an owner can drop all of its handlers at once. Handlers run on the main
// thread, in registration order, over a copy of the list taken when the fire
// begins. Main thread only.

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Delegate.h"

namespace manna::framework {

class EventBus {
public:
    using Args = std::vector<std::any>;
    using Handler = core::Delegate<void(const Args&)>;

    static EventBus& Instance();

    // Named events.
    void Subscribe(const std::string& name, Handler handler);
    bool Unsubscribe(const std::string& name, const Handler& handler);
    void Fire(const std::string& name, const Args& args = {});
    size_t HandlerCount(const std::string& name) const;

    // Id events, grouped by owner.
    void AddListener(const void* owner, int32_t eventId, Handler handler);
    void RemoveListener(const void* owner, int32_t eventId, const Handler& handler);
    void RemoveOwner(const void* owner);
    void Dispatch(int32_t eventId, const Args& args = {});
    size_t ListenerCount(const void* owner) const;

    void Clear();

private:
    struct IdListener {
        const void* owner;
        int32_t eventId;
        Handler handler;
    };
    std::map<std::string, core::DelegateList<void(const Args&)>> named_;
    std::vector<IdListener> idListeners_;
};

}  // namespace manna::framework
