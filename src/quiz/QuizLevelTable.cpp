#include "quiz/QuizLevelTable.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/assets/module/ResourceModule.h"

namespace Main::Question::Quiz {

namespace {

using nlohmann::json;

// Parses, refusing (tooDeep set) nesting deeper than any table needs, before
// building the values of the deep part.
json ParseLimited(const std::string& text, bool& tooDeep) {
    json::parser_callback_t check = [&tooDeep](int depth, json::parse_event_t event, json&) {
        // The outermost container has depth 0, so depths 0 to 7 pass and a ninth nested container
        // is refused. A normal table reaches depth 2: the object, the array, a level.
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= QuizLevelTable::kMaxDepth)
            tooDeep = true;
        // Once the limit is hit, every later value is refused as well, so no more of the text is
        // kept.
        return !tooDeep;
    };
    // The last argument turns parse exceptions off; malformed text comes back as a discarded value
    // instead.
    return json::parse(text, check, false);
}

bool ReadText(const json& level, const char* key, std::optional<std::string>& out,
              std::string& error) {
    auto it = level.find(key);
    // Absent and null both count as success and leave out untouched, which is empty for a fresh
    // level.
    if (it == level.end() || it->is_null())
        return true;
    if (!it->is_string()) {
        error = fmt::format("'{}' must be a string, found {}", key, it->type_name());
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool ReadLevel(const json& value, QuestionLevel& level, std::string& error) {
    if (!value.is_object()) {
        error = fmt::format("must be an object, found {}", value.type_name());
        return false;
    }
    // The chain stops at the first bad text, so error names that one.
    return ReadText(value, "quizTitle", level.quizTitle, error) &&
           ReadText(value, "rightAnswer", level.rightAnswer, error) &&
           ReadText(value, "quizAnswer_A", level.quizAnswer_A, error) &&
           ReadText(value, "quizAnswer_B", level.quizAnswer_B, error) &&
           ReadText(value, "quizAnswer_C", level.quizAnswer_C, error) &&
           ReadText(value, "quizAnswer_D", level.quizAnswer_D, error);
}

}  // namespace

std::optional<std::vector<QuestionLevel>> QuizLevelTable::Parse(const std::string& text,
                                                                std::string& error) {
    // Exactly 1048576 bytes still pass.
    if (text.size() > kMaxBytes) {
        error = fmt::format("{} bytes, more than the {} allowed", text.size(), kMaxBytes);
        return std::nullopt;
    }
    bool tooDeep = false;
    const json doc = ParseLimited(text, tooDeep);
    // Tested before is_discarded, because refusing values can also leave a discarded document,
    // which would then be reported as bad JSON.
    if (tooDeep) {
        error = fmt::format("nested deeper than {} levels", kMaxDepth);
        return std::nullopt;
    }
    if (doc.is_discarded()) {
        error = "not valid JSON";
        return std::nullopt;
    }
    // The order matters: on a const document, operator[] may be used only for a key known to
    // exist.
    if (!doc.is_object() || !doc.contains("levels") || !doc["levels"].is_array()) {
        error = "no array \"levels\"";
        return std::nullopt;
    }
    const json& levels = doc["levels"];
    if (levels.size() > kMaxLevels) {
        error = fmt::format("{} levels, more than the {} allowed", levels.size(), kMaxLevels);
        return std::nullopt;
    }
    std::vector<QuestionLevel> table;
    table.reserve(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        QuestionLevel level;
        std::string why;
        if (!ReadLevel(levels[i], level, why)) {
            // Levels are counted from 1 in the message, so index 2 is reported as "level 3".
            error = fmt::format("level {}: {}", i + 1, why);
            return std::nullopt;
        }
        table.push_back(std::move(level));
    }
    return table;
}

std::optional<std::vector<QuestionLevel>> QuizLevelTable::Load(std::string& error) {
    auto* module = manna::assets::ResourceModule::Current();
    if (!module) {
        error = "no resource module";
        return std::nullopt;
    }
    manna::assets::AssetPtr asset;
    try {
        asset = module->LoadAssetSync(kAddress, manna::assets::AssetType::TextAsset);
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    if (!asset) {
        error = "not found";
        return std::nullopt;
    }
    // Parse gets a copy of the text and its levels own their strings, so the asset can be unloaded
    // right after, whether parsing succeeded or not.
    auto table = Parse(std::string(asset->text()), error);
    module->UnloadAsset(asset);
    return table;
}

}  // namespace Main::Question::Quiz
