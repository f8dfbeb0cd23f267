// Host payloads on arbitrary bytes: the reward payload reader either gives an
// eCPM or raises ArgumentError, and an analytics commit or ad event built from
// the same bytes always produces valid JSON text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/AdBase.h"
#include "analytics/MobileAnalytics.h"
#include "bridge/MobileBase.h"
#include "platform/core/Errors.h"
#include "platform/engine/Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static manna::engine::Engine engine;
    static const bool ready = [] {
        engine.log().SetSink([](manna::engine::LogType, const std::string&) {});
        MobileApp::MobileBase::Init(true);
        return true;
    }();
    (void)ready;

    const std::string payload(reinterpret_cast<const char*>(data), size);
    try {
        (void)MobileApp::ReadRewardEcpm(payload);
    } catch (const manna::core::ArgumentError&) {
    }

    using MobileApp::Analytics::MobileAnalytics;
    using MobileApp::Analytics::StringMap;
    MobileAnalytics::Track512Commit(payload, payload, std::nullopt, StringMap{{payload, payload}});
    const std::string text =
        MobileAnalytics::GetAdEvent(payload, StringMap{{"k", payload}})->ToStringAndRelease();
    if (nlohmann::json::parse(text, nullptr, false).is_discarded())
        std::abort();
    return 0;
}
