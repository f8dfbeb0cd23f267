// The sample game logic's device services, started by the real boot.
#include <gtest/gtest.h>

#include "pipeline/PipelineFixture.h"

using manna::framework::LogLevel;
using manna::testing::Pipeline;

// The game logic must start the quick-action manager and the live-activity
// requests once it runs, and the engine's trips to the background and back
// must reach the manager (here without a host: it logs why and retries its
// start at the background transition).
TEST(DeviceServices, SampleGameLogicHearsTheEnginesTrips) {
    Pipeline p;
    p.PackVersion("1.0.0");
    p.ServePackage();
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
    p.StepFrames(3);
    EXPECT_TRUE(
        p.Logged(LogLevel::Info, "[DeviceServices] First start: the player turns the shortcut on"));
    EXPECT_TRUE(
        p.Logged(LogLevel::Error, "[QuickActionManager] Android native manager not initialized."));
    EXPECT_TRUE(p.Logged(
        LogLevel::Info,
        "[LiveActivity] StartLiveActivityType2 called (no params; assets decided by time of day)"));

    p.engine->application().EnterBackground();
    EXPECT_TRUE(
        p.Logged(LogLevel::Info, "[QuickActionManager] OnApplicationEnterBackground called"));
    EXPECT_TRUE(p.Logged(LogLevel::Warning,
                         "[QuickActionManager] Not initialized yet, calling Initialize() first."));
    EXPECT_EQ(p.CountLines("[QuickActionManager] Manual initialize called by Manna."), 2);
    p.engine->application().EnterForeground();
    EXPECT_TRUE(p.Logged(LogLevel::Info, "[QuickActionManager] Application entering foreground."));
}
