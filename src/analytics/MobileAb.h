#pragma once
// Remote configuration, A/B values and server time, read from the native
// host, and the notifications that they have become available.
//
// Reads are synchronous host queries. The host answers with a sentinel when it
// has no value (int -1, float -1.0, the empty string), which the reads turn
// into the caller's default; an int remote value of exactly -1 is therefore
// indistinguishable from a missing one. Booleans and server time come back as
// the host gives them.
//
// Two host callbacks fan out to the listeners registered here, in
// registration order: remote configuration fetched, and server time updated
// (which first makes HadInitNtpTime true for good). A listener that raises
// ends that notification; adding or removing a listener of the list being
// notified, from inside one of its callbacks, makes the notification fail at
// its next step. Main thread only; nothing is locked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Delegate.h"

namespace MobileApp {

class AppOnConfiguration;

class MobileAb {
public:
    MobileAb() = delete;
    using Listener = manna::core::Delegate<void()>;

    // Registers the host-callback listener with the facade, once however often
    // it is called. Run by MobileBase::Init, as its init hook.
    static void Init();

    static int32_t GetRemoteAbValue(const std::string& key, int32_t defaultValue);
    static int32_t GetAbIntValue(const std::string& key, int32_t defaultValue);
    // An answer within a millionth (relative, at least absolute) of -1.0 is
    // the sentinel; NaN is returned as it is.
    static float GetAbFloatValue(const std::string& key, float defaultValue);
    static std::optional<std::string> GetAbStringValue(
        const std::string& key, const std::optional<std::string>& defaultValue);
    static bool GetAbBooleanValue(const std::string& key);

    static bool HadInitNtpTime();
    // Milliseconds since 1970-01-01 00:00 UTC, as the host keeps them.
    static int64_t GetCurrentNtpTime();

    // A listener may be added more than once; removal takes the first equal one.
    static void AddAbListener(Listener action);
    static void RemoveAbListener(const Listener& action);
    static void AddNtpListener(Listener action);
    static void RemoveNtpListener(const Listener& action);

    // True when the float is the host's "no value" answer.
    static bool IsDefaultFloat(float value);

private:
    struct ListenerList {
        std::vector<Listener> items;
        uint64_t version = 0;  // bumped by every change, to catch changes mid-notification
    };
    static ListenerList& AbActions();
    static ListenerList& NtpActions();
    static void Notify(ListenerList& list);
    static void Remove(ListenerList& list, const Listener& action);
    static void OnAction(const AppOnConfiguration& configuration);

    static bool _registered;  // the host-callback listener is set
    static bool _hadInitNtpTime;
};

}  // namespace MobileApp
