/*
 * Parses a settings file into one JSON tree and serves typed reads from it. Load reads the text
 * and hands it to Parse, which rejects text nested too deeply, malformed JSON and a top level that
 * is not an object. The typed getters look keys up through Find, treat an absent value and a JSON
 * null alike, and report a wrong type through Mismatch, which names the source and the key.
 */
#include "platform/framework/Settings.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/JsonDepth.h"

namespace manna::framework {

namespace {
Settings g_current;

const char* KindOf(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::array:
            return "array";
        case nlohmann::json::value_t::object:
            return "object";
        case nlohmann::json::value_t::number_float:
            return "number";
        // Signed and unsigned integers both land here. A value such as 1.5 is a "number", so an
        // integer key holding it reads "must be an integer, found number".
        default:
            return "integer";
    }
}
}  // namespace

Settings::Settings(nlohmann::json values, std::string sourceName)
    : values_(std::move(values)), sourceName_(std::move(sourceName)) {
    // Uses the member because the parameter has been moved from. "conf/manna.json" gives "conf"; a
    // bare "manna.json" gives an empty folder, and GetPath then leaves relative values alone.
    baseFolder_ = std::filesystem::path(sourceName_).parent_path().string();
}

Settings Settings::Load(const std::string& path) {
    // A folder opens as a stream on Linux and would read as malformed JSON.
    std::error_code ec;
    // The error_code overload does not throw; a missing path yields false here and is reported by
    // the open below.
    if (std::filesystem::is_directory(path, ec))
        throw SettingsError(
            fmt::format("Failed to read settings '{}': it is a folder, not a settings file", path));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SettingsError(
            fmt::format("Failed to read settings '{}': file not found or unreadable", path));
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}

Settings Settings::Parse(const std::string& text, const std::string& sourceName) {
    // Checked ahead of the parser, so text that fails the depth check is never parsed.
    if (auto deep = core::CheckJsonDepth(text))
        throw SettingsError(fmt::format("Failed to read settings '{}': {}", sourceName, *deep));
    nlohmann::json values;
    try {
        values = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw SettingsError(fmt::format("Failed to read settings '{}': malformed JSON at byte {}",
                                        sourceName, e.byte));
    } catch (const nlohmann::json::exception& e) {
        throw SettingsError(
            fmt::format("Failed to read settings '{}': malformed JSON: {}", sourceName, e.what()));
    }
    if (!values.is_object())
        throw SettingsError(
            fmt::format("Failed to read settings '{}': the top level must be an object, found {}",
                        sourceName, KindOf(values)));
    return Settings(std::move(values), sourceName);
}

Settings& Settings::Current() {
    return g_current;
}
void Settings::SetCurrent(Settings settings) {
    g_current = std::move(settings);
}

// Walks one name per dot. For "downloader.maxConcurrent" the first dot is at 10, so "downloader"
// is looked up at the top level, start becomes 11, and "maxConcurrent" is looked up inside it. A
// missing name, or a value on the way that is not an object, gives null. A member whose own name
// contains a dot cannot be reached. The pointer refers into values_.
const nlohmann::json* Settings::Find(const std::string& key) const {
    const nlohmann::json* node = &values_;
    size_t start = 0;
    while (start <= key.size()) {
        const size_t dot = key.find('.', start);
        const std::string part =
            key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!node->is_object())
            return nullptr;
        auto it = node->find(part);
        if (it == node->end())
            return nullptr;
        node = &*it;
        if (dot == std::string::npos)
            return node;
        start = dot + 1;
    }
    return nullptr;
}

void Settings::Mismatch(const std::string& key, const char* expected,
                        const nlohmann::json& found) const {
    throw SettingsError(fmt::format("Settings '{}': key '{}' must be {}, found {}", sourceName_,
                                    key, expected, KindOf(found)));
}

bool Settings::Has(const std::string& key) const {
    return Find(key) != nullptr;
}

std::string Settings::GetString(const std::string& key, const std::string& fallback) const {
    const auto* v = Find(key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_string())
        Mismatch(key, "a string", *v);
    return v->get<std::string>();
}

std::string Settings::RequireString(const std::string& key) const {
    // Only an absent key is an error; a JSON null counts as present and comes back as an empty
    // string.
    if (!Find(key))
        throw SettingsError(fmt::format("Settings '{}': key '{}' is missing", sourceName_, key));
    return GetString(key, {});
}

int32_t Settings::GetInt(const std::string& key, int32_t fallback) const {
    const auto* v = Find(key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_number_integer())
        Mismatch(key, "an integer", *v);
    // Values past int64 arrive unsigned; reading them signed would wrap.
    const bool tooLarge = v->is_number_unsigned() && v->get<uint64_t>() > INT32_MAX;
    // An unsigned value past INT32_MAX becomes 2147483648, which the range check refuses. Without
    // this, 18446744073709551615 would read as -1 and pass.
    const auto value = tooLarge ? int64_t{INT32_MAX} + 1 : v->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX)
        throw SettingsError(fmt::format("Settings '{}': key '{}' is out of range: {}", sourceName_,
                                        key, v->dump()));
    return static_cast<int32_t>(value);
}

int32_t Settings::RequireInt(const std::string& key) const {
    if (!Find(key))
        throw SettingsError(fmt::format("Settings '{}': key '{}' is missing", sourceName_, key));
    return GetInt(key, 0);
}

double Settings::GetDouble(const std::string& key, double fallback) const {
    const auto* v = Find(key);
    if (!v || v->is_null())
        return fallback;
    // Integers are accepted too: 3 reads as 3.0.
    if (!v->is_number())
        Mismatch(key, "a number", *v);
    return v->get<double>();
}

bool Settings::GetBool(const std::string& key, bool fallback) const {
    const auto* v = Find(key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_boolean())
        Mismatch(key, "a boolean", *v);
    return v->get<bool>();
}

std::vector<std::string> Settings::GetStringList(const std::string& key) const {
    const auto* v = Find(key);
    if (!v || v->is_null())
        return {};
    if (!v->is_array())
        Mismatch(key, "an array of strings", *v);
    std::vector<std::string> list;
    for (size_t i = 0; i < v->size(); ++i) {
        if (!(*v)[i].is_string())
            Mismatch(fmt::format("{}[{}]", key, i), "a string", (*v)[i]);
        list.push_back((*v)[i].get<std::string>());
    }
    return list;
}

const nlohmann::json& Settings::GetJson(const std::string& key) const {
    // Gives callers a reference that outlives the call when the key is absent. Otherwise the
    // reference points into values_, so it must not be held across a change to these settings.
    static const nlohmann::json null;
    const auto* v = Find(key);
    return v ? *v : null;
}

std::string Settings::GetPath(const std::string& key, const std::string& fallback) const {
    const std::string value = GetString(key, fallback);
    if (value.empty())
        return value;
    std::filesystem::path p(value);
    if (p.is_absolute() || baseFolder_.empty())
        return value;
    // Joined by text alone, with no look at the disk: folder "conf" and value "../data/a.bin" name
    // "data/a.bin". A relative fallback is resolved the same way.
    return (std::filesystem::path(baseFolder_) / p).lexically_normal().string();
}

void Settings::Set(const std::string& key, nlohmann::json value) {
    nlohmann::json* node = &values_;
    size_t start = 0;
    for (;;) {
        const size_t dot = key.find('.', start);
        const std::string part =
            key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (dot == std::string::npos) {
            (*node)[part] = std::move(value);
            return;
        }
        // Indexing creates a missing member as null, and indexing a null turns it into an object,
        // so setting "a.b" to 5 on empty settings gives {"a":{"b":5}}.
        node = &(*node)[part];
        start = dot + 1;
    }
}

}  // namespace manna::framework
