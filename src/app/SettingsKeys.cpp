#include "app/SettingsKeys.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace manna::app {

namespace {

// Edit distance, with a change of case counting less than a change of letter,
// so that "playmode" finds "playMode" before "playMods".
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j * 2;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i * 2;
        for (size_t j = 1; j <= b.size(); ++j) {
            const char x = a[i - 1], y = b[j - 1];
            const size_t change = x == y ? 0
                                  : std::tolower(static_cast<unsigned char>(x)) ==
                                          std::tolower(static_cast<unsigned char>(y))
                                      ? 1
                                      : 2;
            current[j] = std::min({previous[j] + 2, current[j - 1] + 2, previous[j - 1] + change});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The known keys and the sections that hold them ("resource", "resource.downloader").
const std::vector<std::string>& Candidates() {
    static const std::vector<std::string> candidates = [] {
        std::vector<std::string> all = KnownSettingsKeys();
        for (const auto& key : KnownSettingsKeys())
            for (size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1))
                if (std::find(all.begin(), all.end(), key.substr(0, dot)) == all.end())
                    all.push_back(key.substr(0, dot));
        return all;
    }();
    return candidates;
}

std::optional<std::string> Nearest(const std::string& key) {
    // A key cut short ("update" for "updateData") names the shortest it begins.
    const std::string* best = nullptr;
    if (key.size() >= 4)
        for (const auto& known : Candidates())
            if (known.size() > key.size() && known.compare(0, key.size(), key) == 0 &&
                (!best || known.size() < best->size()))
                best = &known;
    if (best)
        return *best;
    size_t bestDistance = 0;
    for (const auto& known : Candidates()) {
        const size_t d = Distance(key, known);
        if (!best || d < bestDistance) {
            best = &known;
            bestDistance = d;
        }
    }
    // A suggestion far from what was written would mislead: at most a third
    // of the key's letters changed, or two in a short key (case changes count
    // half; distances are in halves).
    if (!best || bestDistance > std::max<size_t>(4, key.size() * 2 / 3))
        return std::nullopt;
    return *best;
}

bool IsKnown(const std::string& key) {
    const auto& keys = KnownSettingsKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A section that holds known keys ("resource", "resource.downloader").
bool IsSection(const std::string& key) {
    for (const auto& known : KnownSettingsKeys())
        if (known.size() > key.size() && known.compare(0, key.size(), key) == 0 &&
            known[key.size()] == '.')
            return true;
    return false;
}

void Walk(const nlohmann::json& node, const std::string& prefix, const std::string& source,
          std::vector<std::string>& out) {
    for (const auto& [name, value] : node.items()) {
        const std::string key = prefix.empty() ? name : prefix + "." + name;
        if (IsKnown(key))
            continue;
        if (IsSection(key)) {
            if (value.is_object())
                Walk(value, key, source, out);
            continue;  // a section of the wrong type is the typed reads' to name
        }
        std::string line = fmt::format("settings '{}': unknown key '{}'", source, key);
        if (const auto nearest = Nearest(key))
            line += fmt::format(" (did you mean '{}'?)", *nearest);
        else
            line += "; `manna help run` and the README list the keys";
        out.push_back(std::move(line));
    }
}

}  // namespace

const std::vector<std::string>& KnownSettingsKeys() {
    static const std::vector<std::string> keys = {
        "procedures.types",
        "procedures.entrance",
        "engine.screenWidth",
        "engine.screenHeight",
        "engine.frameRate",
        "engine.platform",
        "engine.resourcesFolder",
        "engine.keyValueStore",
        "log.minimumLevel",
        "crash.reportsFolder",
        "crash.endpoint",
        "crash.dependencyStatus",
        "resource.playMode",
        "resource.packageName",
        "resource.hostServerURL",
        "resource.fallbackHostServerURL",
        "resource.cacheFolder",
        "resource.builtinPackageFolder",
        "resource.contentFolder",
        "resource.publicKey",
        "resource.publicKeyFile",
        "resource.updatableWhilePlaying",
        "resource.downloader.maxConcurrent",
        "resource.downloader.retry",
        "resource.downloader.timeoutSeconds",
        "resource.downloader.maxRetryAfterSeconds",
        "resource.maxManifestBytes",
        "updateData.enabled",
        "updateData.androidURL",
        "updateData.iosURL",
        "updateData.url",
        "code.logicAssemblies",
        "code.metadataAssemblies",
        "code.mainLogicAssembly",
        "host.kind",
        "host.classPath",
        "host.playerClass",
        "host.remoteConfigFile",
        "host.jvmOptions",
        "host.launchShortcut",
        "quiz.coinsPerRightAnswer",
        "boot.playCachedWhenUpdateFails",
        "recovery.healthySeconds",
        "recovery.maxFailedLaunches",
    };
    return keys;
}

std::vector<std::string> UnknownSettingsKeys(const framework::Settings& settings) {
    std::vector<std::string> lines;
    Walk(settings.values(), "", settings.sourceName(), lines);
    return lines;
}

}  // namespace manna::app
