#include <gtest/gtest.h>

#include "background/GameBgLogoHelper.h"
#include "platform/engine/Engine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using Main::GameBg::GameBgLogoHelper;
using namespace manna;

namespace {
constexpr const char* kFalse = "{\n  \"IsChangeBg\": false\n}";
constexpr const char* kTrue = "{\n  \"IsChangeBg\": true\n}";
}  // namespace

// First launch must read false and write the default record, in the indented
// form, so the key exists afterwards.
TEST(GameBgLogoHelper, FirstLaunchWritesTheDefault) {
    engine::Engine engine;
    EXPECT_FALSE(engine.keyValueStore().HasKey(GameBgLogoHelper::SaveKey));
    EXPECT_FALSE(GameBgLogoHelper::IsChangeGameLogo());
    EXPECT_EQ(engine.keyValueStore().GetString(GameBgLogoHelper::SaveKey), kFalse);
}

// Stored texts that give no record ("null", empty) or are not a valid record
// must fall back to the default, which is written back; a bad text also says
// what was wrong.
TEST(GameBgLogoHelper, UnusableStoredTextGivesTheDefault) {
    struct Case {
        const char* stored;
        const char* warning;  // empty: none
    } cases[] = {
        {"null", ""},
        {"", ""},
        {"{oops", "Failed to read '__Option_GameBgLogo_data': not valid JSON; using the default"},
        {"[true]",
         "Failed to read '__Option_GameBgLogo_data': not a JSON object; using the default"},
        {R"({"IsChangeBg": "yes"})",
         "Failed to read '__Option_GameBgLogo_data': \"IsChangeBg\" is not true or false; using "
         "the default"}};
    for (const auto& c : cases) {
        engine::Engine engine;
        manna::testing::LogCapture logged(engine.log());
        engine.keyValueStore().SetString(GameBgLogoHelper::SaveKey, c.stored);
        const auto data = GameBgLogoHelper::LoadData();
        EXPECT_FALSE(data.IsChangeBg) << c.stored;
        EXPECT_EQ(engine.keyValueStore().GetString(GameBgLogoHelper::SaveKey), kFalse) << c.stored;
        EXPECT_EQ(logged.Texts(engine::LogType::Warning),
                  std::string(c.warning).empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.warning});
    }
}

// The store must be read once per process; an unchanged flag writes nothing;
// a changed flag is written and on disk at once.
TEST(GameBgLogoHelper, ChangedFlagIsSavedAtOnceAndOnlyThen) {
    manna::testing::TempDir dir;
    engine::EngineParams params;
    params.keyValueStorePath = dir.File("prefs.sqlite");
    engine::Engine engine(params);
    engine.keyValueStore().SetString(GameBgLogoHelper::SaveKey, kFalse);
    EXPECT_FALSE(GameBgLogoHelper::IsChangeGameLogo());
    engine.keyValueStore().DeleteKey(GameBgLogoHelper::SaveKey);
    GameBgLogoHelper::SetIsChangeBg(false);
    EXPECT_FALSE(
        engine.keyValueStore().HasKey(GameBgLogoHelper::SaveKey));  // cached, unchanged: no write

    GameBgLogoHelper::SetIsChangeBg(true);
    EXPECT_TRUE(GameBgLogoHelper::IsChangeGameLogo());
    engine::KeyValueStore reopened(params.keyValueStorePath);
    EXPECT_EQ(reopened.GetString(GameBgLogoHelper::SaveKey), kTrue);
}
