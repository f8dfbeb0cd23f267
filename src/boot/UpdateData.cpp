/*
 * Turns the text of an update-data reply into an UpdateData and decides from it whether a download
 * starts. FromJson filters blank text, checks the nesting depth, parses, and then reads each field
 * through a typed reader that raises UpdateDataError on a wrong type. The same name tables serve
 * reading and printing, so both directions agree on the spelling. ShouldStartDownload works on the
 * finished struct alone and touches no JSON.
 */
#include "boot/UpdateData.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/core/JsonDepth.h"
#include "platform/framework/Log.h"

namespace Main {

namespace {

using nlohmann::json;

// Uses the value as an index into names, so the list must follow the enumerators from 0 without
// gaps. With kTypeNames, 2 gives "PackageUpdate" and 7 gives "7".
template <typename E>
std::string NameOr(E value, std::initializer_list<const char*> names) {
    const auto n = static_cast<int32_t>(value);
    if (n >= 0 && n < static_cast<int32_t>(names.size()))
        return *(names.begin() + n);
    return std::to_string(n);
}

std::string Describe(const json& value) {
    return fmt::format("{} {}", value.type_name(), value.dump());
}

// Treats a JSON null like a missing key; an empty string is kept as a present value.
std::optional<std::string> ReadString(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw UpdateDataError(
            fmt::format("UpdateData: key '{}' must be a string, found {}", key, Describe(*it)));
    return it->get<std::string>();
}

// A missing key gives the zero value, but unlike in ReadString a null is an error. The integer 7
// is kept even though no enumerator has it, while 1.0 is a floating-point number and raises.
template <typename E>
E ReadEnum(const json& object, const char* key, std::initializer_list<const char*> names) {
    auto it = object.find(key);
    if (it == object.end())
        return E{};
    if (it->is_number_integer()) {
        const auto n = it->get<int64_t>();
        // An integer such as 5000000000 fails this test, skips the string branch and ends at the
        // throw below.
        if (n >= INT32_MIN && n <= INT32_MAX)
            return static_cast<E>(static_cast<int32_t>(n));
    } else if (it->is_string()) {
        int32_t index = 0;
        for (const char* name : names) {
            // The match is exact, including case, and the position becomes the value: "Force" in
            // kStyleNames is at index 1, which is UpdateStyle::Force.
            if (*it == name)
                return static_cast<E>(index);
            ++index;
        }
    }
    throw UpdateDataError(fmt::format(
        "UpdateData: key '{}' must be an integer or a member name, found {}", key, Describe(*it)));
}

constexpr std::initializer_list<const char*> kTypeNames = {"None", "ResourceUpdate",
                                                           "PackageUpdate"};
constexpr std::initializer_list<const char*> kStyleNames = {"None", "Force", "Optional"};
constexpr std::initializer_list<const char*> kNoticeNames = {"None", "Notice", "NoNotice"};

}  // namespace

std::string ToString(UpdateType value) {
    return NameOr(value, kTypeNames);
}
std::string ToString(UpdateStyle value) {
    return NameOr(value, kStyleNames);
}
std::string ToString(UpdateNotice value) {
    return NameOr(value, kNoticeNames);
}
std::string ToString(GameStatus value) {
    return NameOr(value, {"First", "AssetLoad"});
}

std::optional<UpdateData> UpdateData::FromJson(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::nullopt;
    // Runs before the parser so that text nested too deeply is refused without being parsed.
    if (auto deep = manna::core::CheckJsonDepth(text))
        throw UpdateDataError("UpdateData: malformed JSON: " + *deep);
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        // A number out of range ("1e999") is no parse_error but out_of_range.
        throw UpdateDataError(fmt::format("UpdateData: malformed JSON: {}", e.what()));
    }
    if (root.is_null())
        return std::nullopt;
    if (!root.is_object())
        throw UpdateDataError(
            fmt::format("UpdateData: the body must be a JSON object, found {}", root.type_name()));
    UpdateData data;
    data.CurrentVersion = ReadString(root, "CurrentVersion");
    data.UpdateType = ReadEnum<Main::UpdateType>(root, "UpdateType", kTypeNames);
    data.UpdateStyle = ReadEnum<Main::UpdateStyle>(root, "UpdateStyle", kStyleNames);
    data.UpdateNotice = ReadEnum<Main::UpdateNotice>(root, "UpdateNotice", kNoticeNames);
    data.HostServerURL = ReadString(root, "HostServerURL");
    data.FallbackHostServerURL = ReadString(root, "FallbackHostServerURL");
    return data;
}

// A resource update with style Force and notice NoNotice gives true; the same with notice Notice
// or None gives false without a log line.
bool ShouldStartDownload(const UpdateData& data) {
    if (data.UpdateType != UpdateType::ResourceUpdate)
        return false;
    switch (data.UpdateStyle) {
        case UpdateStyle::Optional:
        case UpdateStyle::Force:
            return data.UpdateNotice == UpdateNotice::NoNotice;
        // Takes None as well as integers outside the enumeration, which ReadEnum lets through.
        default:
            manna::framework::Log::Error("LoadMgr._CheckUpdate, style is error,code:" +
                                         ToString(data.UpdateStyle));
            return false;
    }
}

}  // namespace Main
