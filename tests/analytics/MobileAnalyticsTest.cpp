#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/MobileAnalytics.h"
#include "analytics/ReferenceHost.h"
#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"

using MobileApp::MobileConst;
using MobileApp::Analytics::MobileAnalytics;
using MobileApp::Analytics::StringMap;
using nlohmann::json;
using nlohmann::ordered_json;
using Opt = std::optional<std::string>;

namespace {

class AnalyticsOnHost : public ::testing::Test {
protected:
    manna::testing::ReferenceHost host;

    // The one call the host received for the action, after clearing the record.
    json OnlyCall(const std::string& key) {
        const auto calls = host.CallsOf(key);
        EXPECT_EQ(calls.size(), 1u) << key;
        return calls.empty() ? json() : calls.back();
    }
};

}  // namespace

// The committed text must be the indented form byte for byte (one member a
// line, two spaces, a space after the colon, first-set order), sent with Do,
// the source as int argument and false.
TEST_F(AnalyticsOnHost, Track512CommitSendsTheIndentedTextByteForByte) {
    host.Clear();
    MobileAnalytics::Track512Commit("level_start", "3", std::nullopt, StringMap{{"mode", "daily"}});
    const auto call = OnlyCall(MobileConst::Report());
    EXPECT_EQ(call["method"], "Do");
    EXPECT_EQ(call["intValue"], 512);
    EXPECT_EQ(call["boolValue"], false);
    EXPECT_EQ(
        call["strValue"],
        "{\n  \"eventName\": \"level_start\",\n  \"eb_key1\": \"3\",\n  \"mode\": \"daily\"\n}");
}

// The merge rules of a record: first value wins, a null value removes a
// member set earlier, "eventName" in the map overrides the name, a null name
// is JSON null, empty keys are skipped, and each source keeps its own number.
TEST_F(AnalyticsOnHost, RecordCommitsMergeValuesAndMapInFirstSetOrder) {
    struct Case {
        const char* what;
        std::function<void()> commit;
        int source;
        const char* text;
    } cases[] = {
        {"nothing but a name",
         [] { MobileAnalytics::Track512Commit("a", std::nullopt, std::nullopt); }, 512,
         "{\n  \"eventName\": \"a\"\n}"},
        {"eb_key1 from the map loses to value1",
         [] {
             MobileAnalytics::Track512Commit("a", "v1", std::nullopt,
                                             StringMap{{"eb_key1", "map"}});
         },
         512, "{\n  \"eventName\": \"a\",\n  \"eb_key1\": \"v1\"\n}"},
        {"eb_key1 from the map when value1 is null",
         [] {
             MobileAnalytics::Track513Commit("a", std::nullopt, "v2",
                                             StringMap{{"eb_key1", "map"}});
         },
         513, "{\n  \"eventName\": \"a\",\n  \"eb_key2\": \"v2\",\n  \"eb_key1\": \"map\"\n}"},
        {"a null map value removes eb_key2",
         [] {
             MobileAnalytics::Track512Commit("a", "v1", "v2",
                                             StringMap{{"eb_key2", std::nullopt}, {"k", ""}});
         },
         512, "{\n  \"eventName\": \"a\",\n  \"eb_key1\": \"v1\",\n  \"k\": \"\"\n}"},
        {"eventName from the map overrides the name in place",
         [] {
             MobileAnalytics::Track512Commit("a", "v1", std::nullopt,
                                             StringMap{{"eventName", "b"}});
         },
         512, "{\n  \"eventName\": \"b\",\n  \"eb_key1\": \"v1\"\n}"},
        {"a null name and an empty key",
         [] {
             MobileAnalytics::Track512Commit(std::nullopt, std::nullopt, std::nullopt,
                                             StringMap{{"", "x"}});
         },
         512, "{\n  \"eventName\": null\n}"},
        {"219 with a value", [] { MobileAnalytics::Track219Commit("c", "v"); }, 219,
         "{\n  \"eventName\": \"c\",\n  \"eb_key1\": \"v\"\n}"},
        {"219 with a null value", [] { MobileAnalytics::Track219Commit("c", std::nullopt); }, 219,
         "{\n  \"eventName\": \"c\"\n}"},
        {"escapes and text beyond ASCII reach the host unchanged",
         [] {
             MobileAnalytics::Track512Commit("q\"\\\n", "\xE2\x9C\x9D\xF0\x9F\x99\x8F",
                                             std::nullopt);
         },
         512,
         "{\n  \"eventName\": \"q\\\"\\\\\\n\",\n  \"eb_key1\": "
         "\"\xE2\x9C\x9D\xF0\x9F\x99\x8F\"\n}"},
        {"invalid UTF-8 becomes U+FFFD instead of failing",
         [] { MobileAnalytics::Track512Commit("bad\xFF", std::nullopt, std::nullopt); }, 512,
         "{\n  \"eventName\": \"bad\xEF\xBF\xBD\"\n}"},
    };
    for (const auto& c : cases) {
        host.Clear();
        c.commit();
        const auto call = OnlyCall(MobileConst::Report());
        EXPECT_EQ(call.value("intValue", 0), c.source) << c.what;
        EXPECT_EQ(call.value("strValue", ""), c.text) << c.what;
    }
}

// A commit must hand its record back to the pool, and the next event must
// reuse that record with nothing left over from the previous one.
TEST_F(AnalyticsOnHost, CommitsReuseOnePooledRecordAndClearIt) {
    host.Clear();
    MobileAnalytics::Track512Commit("first", "1", "2", StringMap{{"extra", "x"}});
    ASSERT_EQ(MobileAnalytics::PoolCount(), 1u);
    const auto* record = MobileAnalytics::PoolTop();
    MobileAnalytics::Track219Commit("second", std::nullopt);
    EXPECT_EQ(MobileAnalytics::PoolCount(), 1u);
    EXPECT_EQ(MobileAnalytics::PoolTop(), record);
    const auto calls = host.CallsOf(MobileConst::Report());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]["strValue"], "{\n  \"eventName\": \"second\"\n}");
}

// Adjust commits build a fresh object: "token", "revenue" as a number, and
// "key1"/"key2" only for values that are neither null nor empty.
TEST_F(AnalyticsOnHost, AdjustCommitsSkipEmptyValues) {
    struct Case {
        std::function<void()> commit;
        std::string action;
        const char* text;
    } cases[] = {
        {[] { MobileAnalytics::TrackAdjustCommit("tok", "", "b"); },
         MobileConst::ReportAdjustEvent(), "{\n  \"token\": \"tok\",\n  \"key2\": \"b\"\n}"},
        {[] { MobileAnalytics::TrackAdjustCommit("tok", std::nullopt, std::nullopt); },
         MobileConst::ReportAdjustEvent(), "{\n  \"token\": \"tok\"\n}"},
        {[] { MobileAnalytics::TrackAdjustRevenueCommit("rev", 1.5, "", std::nullopt); },
         MobileConst::ReportAdjustRevenueEvent(),
         "{\n  \"token\": \"rev\",\n  \"revenue\": 1.5\n}"},
        {[] { MobileAnalytics::TrackAdjustRevenueCommit("rev", 2, "a", "b"); },
         MobileConst::ReportAdjustRevenueEvent(),
         "{\n  \"token\": \"rev\",\n  \"revenue\": 2.0,\n  \"key1\": \"a\",\n  \"key2\": \"b\"\n}"},
    };
    for (const auto& c : cases) {
        host.Clear();
        c.commit();
        const auto call = OnlyCall(c.action);
        EXPECT_EQ(call["method"], "set");
        EXPECT_EQ(call["intValue"], 0);
        EXPECT_EQ(call["boolValue"], false);
        EXPECT_EQ(call.value("strValue", ""), c.text);
        EXPECT_TRUE(call["object"].is_null());
    }
}

// AppsFlyer and Firebase commits send the name as the string and the object
// map as compact JSON in a host String; no map sends a null object, an empty
// map the text {}, an absent (null) map the text null.
TEST_F(AnalyticsOnHost, ObjectMapCommitsSendCompactTextAsHostString) {
    struct Case {
        std::function<void()> commit;
        std::string action;
        const char* name;
        std::optional<std::string> object;
    } cases[] = {
        {[] { MobileAnalytics::TrackAppsflyerEventCommit("af"); },
         MobileConst::ReportAppsflyerEvent(), "af", std::nullopt},
        {[] {
             MobileAnalytics::TrackAppsflyerEventCommit(
                 "af",
                 ordered_json{{"level", 3}, {"win", true}, {"tags", {"a", "b"}}, {"price", 0.5}});
         },
         MobileConst::ReportAppsflyerEvent(), "af",
         R"({"level":3,"win":true,"tags":["a","b"],"price":0.5})"},
        {[] { MobileAnalytics::TrackAppsflyerRevenueEventCommit("afr"); },
         MobileConst::ReportAppsflyerRevenueEvent(), "afr", std::nullopt},
        {[] {
             MobileAnalytics::TrackAppsflyerRevenueEventCommit("afr", ordered_json{{"usd", 1}});
         },
         MobileConst::ReportAppsflyerRevenueEvent(), "afr", R"({"usd":1})"},
        {[] { MobileAnalytics::TrackFirebaseEvent("fb"); }, MobileConst::ReportFirebaseEvent(),
         "fb", std::nullopt},
        {[] { MobileAnalytics::TrackFirebaseEvent("fb", ordered_json::object()); },
         MobileConst::ReportFirebaseEvent(), "fb", "{}"},
        {[] { MobileAnalytics::TrackFirebaseEvent("fb", ordered_json(nullptr)); },
         MobileConst::ReportFirebaseEvent(), "fb", "null"},
    };
    for (const auto& c : cases) {
        host.Clear();
        c.commit();
        const auto call = OnlyCall(c.action);
        EXPECT_EQ(call["method"], "set") << c.action;
        EXPECT_EQ(call.value("strValue", ""), c.name);
        if (c.object) {
            EXPECT_EQ(call["objectClass"], "java.lang.String") << c.action;
            EXPECT_EQ(call["object"], *c.object) << c.action;
        } else {
            EXPECT_TRUE(call["object"].is_null()) << c.action;
        }
    }
}

// Ad events: no "eventName" even without entries, "ext_key1" only for a
// named unit; both forms clear the record and never return it to the pool.
TEST(AdEventForms, CarryNoEventNameAndLeaveThePoolAlone) {
    MobileApp::MobileBase::Init(true);
    MobileAnalytics::Track512Commit("pooled", std::nullopt, std::nullopt);
    ASSERT_EQ(MobileAnalytics::PoolCount(), 1u);

    auto named = MobileAnalytics::GetAdEvent("rewarded_main", StringMap{{"scene", "quiz"}});
    EXPECT_EQ(MobileAnalytics::PoolCount(), 0u) << "an ad event draws on the pool";
    EXPECT_EQ(named->ToStringAndRelease(),
              "{\n  \"ext_key1\": \"rewarded_main\",\n  \"scene\": \"quiz\"\n}");
    EXPECT_EQ(MobileAnalytics::GetAdEvent(std::nullopt, std::nullopt)->ToStringAndRelease(), "{}");
    EXPECT_EQ(MobileAnalytics::GetAdEvent("u", StringMap{})->ToJsonAndRelease().dump(),
              R"({"ext_key1":"u"})");
    EXPECT_EQ(MobileAnalytics::GetAdEvent(std::nullopt, StringMap{{"eventName", "x"}})
                  ->ToJsonAndRelease()
                  .dump(),
              R"({"eventName":"x"})")
        << "a map entry is a member like any other";
    EXPECT_EQ(MobileAnalytics::PoolCount(), 0u);
}
