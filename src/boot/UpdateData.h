#pragma once
// The update data: what the update-data endpoint says about the current
// release, and the decision whether a found patch is downloaded. Main thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace Main {

enum class UpdateType : int32_t { None = 0, ResourceUpdate = 1, PackageUpdate = 2 };
enum class UpdateStyle : int32_t { None = 0, Force = 1, Optional = 2 };
enum class UpdateNotice : int32_t { None = 0, Notice = 1, NoNotice = 2 };
// Declared for the game logic; nothing in the shell reads it.
enum class GameStatus : int32_t { First = 0, AssetLoad = 1 };

// Member name, or the decimal number when the value is no member.
std::string ToString(UpdateType value);
std::string ToString(UpdateStyle value);
std::string ToString(UpdateNotice value);
std::string ToString(GameStatus value);

// A body that is no update-data object ("UpdateData: key 'UpdateType' must be
// an integer or a member name, found string \"x\"").
class UpdateDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Filled from a JSON object whose keys are the field names; a missing key
// leaves its field at the default, unknown keys are ignored.
struct UpdateData {
    std::optional<std::string> CurrentVersion;
    Main::UpdateType UpdateType = Main::UpdateType::None;
    Main::UpdateStyle UpdateStyle = Main::UpdateStyle::None;
    Main::UpdateNotice UpdateNotice = Main::UpdateNotice::None;
    std::optional<std::string> HostServerURL;
    std::optional<std::string> FallbackHostServerURL;

    // None for an empty (or blank, or JSON null) text; UpdateDataError for
    // malformed JSON, a top level that is no object, or a field of the wrong
    // type. Enumerations take an integer (any value) or a member name.
    static std::optional<UpdateData> FromJson(const std::string& text);
};

// The update-data decision: true when a found patch is downloaded. Only a
// resource update whose style is Force or Optional and whose notice is
// NoNotice starts it. A resource update with a style that is None or no member
// writes the error line "LoadMgr._CheckUpdate, style is error,code:<style>".
bool ShouldStartDownload(const UpdateData& data);

}  // namespace Main
