/*
 * Chooses the update-data endpoint for the running platform and fetches it as a coroutine. The
 * switch and the URL are read from the settings on each call, and FetchUpdateData does not check
 * the switch itself, so callers must.
 */
#include "boot/UpdateDataRequest.h"

#include "platform/engine/Engine.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Settings.h"

namespace Main {

namespace {
const char* PlatformUrlKey() {
    auto* engine = manna::engine::Engine::Current();
    if (!engine)
        return nullptr;
    switch (engine->platform()) {
        case manna::engine::RuntimePlatform::Android:
            return "updateData.androidURL";
        case manna::engine::RuntimePlatform::IPhonePlayer:
            return "updateData.iosURL";
        default:
            return nullptr;
    }
}
}  // namespace

bool UpdateDataEnabled() {
    return manna::framework::Settings::Current().GetBool("updateData.enabled", false);
}

std::optional<std::string> UpdateDataUrl() {
    const auto& settings = manna::framework::Settings::Current();
    const char* key = PlatformUrlKey();
    // On Android without "updateData.androidURL" the general key is used, as on platforms that
    // have no key of their own.
    if (!key || !settings.Has(key))
        key = "updateData.url";
    if (!settings.Has(key))
        return std::nullopt;
    return settings.GetString(key, "");
}

// url is taken by value so that the coroutine owns its copy while it is suspended.
manna::tasks::Task<std::optional<UpdateData>> FetchUpdateData(std::string url) {
    const std::string text =
        co_await manna::framework::HttpClient::GetText(url, kUpdateDataTimeoutSeconds);
    co_return UpdateData::FromJson(text);
}

}  // namespace Main
