#pragma once
// The action identifiers: the strings that name every host action and host
// event. They are stored scrambled (each character XORed with a three-
// character key) and decoded again on every read; nothing is cached. Reads
// touch no shared mutable state, so any thread may read them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MobileApp {

class MobileConst {
public:
    MobileConst() = delete;

    // The scrambled identifiers by key (1 to 91; 27 and 28 belong to no
    // property). Set at static initialisation and never changed.
    static const std::map<int32_t, std::vector<uint8_t>>& Data();

    // The identifiers of the host events that the shell's listeners classify,
    // by their keys in Data.
    enum class Event : int32_t {
        RemoteConfigSuc = 6,
        ServerTimestampUpdateSuc = 7,
        ADLoaded = 60,
        ADDisplayed = 61,
        ADDisplayFail = 62,
        ADClicked = 63,
        ADClosed = 64,
        ADRewarded = 65,
    };
    // Whether text is the event's identifier, ordinal and ignoring ASCII
    // case. Every host event meets several of these comparisons, so the
    // block is unscrambled byte by byte as it is compared: no string is
    // built and the identifier is never held decoded. Any thread.
    static bool IsEvent(Event event, std::string_view text);

    static std::string RequestNotificationPermission() { return Read(1); }
    static std::string RemoveSplashView() { return Read(2); }
    static std::string RequestFocus() { return Read(3); }
    static std::string ClearFocus() { return Read(4); }
    static std::string AndroidInAppRate() { return Read(5); }
    static std::string RemoteConfigSuc() { return Read(Event::RemoteConfigSuc); }
    static std::string ServerTimestampUpdateSuc() { return Read(Event::ServerTimestampUpdateSuc); }
    static std::string DebugResetUuid() { return Read(8); }
    static std::string DebugClearLocalCache() { return Read(9); }
    static std::string PrintString() { return Read(10); }
    static std::string EnterHome() { return Read(11); }
    static std::string ShowAttTracking() { return Read(12); }
    static std::string IsAppExisted() { return Read(13); }
    static std::string IsUpgradeUser() { return Read(14); }
    static std::string IsNetworkAvailable() { return Read(15); }
    static std::string IsJsonConfigBoolValue() { return Read(16); }
    static std::string IsServerTimestampUpdated() { return Read(17); }
    static std::string IsSpecUser() { return Read(18); }
    static std::string IsLOGDebuggable() { return Read(19); }
    static std::string IsProxyNetwork() { return Read(20); }
    static std::string IsVpnNetwork() { return Read(21); }
    static std::string OpenPrivacyPage() { return Read(22); }
    static std::string OpenTermsServicePage() { return Read(23); }
    static std::string OpenEmail() { return Read(24); }
    static std::string OpenEmailFeedback() { return Read(25); }
    static std::string OpenAppSotreRatingPage() { return Read(26); }
    static std::string OpenAppSotreDetailPage() { return Read(29); }
    static std::string OpenAppWithPackage() { return Read(30); }
    static std::string OpenSystemSettings() { return Read(31); }
    static std::string SetLOGDebuggable() { return Read(32); }
    static std::string GetNorchHeightPx() { return Read(33); }
    static std::string GetVersionCode() { return Read(34); }
    static std::string GetInstalledDays() { return Read(35); }
    static std::string GetJsonConfigINTValue() { return Read(36); }
    static std::string GetTestFileValue() { return Read(37); }
    static std::string GetLanguageCode() { return Read(38); }
    static std::string GetCountryCode() { return Read(39); }
    static std::string GetServerCountryCode() { return Read(40); }
    static std::string GetAppName() { return Read(41); }
    static std::string GetVersionName() { return Read(42); }
    static std::string GetPackageName() { return Read(43); }
    static std::string GetRequestHttpHeader() { return Read(44); }
    static std::string GetRequestHttpBody() { return Read(45); }
    static std::string GetIfa() { return Read(46); }
    static std::string GetProductID() { return Read(47); }
    static std::string GetJsonConfigAllValue() { return Read(48); }
    static std::string GetJsonConfigStringValue() { return Read(49); }
    static std::string GetMediaSource() { return Read(50); }
    static std::string GetCampaign() { return Read(51); }
    static std::string GetAdgroup() { return Read(52); }
    static std::string GetAdset() { return Read(53); }
    static std::string GetPlatformId() { return Read(54); }
    static std::string GetServerTimestamp() { return Read(55); }
    static std::string GetScreenSafeTopPx() { return Read(56); }
    static std::string GetScreenSafeBottomPx() { return Read(57); }
    static std::string GetScreenSafeStatusbarPx() { return Read(58); }
    static std::string GetScreenScaleRate() { return Read(59); }
    static std::string ADLoaded() { return Read(Event::ADLoaded); }
    static std::string ADDisplayed() { return Read(Event::ADDisplayed); }
    static std::string ADDisplayFail() { return Read(Event::ADDisplayFail); }
    static std::string ADClicked() { return Read(Event::ADClicked); }
    static std::string ADClosed() { return Read(Event::ADClosed); }
    static std::string ADRewarded() { return Read(Event::ADRewarded); }
    static std::string LoadAD() { return Read(66); }
    static std::string Load2ShowAD() { return Read(67); }
    static std::string ADPageShow() { return Read(68); }
    static std::string ADPageClick() { return Read(69); }
    static std::string DestroyAD() { return Read(70); }
    static std::string VisibleBanner() { return Read(71); }
    static std::string AdjustNativeADLocation() { return Read(72); }
    static std::string IsADCacheExistedForFrequently() { return Read(73); }
    static std::string IsADCacheExisted() { return Read(74); }
    static std::string CallShowAD() { return Read(75); }
    static std::string GetNativeLayoutID() { return Read(76); }
    static std::string GetTotalLtv() { return Read(77); }
    static std::string GetCacheTopEcpm() { return Read(78); }
    static std::string GetRemoteAbValue() { return Read(79); }
    static std::string GetRemoteConfigINTValue() { return Read(80); }
    static std::string IsRemoteConfigBoolValue() { return Read(81); }
    static std::string GetRemoteConfigFloatValue() { return Read(82); }
    static std::string GetRemoteConfigStringValue() { return Read(83); }
    static std::string Report() { return Read(84); }
    static std::string ReportAppsflyerEvent() { return Read(85); }
    static std::string ReportAppsflyerRevenueEvent() { return Read(86); }
    static std::string ReportFirebaseEvent() { return Read(87); }
    static std::string ReportAdjustEvent() { return Read(88); }
    static std::string ReportAdjustRevenueEvent() { return Read(89); }
    static std::string DynamicApiv4() { return Read(90); }
    static std::string GetHttpBasicData() { return Read(91); }

private:
    friend class MobileConstTestAccess;
    // As GetTestStringValue with "" for a missing key, without the optional
    // and the move out of it that every property read would pay.
    static std::string Read(int32_t key) {
        const std::vector<uint8_t>* block = Block(key);
        return block ? Decrypt(*block) : std::string();
    }
    static std::string Read(Event event) { return Read(static_cast<int32_t>(event)); }
    // The block under the key; null when Data has no entry for it.
    static const std::vector<uint8_t>* Block(int32_t key);
    // The identifier under the key; null when Data has no entry for it.
    static std::optional<std::string> GetTestStringValue(int32_t key);
    static std::string Decrypt(const std::vector<uint8_t>& bytes);
    // Character i is the key's character (i mod 3) XOR bytes[i]; the same
    // operation scrambles and unscrambles.
    static std::string XOR(const std::vector<uint8_t>& bytes);
};

}  // namespace MobileApp
