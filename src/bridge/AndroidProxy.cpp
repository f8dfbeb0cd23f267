/*
 * Carries host callbacks from the host's threads to the listeners on the main thread. Invoke picks
 * out the event method by name and queues the call on Loom: as a compact event when the arguments
 * have the usual shape, otherwise whole, for Deliver to read and report. Both routes end in
 * Notify, which builds one record and runs the listeners in registration order.
 * AndroidAppBase::ILaneOnMethod has to be set before Create, which copies it once; a proxy made
 * without it sends named calls to DefaultInvoke.
 */
#include "bridge/AndroidProxy.h"

#include <algorithm>

#include <fmt/format.h>

#include "bridge/AndroidAppBase.h"
#include "bridge/Log.h"
#include "bridge/Loom.h"
#include "platform/core/Errors.h"

namespace MobileApp {

std::shared_ptr<AndroidProxy> AndroidProxy::_imp;

namespace {

// Ordinal comparison ignoring ASCII case, whatever the process locale.
bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The size test comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return fold(x) == fold(y); });
}

// Renders a boxed value for an error line. any_cast matches exact types only, so a type not tested
// here falls through to its implementation-defined type name.
std::string TextOf(const std::any& value) {
    if (!value.has_value())
        return {};
    if (auto* s = std::any_cast<std::string>(&value))
        return *s;
    if (auto* i = std::any_cast<int32_t>(&value))
        return std::to_string(*i);
    if (auto* l = std::any_cast<int64_t>(&value))
        return std::to_string(*l);
    if (auto* b = std::any_cast<bool>(&value))
        return *b ? "True" : "False";
    if (auto* f = std::any_cast<float>(&value))
        return fmt::format("{}", *f);
    if (auto* d = std::any_cast<double>(&value))
        return fmt::format("{}", *d);
    if (auto* o = std::any_cast<manna::java::JavaObject>(&value)) {
        // ToString runs host code and may throw; the class name then stands in, so the error line
        // is still written.
        try {
            return o->ToString().value_or("");
        } catch (const std::exception&) {
            return o->ClassName();
        }
    }
    return value.type().name();
}

// Null arguments give "[]", an empty list gives an empty text, and ("k", 7, null) gives "k,7,".
std::string ArgumentText(const manna::java::JavaProxy::Args& args) {
    if (!args)
        return "[]";
    std::string text;
    for (size_t i = 0; i < args->size(); ++i) {
        if (i)
            text += ",";
        text += TextOf((*args)[i]);
    }
    return text;
}

// A string argument: null stays null, anything else fails. The text is moved
// out, so the argument text of an error line must be taken before.
std::optional<std::string> StringArg(std::vector<std::any>& args, size_t index) {
    std::any& value = args.at(index);
    if (!value.has_value())
        return std::nullopt;
    if (auto* s = std::any_cast<std::string>(&value))
        return std::move(*s);
    throw manna::core::InvalidCastError();
}

bool IsStringOrNull(const std::any& value) {
    return !value.has_value() || std::any_cast<std::string>(&value) != nullptr;
}

// Accepts a boxed int32_t only: an int64_t or a null is a cast failure, not a conversion.
int32_t IntArg(const std::vector<std::any>& args, size_t index) {
    if (auto* i = std::any_cast<int32_t>(&args.at(index)))
        return *i;
    throw manna::core::InvalidCastError();
}

// An exception_ptr can be read only by rethrowing it. The result is empty when there is no inner
// exception or it is not a std::exception.
std::string InnerText(const std::exception& e) {
    if (auto* shell = dynamic_cast<const manna::core::ShellError*>(&e); shell && shell->Inner()) {
        try {
            std::rethrow_exception(shell->Inner());
        } catch (const std::exception& inner) {
            return inner.what();
        } catch (...) {
        }
    }
    return {};
}

}  // namespace

std::shared_ptr<AndroidProxy> AndroidProxy::Create(
    const std::optional<std::string>& javaInterface) {
    if (!javaInterface)
        throw manna::java::JavaError("The callback interface name is null");
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<AndroidProxy> proxy(new AndroidProxy());
    proxy->onMethod_ = AndroidAppBase::ILaneOnMethod;
    proxy->Bind(*javaInterface);
    // Assigned last: if Bind throws, the earlier proxy stays current.
    _imp = proxy;
    return proxy;
}

std::shared_ptr<AndroidProxy> AndroidProxy::Get() {
    return _imp;
}

void AndroidProxy::RegisterAction(ConfigurationListener listener) {
    auto grown = std::make_shared<std::vector<ConfigurationListener>>(*_onActions);
    grown->push_back(std::move(listener));
    _onActions = std::move(grown);
}

manna::java::JavaObject AndroidProxy::Invoke(const std::optional<std::string>& method,
                                             const Args& args) {
    // A call without a method name answers null and does not reach DefaultInvoke.
    if (!method || method->empty())
        return {};
    if (onMethod_ && EqualsIgnoreCase(*method, *onMethod_)) {
        auto self = std::static_pointer_cast<AndroidProxy>(shared_from_this());
        // The event only views texts owned by args, so it must be queued while args is still in
        // scope.
        if (auto event = Compact(args)) {
            Loom::QueueEvent(self, &AndroidProxy::DeliverEvent, *event);
        } else {
            // The captured share keeps the proxy alive until Deliver has run, even if Create
            // replaces the current one meanwhile.
            Loom::QueueOnMainThread(
                [self = std::move(self), args]() mutable { self->Deliver(std::move(args)); });
        }
        // The host gets null at once; nothing a listener does can reach it as a result.
        return {};
    }
    return DefaultInvoke(method, args);
}

std::optional<Loom::Event> AndroidProxy::Compact(const Args& args) {
    // Exactly three arguments here, but Deliver takes three or more: ("k", 7, "x", true) goes the
    // long way and still notifies with the first three.
    if (!args || args->size() != 3)
        return std::nullopt;
    const auto* intValue = std::any_cast<int32_t>(&(*args)[1]);
    if (!intValue || !IsStringOrNull((*args)[0]) || !IsStringOrNull((*args)[2]))
        return std::nullopt;
    Loom::Event event;
    event.intValue = *intValue;
    if (const auto* key = std::any_cast<std::string>(&(*args)[0]))
        event.key = *key;
    if (const auto* strValue = std::any_cast<std::string>(&(*args)[2]))
        event.value = *strValue;
    return event;
}

void AndroidProxy::DeliverEvent(void* proxy, const Loom::Event& event) {
    static_cast<AndroidProxy*>(proxy)->Notify(event.key, event.intValue,
                                              std::string(event.value.value_or("")));
}

void AndroidProxy::Deliver(Args args) {
    std::optional<std::string> key;
    int32_t intValue = 0;
    std::string strValue;
    try {
        if (!args)
            throw manna::core::ArgumentNullError("args");
        if (args->size() < 3)
            throw manna::core::ArgumentOutOfRangeError("index");
        // Both strings are checked, and the integer read, before StringArg moves any text out.
        // With ("k", int64 7, "x") IntArg fails while the texts are intact, so the error line can
        // still show "k,7,x".
        if (!IsStringOrNull((*args)[0]) || !IsStringOrNull((*args)[2]))
            throw manna::core::InvalidCastError();
        intValue = IntArg(*args, 1);
        key = StringArg(*args, 0);
        strValue = StringArg(*args, 2).value_or("");
    } catch (const std::exception& e) {
        Log::Error(std::string(kFullName) + ".On() args error: " + ArgumentText(args) + " " +
                   InnerText(e));
        return;
    }
    // Outside the try, so that a failure from here on is not reported as an argument error.
    Notify(key, intValue, std::move(strValue));
}

void AndroidProxy::Notify(std::optional<std::string_view> key, int32_t intValue,
                          std::string strValue) {
    // An event with a null or empty key is dropped without a log line.
    if (!key || key->empty())
        return;
    // Listeners see the record only through a const reference, so one record
    // serves them all as a fresh one each would.
    const AppOnConfiguration configuration(std::string(*key), intValue, std::move(strValue));
    const auto listeners = _onActions;
    for (const auto& listener : *listeners) {
        // Guarded one by one, so a listener that throws does not keep the later ones from the
        // event.
        try {
            listener(configuration);
        } catch (const std::exception& e) {
            // The listener's own failure is the cause the line carries.
            Log::Error(std::string(kFullName) + "On" + e.what());
        } catch (...) {
            Log::Error(std::string(kFullName) + "On");
        }
    }
}

}  // namespace MobileApp
