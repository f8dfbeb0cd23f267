#include "platform/assets/module/PlayMode.h"

namespace manna::assets {

std::string ToString(PlayMode mode) {
    switch (mode) {
        case PlayMode::EditorSimulateMode:
            return "EditorSimulateMode";
        case PlayMode::OfflinePlayMode:
            return "OfflinePlayMode";
        case PlayMode::HostPlayMode:
            return "HostPlayMode";
        case PlayMode::WebPlayMode:
            return "WebPlayMode";
    }
    return std::to_string(static_cast<int32_t>(mode));
}

std::string ToString(OperationStatus status) {
    switch (status) {
        case OperationStatus::None:
            return "None";
        case OperationStatus::Processing:
            return "Processing";
        case OperationStatus::Succeeded:
            return "Succeeded";
        case OperationStatus::Failed:
            return "Failed";
    }
    return std::to_string(static_cast<int32_t>(status));
}

}  // namespace manna::assets
