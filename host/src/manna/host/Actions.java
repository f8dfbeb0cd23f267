package manna.host;

/** The action identifiers the host understands, as the shell sends them. */
public final class Actions {
    private Actions() {}

    public static final String RequestNotificationPermission = "RequestNotificationPermission";
    public static final String RemoveSplashView = "RemoveSplashView";
    public static final String RequestFocus = "RequestFocus";
    public static final String ClearFocus = "ClearFocus";
    public static final String AndroidInAppRate = "AndroidInAppRate";
    public static final String RemoteConfigSuc = "RemoteConfigSuc";
    public static final String ServerTimestampUpdateSuc = "ServerTimestampUpdateSuc";
    public static final String DebugResetUuid = "DebugResetUuid";
    public static final String DebugClearLocalCache = "DebugClearLocalCache";
    public static final String PrintString = "PrintString";
    public static final String EnterHome = "EnterHome";
    public static final String ShowAttTracking = "ShowAttTracking";
    public static final String IsAppExisted = "IsAppExisted";
    public static final String IsUpgradeUser = "IsUpgradeUser";
    public static final String IsNetworkAvailable = "IsNetworkAvailable";
    public static final String IsJsonConfigBoolValue = "IsJsonConfigBoolValue";
    public static final String IsServerTimestampUpdated = "IsServerTimestampUpdated";
    public static final String IsSpecUser = "IsSpecUser";
    public static final String IsLOGDebuggable = "IsLOGDebuggable";
    public static final String IsProxyNetwork = "IsProxyNetwork";
    public static final String IsVpnNetwork = "IsVpnNetwork";
    public static final String OpenPrivacyPage = "OpenPrivacyPage";
    public static final String OpenTermsServicePage = "OpenTermsServicePage";
    public static final String OpenEmail = "OpenEmail";
    public static final String OpenEmailFeedback = "OpenEmailFeedback";
    public static final String OpenAppSotreRatingPage = "OpenAppSotreRatingPage";
    public static final String OpenAppSotreDetailPage = "OpenAppSotreDetailPage";
    public static final String OpenAppWithPackage = "OpenAppWithPackage";
    public static final String OpenSystemSettings = "OpenSystemSettings";
    public static final String SetLOGDebuggable = "SetLOGDebuggable";
    public static final String GetNorchHeightPx = "GetNorchHeightPx";
    public static final String GetVersionCode = "GetVersionCode";
    public static final String GetInstalledDays = "GetInstalledDays";
    public static final String GetJsonConfigINTValue = "GetJsonConfigINTValue";
    public static final String GetTestFileValue = "GetTestFileValue";
    public static final String GetLanguageCode = "GetLanguageCode";
    public static final String GetCountryCode = "GetCountryCode";
    public static final String GetServerCountryCode = "GetServerCountryCode";
    public static final String GetAppName = "GetAppName";
    public static final String GetVersionName = "GetVersionName";
    public static final String GetPackageName = "GetPackageName";
    public static final String GetRequestHttpHeader = "GetRequestHttpHeader";
    public static final String GetRequestHttpBody = "GetRequestHttpBody";
    public static final String GetIfa = "GetIfa";
    public static final String GetProductID = "GetProductID";
    public static final String GetJsonConfigAllValue = "GetJsonConfigAllValue";
    public static final String GetJsonConfigStringValue = "GetJsonConfigStringValue";
    public static final String GetMediaSource = "GetMediaSource";
    public static final String GetCampaign = "GetCampaign";
    public static final String GetAdgroup = "GetAdgroup";
    public static final String GetAdset = "GetAdset";
    public static final String GetPlatformId = "GetPlatformId";
    public static final String GetServerTimestamp = "GetServerTimestamp";
    public static final String GetScreenSafeTopPx = "GetScreenSafeTopPx";
    public static final String GetScreenSafeBottomPx = "GetScreenSafeBottomPx";
    public static final String GetScreenSafeStatusbarPx = "GetScreenSafeStatusbarPx";
    public static final String GetScreenScaleRate = "GetScreenScaleRate";
    public static final String ADLoaded = "ADLoaded";
    public static final String ADDisplayed = "ADDisplayed";
    public static final String ADDisplayFail = "ADDisplayFail";
    public static final String ADClicked = "ADClicked";
    public static final String ADClosed = "ADClosed";
    public static final String ADRewarded = "ADRewarded";
    public static final String LoadAD = "LoadAD";
    public static final String Load2ShowAD = "Load2ShowAD";
    public static final String ADPageShow = "ADPageShow";
    public static final String ADPageClick = "ADPageClick";
    public static final String DestroyAD = "DestroyAD";
    public static final String VisibleBanner = "VisibleBanner";
    public static final String AdjustNativeADLocation = "AdjustNativeADLocation";
    public static final String IsADCacheExistedForFrequently = "IsADCacheExistedForFrequently";
    public static final String IsADCacheExisted = "IsADCacheExisted";
    public static final String CallShowAD = "CallShowAD";
    public static final String GetNativeLayoutID = "GetNativeLayoutID";
    public static final String GetTotalLtv = "GetTotalLtv";
    public static final String GetCacheTopEcpm = "GetCacheTopEcpm";
    public static final String GetRemoteAbValue = "GetRemoteAbValue";
    public static final String GetRemoteConfigINTValue = "GetRemoteConfigINTValue";
    public static final String IsRemoteConfigBoolValue = "IsRemoteConfigBoolValue";
    public static final String GetRemoteConfigFloatValue = "GetRemoteConfigFloatValue";
    public static final String GetRemoteConfigStringValue = "GetRemoteConfigStringValue";
    public static final String Report = "Report";
    public static final String ReportAppsflyerEvent = "ReportAppsflyerEvent";
    public static final String ReportAppsflyerRevenueEvent = "ReportAppsflyerRevenueEvent";
    public static final String ReportFirebaseEvent = "ReportFirebaseEvent";
    public static final String ReportAdjustEvent = "ReportAdjustEvent";
    public static final String ReportAdjustRevenueEvent = "ReportAdjustRevenueEvent";
    public static final String DynamicApiv4 = "DynamicApiv4";
    public static final String GetHttpBasicData = "GetHttpBasicData";

    /** Every identifier, in the shell's key order. */
    public static final String[] ALL = {
        RequestNotificationPermission,
        RemoveSplashView,
        RequestFocus,
        ClearFocus,
        AndroidInAppRate,
        RemoteConfigSuc,
        ServerTimestampUpdateSuc,
        DebugResetUuid,
        DebugClearLocalCache,
        PrintString,
        EnterHome,
        ShowAttTracking,
        IsAppExisted,
        IsUpgradeUser,
        IsNetworkAvailable,
        IsJsonConfigBoolValue,
        IsServerTimestampUpdated,
        IsSpecUser,
        IsLOGDebuggable,
        IsProxyNetwork,
        IsVpnNetwork,
        OpenPrivacyPage,
        OpenTermsServicePage,
        OpenEmail,
        OpenEmailFeedback,
        OpenAppSotreRatingPage,
        OpenAppSotreDetailPage,
        OpenAppWithPackage,
        OpenSystemSettings,
        SetLOGDebuggable,
        GetNorchHeightPx,
        GetVersionCode,
        GetInstalledDays,
        GetJsonConfigINTValue,
        GetTestFileValue,
        GetLanguageCode,
        GetCountryCode,
        GetServerCountryCode,
        GetAppName,
        GetVersionName,
        GetPackageName,
        GetRequestHttpHeader,
        GetRequestHttpBody,
        GetIfa,
        GetProductID,
        GetJsonConfigAllValue,
        GetJsonConfigStringValue,
        GetMediaSource,
        GetCampaign,
        GetAdgroup,
        GetAdset,
        GetPlatformId,
        GetServerTimestamp,
        GetScreenSafeTopPx,
        GetScreenSafeBottomPx,
        GetScreenSafeStatusbarPx,
        GetScreenScaleRate,
        ADLoaded,
        ADDisplayed,
        ADDisplayFail,
        ADClicked,
        ADClosed,
        ADRewarded,
        LoadAD,
        Load2ShowAD,
        ADPageShow,
        ADPageClick,
        DestroyAD,
        VisibleBanner,
        AdjustNativeADLocation,
        IsADCacheExistedForFrequently,
        IsADCacheExisted,
        CallShowAD,
        GetNativeLayoutID,
        GetTotalLtv,
        GetCacheTopEcpm,
        GetRemoteAbValue,
        GetRemoteConfigINTValue,
        IsRemoteConfigBoolValue,
        GetRemoteConfigFloatValue,
        GetRemoteConfigStringValue,
        Report,
        ReportAppsflyerEvent,
        ReportAppsflyerRevenueEvent,
        ReportFirebaseEvent,
        ReportAdjustEvent,
        ReportAdjustRevenueEvent,
        DynamicApiv4,
        GetHttpBasicData,
    };

    /** Every identifier, one a line. */
    public static String allAsText() {
        return String.join("\n", ALL);
    }
}
