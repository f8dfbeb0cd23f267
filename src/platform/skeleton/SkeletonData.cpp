/*
 * Turns JSON into skeleton data and answers lookups by name. Load tries its cache, then reads the
 * file, checks the nesting depth, parses the text and passes the result to Parse, which checks
 * each field as it fills a new object. Faults found on the way go through Fail, which throws, so a
 * partly filled object is neither returned nor cached. Lookups scan the lists in file order and
 * take the first match.
 */
#include "platform/skeleton/SkeletonData.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/core/JsonDepth.h"

namespace manna::skeleton {

namespace {

// Does not return, so callers can use a value right after its check without an else branch.
[[noreturn]] void Fail(const std::string& source, const std::string& why) {
    throw SkeletonDataError("Failed to load skeleton data '" + source + "': " + why);
}

float NonNegative(const nlohmann::json& value, const std::string& source, const std::string& what) {
    if (!value.is_number())
        Fail(source, what + " is not a number");
    const float number = value.get<float>();
    // Negated rather than written as number < 0 so that NaN, for which both comparisons are false,
    // is refused too.
    if (!(number >= 0))
        Fail(source, what + " is negative");
    return number;
}

// Takes exactly four numbers in the order r, g, b, a; a triple without alpha is refused.
Color ReadColor(const nlohmann::json& value, const std::string& source, const std::string& what) {
    if (!value.is_array() || value.size() != 4)
        Fail(source, what + " is not an RGBA array");
    float c[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number())
            Fail(source, what + " is not an RGBA array");
        c[i] = value[i].get<float>();
    }
    return {c[0], c[1], c[2], c[3]};
}

}  // namespace

std::shared_ptr<const SkeletonData> SkeletonData::Parse(const nlohmann::json& json,
                                                        const std::string& source) {
    if (!json.is_object())
        Fail(source, "not a JSON object");
    auto data = std::make_shared<SkeletonData>();
    // Types are tested before get, which would otherwise throw the JSON library's own exception,
    // and callers catch SkeletonDataError.
    if (json.contains("skeleton") && !json["skeleton"].is_string())
        Fail(source, "\"skeleton\" is not a name");
    // Without a name the source stands in, which is the file path when called from Load.
    data->name_ = json.contains("skeleton") ? json["skeleton"].get<std::string>() : source;
    if (json.contains("defaultMix"))
        data->defaultMix_ = NonNegative(json["defaultMix"], source, "defaultMix");

    const auto animations = json.find("animations");
    // An empty array is accepted: the skeleton then has no animations to play.
    if (animations == json.end() || !animations->is_array())
        Fail(source, "no \"animations\" array");
    for (const auto& a : *animations) {
        if (!a.is_object() || !a.contains("name") || !a["name"].is_string())
            Fail(source, "an animation has no name");
        AnimationData animation{a["name"].get<std::string>(), 0};
        // FindAnimation returns the first match, so a second animation of the same name could
        // never be reached.
        if (data->FindAnimation(animation.name))
            Fail(source, "animation '" + animation.name + "' is listed twice");
        // A missing duration reads as 0, while one that is present but not a number is refused.
        animation.duration = NonNegative(a.value("duration", nlohmann::json(0)), source,
                                         "duration of '" + animation.name + "'");
        data->animations_.push_back(std::move(animation));
    }
    if (const auto slots = json.find("slots"); slots != json.end()) {
        if (!slots->is_array())
            Fail(source, "\"slots\" is not an array");
        for (const auto& s : *slots) {
            if (!s.is_object() || !s.contains("name") || !s["name"].is_string())
                Fail(source, "a slot has no name");
            // A slot without a colour keeps the default of Color, opaque white.
            SlotData slot{s["name"].get<std::string>(), {}};
            if (s.contains("color"))
                slot.color = ReadColor(s["color"], source, "colour of slot '" + slot.name + "'");
            data->slots_.push_back(std::move(slot));
        }
    }
    if (const auto mixes = json.find("mixes"); mixes != json.end()) {
        if (!mixes->is_array())
            Fail(source, "\"mixes\" is not an array");
        for (const auto& m : *mixes) {
            if (!m.is_object() || !m.contains("from") || !m.contains("to") ||
                !m["from"].is_string() || !m["to"].is_string())
                Fail(source, "a mix needs \"from\" and \"to\"");
            data->mixes_.push_back(
                {m["from"].get<std::string>(), m["to"].get<std::string>(),
                 NonNegative(m.value("duration", nlohmann::json(0)), source, "mix duration")});
        }
    }
    return data;
}

std::shared_ptr<const SkeletonData> SkeletonData::Load(const std::string& path) {
    // Holds a reference to each loaded skeleton until the program ends, so later changes to a file
    // are not seen. Failures are not stored, and the next Load of that path tries the file again.
    static std::map<std::string, std::shared_ptr<const SkeletonData>> cache;
    if (auto it = cache.find(path); it != cache.end())
        return it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(path, "file not found");
    std::stringstream text;
    text << in.rdbuf();
    // Runs on the raw text so that too deep a nesting is refused before the parser builds anything
    // from it.
    if (auto deep = core::CheckJsonDepth(text.str()))
        Fail(path, *deep);
    // With exceptions turned off, a syntax error gives a discarded value, reported below as a
    // SkeletonDataError like the other faults.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded())
        Fail(path, "not valid JSON");
    auto data = Parse(json, path);
    cache[path] = data;
    return data;
}

// The pointer refers into this object's list, so a caller that keeps it must keep the data alive
// as well, as TrackEntry does.
const AnimationData* SkeletonData::FindAnimation(const std::string& name) const {
    for (const auto& a : animations_)
        if (a.name == name)
            return &a;
    return nullptr;
}

// Pairs have a direction: with a default of 0.2 and only "come" to "idle" listed at 0.1, "idle" to
// "come" takes 0.2.
float SkeletonData::GetMix(const std::string& from, const std::string& to) const {
    for (const auto& m : mixes_)
        if (m.from == from && m.to == to)
            return m.duration;
    return defaultMix_;
}

}  // namespace manna::skeleton
