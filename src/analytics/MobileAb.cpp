#include "analytics/MobileAb.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/AppOnConfiguration.h"
#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"
#include "platform/core/Errors.h"

namespace MobileApp {

namespace {

constexpr int32_t kDefaultInt = -1;
constexpr float kDefaultFloat = -1.0f;

// With a default of 3, an answer of -1 gives 3, while 0 and 5 are returned unchanged.
int32_t IntOrDefault(int32_t answer, int32_t defaultValue) {
    return answer == kDefaultInt ? defaultValue : answer;
}

}  // namespace

bool MobileAb::_registered = false;
bool MobileAb::_hadInitNtpTime = false;

MobileAb::ListenerList& MobileAb::AbActions() {
    static ListenerList list;
    return list;
}

MobileAb::ListenerList& MobileAb::NtpActions() {
    static ListenerList list;
    return list;
}

namespace {
// First of the bridge's init hooks, before the ads'.
[[maybe_unused]] const bool kInitHookAdded = MobileBase::AddInitHook(10, &MobileAb::Init);
}  // namespace

void MobileAb::Init() {
    // Keeps a second Init from registering OnAction again, which could run the listeners twice for
    // one event.
    if (_registered)
        return;
    _registered = true;
    MobileBase::AddAction(&MobileAb::OnAction);
}

int32_t MobileAb::GetRemoteAbValue(const std::string& key, int32_t defaultValue) {
    return IntOrDefault(MobileBase::GetInt(MobileConst::GetRemoteAbValue(), 0, key), defaultValue);
}

int32_t MobileAb::GetAbIntValue(const std::string& key, int32_t defaultValue) {
    return IntOrDefault(MobileBase::GetInt(MobileConst::GetRemoteConfigINTValue(), 0, key),
                        defaultValue);
}

bool MobileAb::IsDefaultFloat(float value) {
    // Relative tolerance of a millionth, never below eight of the smallest
    // positive float; all in 32-bit float.
    const float tolerance = std::max(0.000001f * std::max(std::fabs(value), 1.0f),
                                     8.0f * std::numeric_limits<float>::denorm_min());
    // Near -1 the tolerance is about 0.000001: -1.0000005 counts as the sentinel, while -1.00001
    // is a real value. The strict comparison is false for NaN, so NaN is not taken for the
    // sentinel.
    return std::fabs(kDefaultFloat - value) < tolerance;
}

float MobileAb::GetAbFloatValue(const std::string& key, float defaultValue) {
    const float answer = MobileBase::GetFloat(MobileConst::GetRemoteConfigFloatValue(), 0, key);
    return IsDefaultFloat(answer) ? defaultValue : answer;
}

std::optional<std::string> MobileAb::GetAbStringValue(
    const std::string& key, const std::optional<std::string>& defaultValue) {
    auto answer = MobileBase::GetString(MobileConst::GetRemoteConfigStringValue(), 0, key);
    // Missing and empty answers are treated alike; the result is nullopt only when the default is.
    if (!answer || answer->empty())
        return defaultValue;
    return answer;
}

bool MobileAb::GetAbBooleanValue(const std::string& key) {
    return MobileBase::Is(MobileConst::IsRemoteConfigBoolValue(), 0, key);
}

bool MobileAb::HadInitNtpTime() {
    if (_hadInitNtpTime)
        return true;
    // A true answer from the host is not remembered; only the update event sets the flag, so until
    // then each call asks again.
    return MobileBase::Is(MobileConst::IsServerTimestampUpdated(), 0, std::string());
}

int64_t MobileAb::GetCurrentNtpTime() {
    return MobileBase::GetLong(MobileConst::GetServerTimestamp(), 0, std::string());
}

void MobileAb::AddAbListener(Listener action) {
    AbActions().items.push_back(std::move(action));
    ++AbActions().version;
}

void MobileAb::RemoveAbListener(const Listener& action) {
    Remove(AbActions(), action);
}

void MobileAb::AddNtpListener(Listener action) {
    NtpActions().items.push_back(std::move(action));
    ++NtpActions().version;
}

void MobileAb::RemoveNtpListener(const Listener& action) {
    Remove(NtpActions(), action);
}

void MobileAb::Remove(ListenerList& list, const Listener& action) {
    const auto it = std::find(list.items.begin(), list.items.end(), action);
    if (it == list.items.end())
        return;
    // The version changes only on a real removal, so an unknown listener does not disturb a
    // running notification.
    list.items.erase(it);
    ++list.version;
}

void MobileAb::Notify(ListenerList& list) {
    const uint64_t version = list.version;
    for (size_t i = 0; i < list.items.size(); ++i) {
        // A copy: the listener may grow the list and move the original.
        const Listener listener = list.items[i];
        listener();
        // Example: three added listeners give version 3. If the first adds another, the version is
        // 4 when it returns, and this throws before the second runs.
        if (list.version != version)
            throw manna::core::InvalidOperationError(
                "Collection was modified; enumeration operation may not execute.");
    }
}

void MobileAb::OnAction(const AppOnConfiguration& configuration) {
    const auto& key = configuration.Key();
    if (MobileConst::IsEvent(MobileConst::Event::RemoteConfigSuc, key)) {
        Notify(AbActions());
    } else if (MobileConst::IsEvent(MobileConst::Event::ServerTimestampUpdateSuc, key)) {
        // Set before Notify, so a listener that calls HadInitNtpTime already gets true.
        _hadInitNtpTime = true;
        Notify(NtpActions());
    }
}

}  // namespace MobileApp
