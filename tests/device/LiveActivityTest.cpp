#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/LiveActivityBridge.h"
#include "platform/engine/Engine.h"
#include "support/LogCapture.h"

namespace {

using LA = LiveActivityBridge;
using Texts = LA::Texts;
using Counts = LA::Counts;

struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> lines;
};

}  // namespace

// Each operation must write exactly its one line (StopAll none); absent
// texts add nothing, absent lists print empty brackets, and outside text is
// never read as a format.
TEST(LiveActivityBridge, EachOperationWritesItsLine) {
    const std::string p = "[LiveActivity] ";
    const std::vector<Case> cases = {
        {"Start",
         [] { LA::StartLiveActivity("App", "{0} 100%", "L", "R", "lb", "rb", "blue"); },
         {p + "StartLiveActivity called with: App, {0} 100%, L, R, lb, rb, blue"}},
        {"StartAbsentCentre",
         [] { LA::StartLiveActivity("App", std::nullopt, "L", "R", "lb", "rb", "blue"); },
         {p + "StartLiveActivity called with: App, , L, R, lb, rb, blue"}},
        {"Stop",
         [] { LA::StopLiveActivity("c", "L", "R", "lb", "rb", std::nullopt); },
         {p + "StopLiveActivity called with: c, L, R, lb, rb, "}},
        {"Type1",
         [] { LA::StartLiveActivityType1("c", "d", "tl", "tr", "trt", "bg"); },
         {p + "StartLiveActivityType1 called with: c / d, topLeft=tl, topRight=tr, "
              "topRightText=trt, bgImage=bg"}},
        {"Type1Absent",
         [] {
             LA::StartLiveActivityType1(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt);
         },
         {p + "StartLiveActivityType1 called with:  / , topLeft=, topRight=, topRightText=, "
              "bgImage="}},
        {"StopType1",
         [] { LA::StopLiveActivityType1("c", "tl", "tr", "%s", "bg"); },
         {p + "StopLiveActivityType1WithParams called with: centerText=c, topLeft=tl, "
              "topRight=tr, topRightText=%s, bgImage=bg"}},
        {"Type2",
         [] { LA::StartLiveActivityType2(); },
         {p + "StartLiveActivityType2 called (no params; assets decided by time of day)"}},
        {"StopType2",
         [] { LA::StopLiveActivityType2("tl", "day", "night", "clock", "col"); },
         {p + "StopLiveActivityType2WithParams called with: topLeft=tl, dayBG=day, "
              "nightBG=night, clock=clock, bgColor=col"}},
        {"Type3",
         [] {
             LA::StartLiveActivityType3(Texts({"M", "T"}), Counts({1, 0}));
         },
         {p + "StartLiveActivityType3 called with: abbrs=[M,T], checks=[1,0]"}},
        {"Type3Absent",
         [] { LA::StartLiveActivityType3(std::nullopt, std::nullopt); },
         {p + "StartLiveActivityType3 called with: abbrs=[], checks=[]"}},
        {"StopType3",
         [] {
             LA::StopLiveActivityType3(Texts({"Su"}), Counts({-3, 12}));
         },
         {p + "StopLiveActivityType3WithParams called with: abbrs=[Su], checks=[-3,12]"}},
        {"StopAll", [] { LA::StopAllLiveActivities("c", "L", "R", "lb", "rb", "col"); }, {}},
    };
    for (const auto& c : cases) {
        manna::engine::Engine engine;
        manna::testing::LogCapture logged(engine.log());
        c.call();
        EXPECT_EQ(logged.Texts(), c.lines) << c.name;
    }
}
