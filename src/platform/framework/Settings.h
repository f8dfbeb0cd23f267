#pragma once
// The global settings: one JSON object read from the settings file. Typed reads
// name the key on a mismatch: "Settings 'manna.json': key 'playMode' must be an
// integer, found string". Keys may be dotted paths into nested objects
// ("downloader.maxConcurrent"). Main thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace manna::framework {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Settings {
public:
    Settings() = default;
    Settings(nlohmann::json values, std::string sourceName);

    // Reads and parses the file; a missing, unreadable or malformed file, or a
    // top level that is not an object, is a SettingsError saying which.
    static Settings Load(const std::string& path);
    static Settings Parse(const std::string& text, const std::string& sourceName);

    // The settings of the running shell (set by the runtime; empty otherwise).
    static Settings& Current();
    static void SetCurrent(Settings settings);

    bool Has(const std::string& key) const;
    std::string GetString(const std::string& key, const std::string& fallback) const;
    std::string RequireString(const std::string& key) const;
    int32_t GetInt(const std::string& key, int32_t fallback) const;
    int32_t RequireInt(const std::string& key) const;
    double GetDouble(const std::string& key, double fallback) const;
    bool GetBool(const std::string& key, bool fallback) const;
    std::vector<std::string> GetStringList(const std::string& key) const;
    // Values that are JSON by nature (nested objects); null when absent.
    const nlohmann::json& GetJson(const std::string& key) const;

    // A path setting, resolved against the settings file's folder.
    std::string GetPath(const std::string& key, const std::string& fallback) const;

    const std::string& sourceName() const { return sourceName_; }
    const std::string& baseFolder() const { return baseFolder_; }
    const nlohmann::json& values() const { return values_; }
    void Set(const std::string& key, nlohmann::json value);

private:
    const nlohmann::json* Find(const std::string& key) const;
    [[noreturn]] void Mismatch(const std::string& key, const char* expected,
                               const nlohmann::json& found) const;

    nlohmann::json values_ = nlohmann::json::object();
    std::string sourceName_ = "defaults";
    std::string baseFolder_;
};

}  // namespace manna::framework
