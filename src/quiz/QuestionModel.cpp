#include "quiz/QuestionModel.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/framework/WLog.h"
#include "platform/core/JsonDepth.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "quiz/QuizLevelTable.h"

namespace Main::Question::Quiz {

namespace {
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Counters that must not overflow: the series index stops at the limit, the
// level number starts again at 1 (levels wrap around the table anyway).
int32_t NextIndex(int32_t value) {
    return value == kMax ? kMax : value + 1;
}
int32_t NextLevel(int32_t value) {
    return value == kMax ? 1 : value + 1;
}
}  // namespace

QuestionModel& QuestionModel::Inst() {
    static QuestionModel* model = new QuestionModel();  // lives for the process
    return *model;
}

QuestionModel::QuestionModel() {
    Load();
}

std::string QuestionModel::ToStoredText(const QuestionData& data) {
    return nlohmann::ordered_json{{"playIndex", data.playIndex},
                                  {"collectCoin", data.collectCoin},
                                  {"configLevelId", data.configLevelId},
                                  {"hasShowGuide", data.hasShowGuide}}
        .dump();
}

// All or nothing: one known key of the wrong type or range rejects the whole record, while an
// absent key keeps its default and an unknown key is ignored. So {"playIndex":2} gives question 2,
// no coins and level 1, but {"playIndex":"2"} gives nothing.
std::optional<QuestionData> QuestionModel::FromStoredText(const std::string& text) {
    if (text.size() > 4096)
        return std::nullopt;
    if (manna::core::CheckJsonDepth(text))
        return std::nullopt;
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next test.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    QuestionData data;
    auto readInt = [&doc](const char* key, int32_t& out) {
        auto it = doc.find(key);
        if (it == doc.end())
            return true;
        if (!it->is_number_integer())
            return false;
        const auto value = it->get<int64_t>();
        if (value < std::numeric_limits<int32_t>::min() || value > kMax)
            return false;
        out = static_cast<int32_t>(value);
        return true;
    };
    if (!readInt("playIndex", data.playIndex) || !readInt("collectCoin", data.collectCoin) ||
        !readInt("configLevelId", data.configLevelId))
        return std::nullopt;
    if (auto it = doc.find("hasShowGuide"); it != doc.end()) {
        if (!it->is_boolean())
            return std::nullopt;
        data.hasShowGuide = it->get<bool>();
    }
    return data;
}

void QuestionModel::Load() {
    auto* engine = manna::engine::Engine::Current();
    if (!engine || !engine->keyValueStore().HasKey(PREF_KEY_DATA))
        return;
    const std::string text = engine->keyValueStore().GetString(PREF_KEY_DATA);
    if (auto data = FromStoredText(text)) {
        _data = *data;
        return;
    }
    manna::framework::Log::Error(
        "[QuizModel] Failed to read the stored quiz progress '{}': not a progress record; "
        "starting again",
        PREF_KEY_DATA);
}

void QuestionModel::Save() {
    if (auto* engine = manna::engine::Engine::Current())
        engine->keyValueStore().SetString(PREF_KEY_DATA, ToStoredText(_data));
}

void QuestionModel::OnQuizStart() {
    // A copy, because OnFinishOneQuzi moves configLevelId on while the finished question may still
    // be on screen.
    _nowConfigLevelId = _data.configLevelId;
}

void QuestionModel::OnFinishOneQuzi() {
    _data.playIndex = NextIndex(_data.playIndex);
    _data.configLevelId = NextLevel(_data.configLevelId);
    Save();
}

void QuestionModel::OnGameStart() {
    if (_data.playIndex == 1 || _data.playIndex >= 4)
        ResetData();
}

void QuestionModel::OnGameComplete() {
    ResetData();
}

void QuestionModel::ResetData() {
    _data.playIndex = 1;
    _data.collectCoin = 0;
    Save();
}

void QuestionModel::EndOfSeries() {
    ResetData();
    if (auto* engine = manna::engine::Engine::Current())
        engine->keyValueStore().SaveInBackground();
}

void QuestionModel::DebugClearData() {
    // Unlike ResetData, this also takes back the next level and the guide flag.
    _data = QuestionData{};
    Save();
}

void QuestionModel::SetLevelTable(std::vector<QuestionLevel> table) {
    _levelTable = std::move(table);
    // The cache holds copies from the old table under the same keys, so it must go with that
    // table.
    _levelDic.clear();
}

const std::vector<QuestionLevel>& QuestionModel::LevelTable() {
    if (!_levelTable) {
        std::string error;
        _levelTable = QuizLevelTable::Load(error);
        if (!_levelTable) {
            manna::framework::Log::Error("[QuizModel] Failed to load the quiz levels '{}': {}",
                                         QuizLevelTable::kAddress, error);
            // An empty table counts as loaded, so the failed read and its error line are not
            // repeated on each lookup.
            _levelTable.emplace();
        }
    }
    return *_levelTable;
}

QuestionLevel QuestionModel::GetQuizConfig(int32_t tLevelId) {
    const auto& table = LevelTable();
    const auto count = static_cast<int64_t>(table.size());
    if (count > 0) {
        // In 64 bits: tLevelId - 1 must not overflow at the 32-bit limit.
        const int64_t position = (static_cast<int64_t>(tLevelId) - 1) % count;
        // With five levels, level 7 gives (7 - 1) % 5 = 1, so key 2 and the second entry. Level 0
        // gives position -1 and key 0, which is never cached, so the lookup falls through to the
        // error line and an empty question.
        const auto key = static_cast<int32_t>(position + 1);
        if (!_levelDic.count(key) && position >= 0)
            _levelDic[key] = table[static_cast<size_t>(position)];
        if (auto it = _levelDic.find(key); it != _levelDic.end())
            return it->second;
    }
    WLog::Error("QuizModel", "没有找到配置表");
    return QuestionLevel{};
}

}  // namespace Main::Question::Quiz
