// The settings keys `manna run` warns about: a typo is named with the key it
// most likely meant, a key of no part of the shell is named alone.

#include <gtest/gtest.h>

#include "app/SettingsKeys.h"

namespace manna::app {
namespace {

TEST(SettingsKeys, UnknownKeysAreNamedWithTheNearestKnownOne) {
    struct Case {
        std::string json;
        std::vector<std::string> lines;
    } cases[] = {
        {R"({"resource": {"playMode": 1, "downloader": {"retry": 2}}, "quiz": {}})", {}},
        {R"({"resource": {"playmode": 2}})",
         {"settings 's.json': unknown key 'resource.playmode' (did you mean "
          "'resource.playMode'?)"}},
        {R"({"resource": {"downloader": {"maxConcurent": 4}}})",
         {"settings 's.json': unknown key 'resource.downloader.maxConcurent' (did you mean "
          "'resource.downloader.maxConcurrent'?)"}},
        {R"({"resources": {"playMode": 2}})",
         {"settings 's.json': unknown key 'resources' (did you mean 'resource'?)"}},
        {R"({"engine": {"frameRate": 30}, "telemetry": true, "update": {"enabled": true}})",
         {"settings 's.json': unknown key 'telemetry'; `manna help run` and the README list the "
          "keys",
          "settings 's.json': unknown key 'update' (did you mean 'updateData'?)"}},
        // A section of the wrong type is the typed reads' to refuse, not a typo.
        {R"({"resource": 3})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(UnknownSettingsKeys(framework::Settings::Parse(c.json, "s.json")), c.lines);
    }
}

// Guards the list against the keys the parts read: the sample's own
// settings, which set every part's keys, draw no warning.
TEST(SettingsKeys, TheSampleSettingsAreAllKnown) {
    const auto settings = framework::Settings::Load(MANNA_SOURCE_DIR "/content/settings.json");
    EXPECT_EQ(UnknownSettingsKeys(settings), std::vector<std::string>{});
}

}  // namespace
}  // namespace manna::app
