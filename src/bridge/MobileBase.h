#pragma once
// The static facade through which the game logic and the SDK module (bridge,
// ads, analytics) reach the native host. Init chooses the bridge; the
// primitives forward one bridge operation each, unchanged; the named
// operations call a primitive with a fixed action identifier. Answers pass
// through as the host gives them (MobileDefault sentinels included); errors
// of the bridge propagate unchanged. Main thread only.

#include <any>
#include <cstdint>
#include <memory>

#include "bridge/IAppBase.h"

namespace MobileApp {

class MobileBase {
public:
    MobileBase() = delete;

    // Makes the dispatcher (Loom), then the bridge: EmptyAppBase when isEmpty,
    // AndroidAppBase otherwise; then runs the init hooks (the A/B tests', then
    // the ads'). A bridge that cannot be made raises here and leaves the
    // previous one in place.
    static void Init(bool isEmpty);
    // A part above the bridge that sets itself up once Init has chosen the
    // bridge registers here, from a static initialiser of its own, so the
    // bridge names none of them. Hooks run by `order`, then in the order
    // added; a hook added twice runs once. Returns true (for that initialiser).
    using InitHook = void (*)();
    static bool AddInitHook(int32_t order, InitHook hook);
    static void AddAction(ConfigurationListener listener);
    // The bridge chosen by Init; null before.
    static IAppBase* AppBase() { return _appBase.get(); }

    // --- primitives, for the SDK module ---
    static void On(const OptString& key, int32_t intValue, const OptString& strValue);
    static void Do(const OptString& key, int32_t intValue, bool boolValue,
                   const OptString& strValue);
    static bool Is(const OptString& key, int32_t intValue, const OptString& strValue);
    static bool Open(const OptString& key, const OptString& strValue, int32_t intValue);
    static void Set(const OptString& key, int32_t intValue, bool boolValue,
                    const OptString& strValue, const std::any& anyObject);
    static int32_t GetInt(const OptString& key, int32_t intValue, const OptString& strValue);
    static OptString GetString(const OptString& key, int32_t intValue, const OptString& strValue);
    static int64_t GetLong(const OptString& key, int32_t intValue, const OptString& strValue);
    static float GetFloat(const OptString& key, int32_t intValue, const OptString& strValue);
    static double GetDouble(const OptString& key, int32_t intValue, const OptString& strValue);
    static HostObject GetObject(const OptString& key, int32_t intValue, const OptString& strValue);

    // --- named operations ---
    static OptString GetAppName();
    static OptString GetLanguageCode();
    static OptString GetCountryCode();
    static OptString GetServerCountryCode();
    static OptString GetRequestHttpHeader();
    static OptString GetRequestHttpBody();
    static OptString GetHttpBasicData();
    static OptString GetIfa();
    static OptString GetProductID();
    static OptString GetVersionName();
    static OptString GetPackageName();
    static OptString GetMediaSource();
    static OptString GetCampaign();
    static OptString GetAdgroup();
    static OptString GetPlatformId();
    static OptString GetTestFileValue();
    static int32_t GetVersionCode();
    static int32_t GetInstalledDays();
    static float GetScreenSafeTopPx();
    static float GetScreenSafeBottomPx();
    static float GetScreenScaleRate();
    static bool IsSpecUser();
    static bool IsProxyNetwork();
    static bool IsVpnNetwork();
    static bool IsLOGDebuggable();
    static bool OpenSystemSettings();
    static void OpenAppSotreRatingPage();
    static void OpenAppSotreDetailPage();
    static void RequestNotificationPermission();
    static void ShowAttTracking();
    static void DebugResetUuid();
    static void DebugClearLocalCache();
    static void RequestFocus();
    static void ClearFocus();
    static void OnGameEnter();
    static void RemoveSplashView(int32_t milliseconds);
    static void OpenInappRatingDialog();
    static int32_t GetNotchHeight();
    static float GetScreenSafeLeftPx();
    static bool IsUpdateUser();
    static bool IsNetworkOk();
    static OptString GetMediaSourceAdSet();
    static bool IsAppExisted(const OptString& packageName);
    static bool OpenAppWithPackage(const OptString& packageName);
    static void OpenEmailFeedback(const OptString& eMai);
    static void OpenEmail(const OptString& eMai);
    static bool OpenPrivacyPage(const OptString& url);
    static void OpenTermsServicePage(const OptString& url);
    static OptString GetJsonConfigAllValue(const OptString& fileName);
    static OptString GetStringConfig(const OptString& key);
    static int32_t GetJsonConfigINTValue(const OptString& key);
    static bool GetBoolConfig(const OptString& key);
    static void PrintString(const OptString& str);
    static OptString DynamicApiv4(const OptString& url);
    static void SetLOGDebuggable(bool isDebug);

private:
    // Raises InvalidOperationError before Init: there is nothing to forward to.
    static IAppBase& Bridge();

    static std::unique_ptr<IAppBase> _appBase;
};

}  // namespace MobileApp
