// Code loading and game start against real packages: which module is the main
// one, what happens when it is absent or refused, and metadata handling.
#include <gtest/gtest.h>

#include "boot/ProcedureLoadAssembly.h"
#include "pipeline/PipelineFixture.h"

using namespace manna;
using assets::PlayMode;
using framework::LogLevel;
using manna::testing::Pipeline;

namespace {

class LoadAssembly : public ::testing::Test {
protected:
    // Offline boots: the built-in package is read from the packer's output.
    void BootOffline() {
        p.PackVersion("1.0.0");
        p.SetPlayMode(PlayMode::OfflinePlayMode);
        p.Boot();
        ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
        p.StepFrames(2);
    }
    const GameMain::Procedure::ProcedureLoadAssembly& Procedure() {
        return *p.fsm->GetProcedure<GameMain::Procedure::ProcedureLoadAssembly>();
    }
    Pipeline p;
};

}  // namespace

// The main module named by the second list entry must be the one started,
// with both modules kept in list order.
TEST_F(LoadAssembly, MainModuleNamedBySecondEntry) {
    p.WriteContent("Code/TestLogicA.dll", manna::testing::ReadBytes(TEST_MODULE_A));
    p.settings["code"]["logicAssemblies"] = {"TestLogicA.dll", "GameLogic.dll"};
    BootOffline();
    const auto& procedure = Procedure();
    ASSERT_NE(procedure.mainLogicAssembly(), nullptr);
    EXPECT_EQ(procedure.mainLogicAssembly()->GetName(), "GameLogic");
    ASSERT_EQ(procedure.hotfixAssemblys().size(), 2u);
    EXPECT_EQ(procedure.hotfixAssemblys()[0]->GetName(), "TestLogicA");
    EXPECT_EQ(procedure.hotfixAssemblys()[1]->GetName(), "GameLogic");
    EXPECT_TRUE(p.Logged(LogLevel::Debug, "LoadAsset: [ TestLogicA.dll ]"));
    EXPECT_TRUE(p.Logged(LogLevel::Debug, "LoadAssetSuccess, assetName: [ GameLogic.dll ]"));
    EXPECT_TRUE(p.GameMgrRunning());
}

// With two modules that both define "GameMgr", the main module's must run even
// when the other one is loaded after it.
TEST_F(LoadAssembly, MainModulesEntryRunsWhenAnotherDefinesOneToo) {
    p.WriteContent("Code/TestLogicA.dll", manna::testing::ReadBytes(TEST_MODULE_A));
    p.settings["code"]["logicAssemblies"] = {"GameLogic.dll", "TestLogicA.dll"};
    BootOffline();
    EXPECT_EQ(p.Containing("The game has started").size(), 1u);
    EXPECT_TRUE(p.GameMgrRunning());
}

// A main module that is not in the package must still enter the final state,
// with the fatal line and no "GameMgr"; the missing one is only skipped.
TEST_F(LoadAssembly, MissingMainModuleEntersStartGameWithoutGame) {
    p.settings["code"]["logicAssemblies"] = {"Absent.dll"};
    p.settings["code"]["mainLogicAssembly"] = "Absent.dll";
    BootOffline();
    EXPECT_TRUE(p.Logged(LogLevel::Warning, "Load Assembly failed."));
    EXPECT_TRUE(p.Logged(LogLevel::Fatal, "Main logic assembly missing."));
    EXPECT_TRUE(p.Logged(LogLevel::Error,
                         "The main module 'Absent.dll' (code.mainLogicAssembly) is in "
                         "code.logicAssemblies ('Absent.dll') but did not load: see the lines "
                         "above"));
    EXPECT_EQ(p.engine->Find("GameMgr"), nullptr);
}

// A main module left out of the load list never loads; the line after the
// fatal one must say so, naming both settings, instead of leaving a team to
// guess.
TEST_F(LoadAssembly, MainModuleNotInTheLoadListIsNamedWithBothSettings) {
    p.settings["code"]["mainLogicAssembly"] = "Game.dll";
    BootOffline();
    EXPECT_TRUE(p.Logged(LogLevel::Fatal, "Main logic assembly missing."));
    EXPECT_TRUE(p.Logged(LogLevel::Error,
                         "The main module 'Game.dll' (code.mainLogicAssembly) is not in "
                         "code.logicAssemblies ('GameLogic.dll'), so it is never loaded"));
}

// Metadata: a blob that loads is handed to the loader and its result logged;
// one that cannot be loaded (not in the package) must not hold the boot.
TEST_F(LoadAssembly, MetadataIsLoggedAndAMissingBlobDoesNotHoldTheBoot) {
    p.settings["code"]["metadataAssemblies"] = {"GameMain.dll.meta", "Missing.dll.meta"};
    BootOffline();
    EXPECT_TRUE(p.Logged(LogLevel::Debug, "LoadMetadataAsset: [ GameMain.dll.meta ]"));
    EXPECT_TRUE(p.Logged(LogLevel::Warning,
                         "LoadMetadataForAOTAssembly:GameMain.dll.meta. mode:SuperSet ret:OK"));
    EXPECT_TRUE(p.Logged(LogLevel::Debug, "LoadMetadataAssetSuccess:Load Metadata failed."));
    EXPECT_TRUE(p.GameMgrRunning());
}

// Metadata the loader refuses is only logged with its code; the game starts.
TEST_F(LoadAssembly, RefusedMetadataOnlyLogs) {
    p.WriteContent("Code/Bad.dll.meta", "not metadata");
    p.settings["code"]["metadataAssemblies"] = {"Bad.dll.meta"};
    BootOffline();
    EXPECT_TRUE(
        p.Logged(LogLevel::Warning,
                 "LoadMetadataForAOTAssembly:Bad.dll.meta. mode:SuperSet ret:BadImageFormat"));
    EXPECT_TRUE(p.GameMgrRunning());
}

// Bytes that are no module must be refused by the loader with a fatal line
// naming the asset; the boot stays in ProcedureLoadAssembly.
TEST_F(LoadAssembly, BytesThatAreNoModuleStopTheBoot) {
    p.WriteContent("Code/GameLogic.dll", std::string(4096, 'x'));
    p.PackVersion("1.0.0");
    p.SetPlayMode(PlayMode::OfflinePlayMode);
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureLoadAssembly"));
    p.StepFrames(50);
    EXPECT_EQ(p.Current(), "ProcedureLoadAssembly");
    EXPECT_TRUE(
        p.Logged(LogLevel::Fatal, "Failed to load module 'GameLogic.dll': not a shared library"));
    ASSERT_EQ(p.unhandled.size(), 1u);
    EXPECT_FALSE(p.GameMgrRunning());
}
