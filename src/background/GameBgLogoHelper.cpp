#include "background/GameBgLogoHelper.h"

#include <nlohmann/json.hpp>

#include "platform/core/JsonDepth.h"
#include "platform/engine/Engine.h"

namespace Main::GameBg {

namespace {

// A record from the stored text; none for an empty text, "null", or anything
// that is not an object whose "IsChangeBg" (when present) is a boolean.
std::optional<GameBgLogoData> Parse(const std::string& text, std::string& fault) {
    // An empty result with an empty fault means nothing was stored, which LoadData takes without a
    // warning. A filled fault means the text was unusable.
    if (text.empty())
        return std::nullopt;
    if (auto deep = manna::core::CheckJsonDepth(text)) {
        fault = *deep;
        return std::nullopt;
    }
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        fault = "not valid JSON";
        return std::nullopt;
    }
    if (json.is_null())
        return std::nullopt;
    if (!json.is_object()) {
        fault = "not a JSON object";
        return std::nullopt;
    }
    GameBgLogoData data;
    // A missing key keeps the default false and still counts as a valid record, so {} is accepted
    // and not rewritten, while {"IsChangeBg": 1} is refused.
    if (auto it = json.find("IsChangeBg"); it != json.end()) {
        if (!it->is_boolean()) {
            fault = "\"IsChangeBg\" is not true or false";
            return std::nullopt;
        }
        data.IsChangeBg = it->get<bool>();
    }
    return data;
}

}  // namespace

GameBgLogoData& GameBgLogoHelper::CacheData() {
    if (!_cacheData)
        _cacheData = LoadData();
    return *_cacheData;
}

bool GameBgLogoHelper::IsChangeGameLogo() {
    return CacheData().IsChangeBg;
}

void GameBgLogoHelper::SetIsChangeBg(bool tIsChangeBg) {
    if (tIsChangeBg == CacheData().IsChangeBg)
        return;
    CacheData().IsChangeBg = tIsChangeBg;
    SaveData(CacheData());
    // The player's change is in the file when the call returns (no sync: that
    // follows on the store's worker).
    manna::engine::Engine::Require().keyValueStore().Commit();
}

GameBgLogoData GameBgLogoHelper::LoadData() {
    auto& engine = manna::engine::Engine::Require();
    const std::string text = engine.keyValueStore().GetString(SaveKey, "");
    std::string fault;
    if (auto data = Parse(text, fault))
        return *data;
    if (!fault.empty())
        engine.log().Write(manna::engine::LogType::Warning,
                           "Failed to read '" + SaveKey + "': " + fault + "; using the default");
    GameBgLogoData fresh;
    SaveData(fresh);
    return fresh;
}

void GameBgLogoHelper::SaveData(const GameBgLogoData& tData) {
    nlohmann::ordered_json json;
    json["IsChangeBg"] = tData.IsChangeBg;
    auto& store = manna::engine::Engine::Require().keyValueStore();
    store.SetString(SaveKey, json.dump(2));
    store.SaveInBackground();  // the frame never waits on the disk
}

}  // namespace Main::GameBg
