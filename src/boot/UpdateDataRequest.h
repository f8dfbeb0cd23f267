#pragma once
// The update-data request, made by package initialisation and by the patch
// downloader. Settings, section "updateData":
//   enabled     bool, the update-data switch (default false)
//   androidURL  the endpoint on Android; iosURL on iPhone;
//   url         the endpoint on any platform without its own key
// Main thread.

#include <optional>
#include <string>

#include "boot/UpdateData.h"
#include "platform/tasks/Task.h"

namespace Main {

inline constexpr float kUpdateDataTimeoutSeconds = 5.0f;

// The update-data switch of the running shell's settings.
bool UpdateDataEnabled();
// The endpoint for the running platform; none when no key is set.
std::optional<std::string> UpdateDataUrl();

// GET of url with the 5-second timeout, parsed into an UpdateData. None for an
// empty body (a timed-out request yields one, after the HTTP utility's own
// warning). Raises framework::HttpError on a transport failure or an error
// status, UpdateDataError on a malformed body.
manna::tasks::Task<std::optional<UpdateData>> FetchUpdateData(std::string url);

}  // namespace Main
