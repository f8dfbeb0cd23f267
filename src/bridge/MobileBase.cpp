#include "bridge/MobileBase.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "bridge/AndroidAppBase.h"
#include "bridge/EmptyAppBase.h"
#include "bridge/HostWarmUp.h"
#include "bridge/Loom.h"
#include "bridge/MobileConst.h"
#include "platform/core/Errors.h"
#include "platform/engine/Engine.h"

namespace MobileApp {

// Sole owner of the bridge. A later Init replaces it and destroys the old object, so a pointer
// from AppBase() must not be kept across Init.
std::unique_ptr<IAppBase> MobileBase::_appBase;

namespace {
// Made on first use: the hooks are added from other files' static
// initialisers, whose order against this file's is unknown.
std::vector<std::pair<int32_t, MobileBase::InitHook>>& InitHooks() {
    static std::vector<std::pair<int32_t, MobileBase::InitHook>> hooks;
    return hooks;
}
}  // namespace

bool MobileBase::AddInitHook(int32_t order, InitHook hook) {
    auto& hooks = InitHooks();
    if (std::none_of(hooks.begin(), hooks.end(), [&](const auto& h) { return h.second == hook; })) {
        const auto at = std::upper_bound(hooks.begin(), hooks.end(), order,
                                         [](int32_t o, const auto& h) { return o < h.first; });
        hooks.insert(at, {order, hook});
    }
    return true;
}

void MobileBase::Init(bool isEmpty) {
    // Host events may arrive as soon as the proxy is handed over.
    Loom::Current();
    std::unique_ptr<IAppBase> made;
    if (isEmpty) {
        made = std::make_unique<EmptyAppBase>();
    } else {
        HostWarmUp::Await();
        made = std::make_unique<AndroidAppBase>();
    }
    _appBase = std::move(made);
    for (const auto& [order, hook] : InitHooks())
        hook();
    if (isEmpty) {
        if (auto* engine = manna::engine::Engine::Current())
            engine->log().Write(manna::engine::LogType::Warning,
                                "EmptyAppBase--Version:SDK_18.4.2");
    }
}

// The primitives go through this check rather than reading _appBase directly, so a call made too
// early ends in an exception and not in a null dereference. The reference is good only until the
// next Init.
IAppBase& MobileBase::Bridge() {
    if (!_appBase)
        throw manna::core::InvalidOperationError("MobileBase.Init has not run");
    return *_appBase;
}

// The listener goes to the bridge in place at this moment. Init does not carry listeners over, so
// after a second Init they have to be added again.
void MobileBase::AddAction(ConfigurationListener listener) {
    Bridge().RegisterAction(std::move(listener));
}

void MobileBase::On(const OptString& key, int32_t intValue, const OptString& strValue) {
    Bridge().HandleEvent(key, intValue, strValue);
}
void MobileBase::Do(const OptString& key, int32_t intValue, bool boolValue,
                    const OptString& strValue) {
    Bridge().ExecuteRequest(key, intValue, boolValue, strValue);
}
bool MobileBase::Is(const OptString& key, int32_t intValue, const OptString& strValue) {
    return Bridge().EvaluateCondition(key, intValue, strValue);
}
// Takes the text before the number, unlike the other primitives; the named operations below
// therefore pass "" and then 0.
bool MobileBase::Open(const OptString& key, const OptString& strValue, int32_t intValue) {
    return Bridge().NavigateTo(key, strValue, intValue);
}
void MobileBase::Set(const OptString& key, int32_t intValue, bool boolValue,
                     const OptString& strValue, const std::any& anyObject) {
    Bridge().SetProperty(key, intValue, boolValue, strValue, anyObject);
}
int32_t MobileBase::GetInt(const OptString& key, int32_t intValue, const OptString& strValue) {
    return Bridge().RetrieveIntValue(key, intValue, strValue);
}
OptString MobileBase::GetString(const OptString& key, int32_t intValue, const OptString& strValue) {
    return Bridge().RetrieveString(key, intValue, strValue);
}
int64_t MobileBase::GetLong(const OptString& key, int32_t intValue, const OptString& strValue) {
    return Bridge().RetrieveLong(key, intValue, strValue);
}
float MobileBase::GetFloat(const OptString& key, int32_t intValue, const OptString& strValue) {
    return Bridge().RetrieveFloat(key, intValue, strValue);
}
double MobileBase::GetDouble(const OptString& key, int32_t intValue, const OptString& strValue) {
    return Bridge().RetrieveDouble(key, intValue, strValue);
}
HostObject MobileBase::GetObject(const OptString& key, int32_t intValue,
                                 const OptString& strValue) {
    return Bridge().RetrieveObject(key, intValue, strValue);
}

// The pattern for the plain getters that follow: the identifier selects the value, while 0 and ""
// fill the argument slots that the query does not use. MobileConst decodes the identifier anew on
// each call, and the temporary string lives until the bridge has answered.
OptString MobileBase::GetAppName() {
    return GetString(MobileConst::GetAppName(), 0, "");
}
OptString MobileBase::GetLanguageCode() {
    return GetString(MobileConst::GetLanguageCode(), 0, "");
}
OptString MobileBase::GetCountryCode() {
    return GetString(MobileConst::GetCountryCode(), 0, "");
}
OptString MobileBase::GetServerCountryCode() {
    return GetString(MobileConst::GetServerCountryCode(), 0, "");
}
OptString MobileBase::GetRequestHttpHeader() {
    return GetString(MobileConst::GetRequestHttpHeader(), 0, "");
}
OptString MobileBase::GetRequestHttpBody() {
    return GetString(MobileConst::GetRequestHttpBody(), 0, "");
}
OptString MobileBase::GetHttpBasicData() {
    return GetString(MobileConst::GetHttpBasicData(), 0, "");
}
OptString MobileBase::GetIfa() {
    return GetString(MobileConst::GetIfa(), 0, "");
}
OptString MobileBase::GetProductID() {
    return GetString(MobileConst::GetProductID(), 0, "");
}
OptString MobileBase::GetVersionName() {
    return GetString(MobileConst::GetVersionName(), 0, "");
}
OptString MobileBase::GetPackageName() {
    return GetString(MobileConst::GetPackageName(), 0, "");
}
OptString MobileBase::GetMediaSource() {
    return GetString(MobileConst::GetMediaSource(), 0, "");
}
OptString MobileBase::GetCampaign() {
    return GetString(MobileConst::GetCampaign(), 0, "");
}
OptString MobileBase::GetAdgroup() {
    return GetString(MobileConst::GetAdgroup(), 0, "");
}
OptString MobileBase::GetPlatformId() {
    return GetString(MobileConst::GetPlatformId(), 0, "");
}
OptString MobileBase::GetTestFileValue() {
    return GetString(MobileConst::GetTestFileValue(), 0, "");
}
int32_t MobileBase::GetVersionCode() {
    return GetInt(MobileConst::GetVersionCode(), 0, "");
}
int32_t MobileBase::GetInstalledDays() {
    return GetInt(MobileConst::GetInstalledDays(), 0, "");
}
float MobileBase::GetScreenSafeTopPx() {
    return GetFloat(MobileConst::GetScreenSafeTopPx(), 0, "");
}
float MobileBase::GetScreenSafeBottomPx() {
    return GetFloat(MobileConst::GetScreenSafeBottomPx(), 0, "");
}
float MobileBase::GetScreenScaleRate() {
    return GetFloat(MobileConst::GetScreenScaleRate(), 0, "");
}
bool MobileBase::IsSpecUser() {
    return Is(MobileConst::IsSpecUser(), 0, "");
}
bool MobileBase::IsProxyNetwork() {
    return Is(MobileConst::IsProxyNetwork(), 0, "");
}
bool MobileBase::IsVpnNetwork() {
    return Is(MobileConst::IsVpnNetwork(), 0, "");
}
bool MobileBase::IsLOGDebuggable() {
    return Is(MobileConst::IsLOGDebuggable(), 0, "");
}
bool MobileBase::OpenSystemSettings() {
    return Open(MobileConst::OpenSystemSettings(), "", 0);
}
// The bool from Open is dropped, so a caller cannot tell whether the page opened;
// OpenSystemSettings above returns it.
void MobileBase::OpenAppSotreRatingPage() {
    Open(MobileConst::OpenAppSotreRatingPage(), "", 0);
}
void MobileBase::OpenAppSotreDetailPage() {
    Open(MobileConst::OpenAppSotreDetailPage(), "", 0);
}
void MobileBase::RequestNotificationPermission() {
    Do(MobileConst::RequestNotificationPermission(), 0, false, "");
}
void MobileBase::ShowAttTracking() {
    Do(MobileConst::ShowAttTracking(), 0, false, "");
}
void MobileBase::DebugResetUuid() {
    Do(MobileConst::DebugResetUuid(), 0, false, "");
}
void MobileBase::DebugClearLocalCache() {
    Do(MobileConst::DebugClearLocalCache(), 0, false, "");
}
// Goes through On, hence HandleEvent, whereas the requests above use Do and ExecuteRequest.
// Swapping the primitive would send the same identifier to a different bridge method.
void MobileBase::RequestFocus() {
    On(MobileConst::RequestFocus(), 0, "");
}
void MobileBase::ClearFocus() {
    On(MobileConst::ClearFocus(), 0, "");
}
void MobileBase::OnGameEnter() {
    Do(MobileConst::EnterHome(), 0, false, "");
}
// The delay travels in the integer slot without a range check: 500 becomes On(identifier, 500,
// ""), and zero or a negative number is passed on just the same.
void MobileBase::RemoveSplashView(int32_t milliseconds) {
    On(MobileConst::RemoveSplashView(), milliseconds, "");
}
void MobileBase::OpenInappRatingDialog() {
    On(MobileConst::AndroidInAppRate(), 0, "");
}
int32_t MobileBase::GetNotchHeight() {
    return GetInt(MobileConst::GetNorchHeightPx(), 0, "");
}
float MobileBase::GetScreenSafeLeftPx() {
    return GetFloat(MobileConst::GetScreenSafeStatusbarPx(), 0, "");
}
bool MobileBase::IsUpdateUser() {
    return Is(MobileConst::IsUpgradeUser(), 0, "");
}
bool MobileBase::IsNetworkOk() {
    return Is(MobileConst::IsNetworkAvailable(), 0, "");
}
OptString MobileBase::GetMediaSourceAdSet() {
    return GetString(MobileConst::GetAdset(), 0, "");
}
bool MobileBase::IsAppExisted(const OptString& packageName) {
    return Is(MobileConst::IsAppExisted(), 0, packageName);
}
bool MobileBase::OpenAppWithPackage(const OptString& packageName) {
    return Open(MobileConst::OpenAppWithPackage(), packageName, 0);
}
void MobileBase::OpenEmailFeedback(const OptString& eMai) {
    Open(MobileConst::OpenEmailFeedback(), eMai, 0);
}
void MobileBase::OpenEmail(const OptString& eMai) {
    Open(MobileConst::OpenEmail(), eMai, 0);
}
// The url is not forwarded: the bridge receives "" whatever the caller passes, so the argument has
// no influence on which page opens. The terms page below behaves alike.
bool MobileBase::OpenPrivacyPage(const OptString& /*url*/) {
    return Open(MobileConst::OpenPrivacyPage(), "", 0);
}
void MobileBase::OpenTermsServicePage(const OptString& /*url*/) {
    Open(MobileConst::OpenTermsServicePage(), "", 0);
}
OptString MobileBase::GetJsonConfigAllValue(const OptString& fileName) {
    return GetString(MobileConst::GetJsonConfigAllValue(), 0, fileName);
}
// The caller's key goes into the text slot, because the key slot already holds the action
// identifier: GetStringConfig("x") ends as RetrieveString(identifier, 0, "x").
OptString MobileBase::GetStringConfig(const OptString& key) {
    return GetString(MobileConst::GetJsonConfigStringValue(), 0, key);
}
int32_t MobileBase::GetJsonConfigINTValue(const OptString& key) {
    return GetInt(MobileConst::GetJsonConfigINTValue(), 0, key);
}
// There is no boolean getter among the primitives, so a boolean setting is asked as a condition
// through Is.
bool MobileBase::GetBoolConfig(const OptString& key) {
    return Is(MobileConst::IsJsonConfigBoolValue(), 0, key);
}
void MobileBase::PrintString(const OptString& str) {
    Do(MobileConst::PrintString(), 0, false, str);
}
OptString MobileBase::DynamicApiv4(const OptString& url) {
    return GetString(MobileConst::DynamicApiv4(), 0, url);
}
// Only true is sent. A call with false returns without reaching the bridge, so it neither switches
// the setting off nor raises before Init.
void MobileBase::SetLOGDebuggable(bool isDebug) {
    if (isDebug)
        Set(MobileConst::SetLOGDebuggable(), 0, true, "", std::any());
}

}  // namespace MobileApp
