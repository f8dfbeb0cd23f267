#pragma once
// The callback object handed to the host under "game". It implements the
// host's callback interface; the host calls it on its own threads. A call of
// the event method (named by the descriptor's "ILane"."on", any letter case)
// is only queued on Loom there; the arguments are read and the listeners run
// on the main thread, in the dispatcher's next drain, in queueing order.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/AppOnConfiguration.h"
#include "bridge/Loom.h"
#include "platform/java/JavaProxy.h"

namespace MobileApp {

class AndroidProxy : public manna::java::JavaProxy {
public:
    // The full name of this class, as error lines give it.
    static constexpr const char* kFullName = "MobileApp.AndroidProxy";

    // A proxy for the named host interface with no listeners; it becomes the
    // current one. Raises manna::java::JavaError when the interface is
    // absent or no JVM runs.
    static std::shared_ptr<AndroidProxy> Create(const std::optional<std::string>& javaInterface);
    // The most recently created proxy; null before the first.
    static std::shared_ptr<AndroidProxy> Get();

    // Main thread.
    void RegisterAction(ConfigurationListener listener);

    // Any thread.
    manna::java::JavaObject Invoke(const std::optional<std::string>& method,
                                   const Args& args) override;

    // Reads one event's arguments and calls every listener (main thread).
    void Deliver(Args args);

private:
    // The event, when the arguments have the shape hosts send (a string or
    // null, an int32 and a string or null), viewing the argument texts; null
    // otherwise (the arguments then go to Deliver whole, for its error line).
    // The event is queued as such, its texts copied into the dispatcher's
    // buffers, so the drain neither frees what host threads allocated nor
    // reads the argument array.
    static std::optional<Loom::Event> Compact(const Args& args);
    static void DeliverEvent(void* proxy, const Loom::Event& event);
    void Notify(std::optional<std::string_view> key, int32_t intValue, std::string strValue);

    AndroidProxy() = default;

    static std::shared_ptr<AndroidProxy> _imp;
    // Replaced, never changed, on registration: a delivery holds the list it
    // began with, so a listener may register another while it runs.
    std::shared_ptr<const std::vector<ConfigurationListener>> _onActions =
        std::make_shared<const std::vector<ConfigurationListener>>();
    // "ILane"."on" as it was when the proxy was made; read on host threads.
    std::optional<std::string> onMethod_;
};

}  // namespace MobileApp
