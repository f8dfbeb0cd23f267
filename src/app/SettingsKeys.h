#pragma once
// The keys `manna run` knows in a settings file, so that a typo is told
// instead of passing silently: each key of the file that no part of the shell
// reads gets one warning naming the file, the key and the nearest known key.

#include <string>
#include <vector>

#include "platform/framework/Settings.h"

namespace manna::app {

// Every dotted key the shell reads.
const std::vector<std::string>& KnownSettingsKeys();

// One line per unknown key: "settings 'FILE': unknown key 'resource.playmode'
// (did you mean 'resource.playMode'?)".
std::vector<std::string> UnknownSettingsKeys(const framework::Settings& settings);

}  // namespace manna::app
