#pragma once
// The resource module's play modes and the status of its asynchronous
// operations, with their exact values.

#include <cstdint>
#include <string>

namespace manna::assets {

enum class PlayMode : int32_t {
    EditorSimulateMode = 0,  // assets straight from the content folder
    OfflinePlayMode = 1,     // the built-in package shipped with the app
    HostPlayMode = 2,        // the resource server with the local cache
    WebPlayMode = 3,         // the resource server without a cache
};
// The member's name, or its decimal number when the value is no member.
std::string ToString(PlayMode mode);

enum class OperationStatus : int32_t {
    None = 0,        // not started
    Processing = 1,  // running
    Succeeded = 2,
    Failed = 3,
};
std::string ToString(OperationStatus status);

}  // namespace manna::assets
