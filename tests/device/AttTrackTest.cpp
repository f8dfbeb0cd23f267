#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "background/GameBgPanel.h"
#include "device/AttDialogToolkit.h"
#include "device/AttTrack.h"
#include "device/BuglyManager.h"
#include "device/EAttStatus.h"
#include "device/IOSBridge.h"
#include "platform/engine/Engine.h"
#include "platform/ui/Package.h"
#include "platform/ui/Root.h"

using namespace manna;
using View::UI::Panel::Bg::GameBgPanel;

// The panel's completion query must answer true from the first query after
// the step starts, and the guide action must be harmless.
TEST(AttTrack, CompletesAtOnceOnAndroid) {
    engine::Engine engine;
    auto* object = engine.CreateObject("GameBgPanel");
    auto* panel = object->AddComponent<GameBgPanel>();
    EXPECT_FALSE(panel->IsAttComplete);
    auto* att = object->AddComponent<Main::AttTrack>();
    ASSERT_TRUE(panel->IsAttComplete);
    ASSERT_TRUE(panel->TryShowAttGuideAction);
    EXPECT_TRUE(panel->IsAttComplete());
    panel->TryShowAttGuideAction();
    EXPECT_TRUE(panel->IsAttComplete());
    EXPECT_EQ(att->currentStatus, Main::EAttStatus::LowIos14OrWrongPlatform);
    EXPECT_FALSE(att->isShowAttDialog);
    EXPECT_EQ(att->requestTimerKey, -1);
    // The panel must not call into a destroyed step.
    engine.Destroy(att);
    EXPECT_FALSE(panel->IsAttComplete);
}

// Values outside the enumeration print as their number.
TEST(AttTrack, StatusNames) {
    EXPECT_EQ(Main::ToString(Main::EAttStatus::LowIos14OrWrongPlatform), "LowIos14OrWrongPlatform");
    EXPECT_EQ(Main::ToString(Main::EAttStatus::Authorized), "Authorized");
    EXPECT_EQ(static_cast<int32_t>(Main::EAttStatus::Denied), 2);
    EXPECT_EQ(Main::ToString(static_cast<Main::EAttStatus>(7)), "7");
    SDK::Bugly::BuglyManager::Init();
    SDK::Bridge::IOSBridge bridge;
    (void)bridge;
}

namespace {
struct FakeDialog : Main::IAttDialog {
    std::vector<std::string>* calls;
    std::function<void()> onDisposed;
    bool disposed = false;
    explicit FakeDialog(std::vector<std::string>* c) : calls(c) {}
    void SetSize(float w, float h) override {
        calls->push_back("size " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    }
    void RelateSizeToRoot() override { calls->push_back("relate"); }
    void SetName(const std::string& n) override { calls->push_back("name " + n); }
    void AddToRoot() override { calls->push_back("add"); }
    void Center() override { calls->push_back("center"); }
    void SetSortingOrder(int32_t o) override { calls->push_back("order " + std::to_string(o)); }
    void OnDisposed(std::function<void()> cb) override { onDisposed = std::move(cb); }
    bool IsDisposed() const override { return disposed; }
    void Dispose() override {
        disposed = true;
        if (onDisposed)
            onDisposed();
    }
};
struct FakeUi : Main::IAttDialogUi {
    std::vector<std::string> calls;
    bool loaded = true;
    std::shared_ptr<Main::IAttDialog> CreateObject(const std::string& p,
                                                   const std::string& c) override {
        calls.push_back("create " + p + "/" + c);
        return std::make_shared<FakeDialog>(&calls);
    }
    float RootWidth() const override { return 1080; }
    float RootHeight() const override { return 1920; }
    bool IsPackageLoaded(const std::string&) const override { return loaded; }
    void UnloadAndRemovePackage(const std::string& p) override {
        calls.push_back("remove " + p);
        loaded = false;
    }
};
}  // namespace

// The guide dialog shows only when allowed and not already shown, is placed
// full screen on top, and on the platform's answer is disposed, its package
// removed and the step finished.
TEST(AttTrack, GuideDialogLifecycle) {
    engine::Engine engine;
    auto ui = std::make_shared<FakeUi>();
    Main::AttTrack::SetDialogUi(ui);
    auto* att = engine.CreateObject("att")->AddComponent<Main::AttTrack>();
    att->ShowAttInduceDialog();
    EXPECT_TRUE(ui->calls.empty());  // not allowed in this build
    att->isShowInduce = true;
    att->ShowAttInduceDialog();
    att->ShowAttInduceDialog();  // already on screen
    EXPECT_EQ(ui->calls, (std::vector<std::string>{"create Att/att", "size 1080x1920", "relate",
                                                   "name att_induce_dialog", "add", "center",
                                                   "order 100001"}));
    EXPECT_TRUE(att->isShowAttDialog);
    att->isFinish = false;
    att->OnTrackingAuthorizationStatus(Main::EAttStatus::Authorized);
    EXPECT_EQ(ui->calls.back(), "remove Att");
    EXPECT_FALSE(att->isShowAttDialog);
    EXPECT_TRUE(att->isFinish);
    EXPECT_EQ(att->induceDialog, nullptr);
    Main::AttTrack::SetDialogUi(std::make_shared<Main::AttDialogToolkit>());
}

// Through the real UI toolkit the guide dialog is the package's component,
// full screen under the UI root and on top; the platform's answer disposes it
// and removes the package.
TEST(AttTrack, GuideDialogThroughTheToolkit) {
    engine::Engine engine;
    auto description = std::make_shared<std::string>(
        R"({"name": "Att", "components": [{"name": "att", "size": [600, 400]}]})");
    ASSERT_NE(
        ui::Package::AddPackage(
            "Att",
            [description](const std::string&, const std::string&, ui::PackageFileType,
                          ui::DestroyMethod&) {
                return std::optional<ui::PackageFile>(ui::PackageFile{*description, description});
            }),
        nullptr);
    auto* att = engine.CreateObject("att")->AddComponent<Main::AttTrack>();
    att->isShowInduce = true;
    att->ShowAttInduceDialog();
    auto& root = ui::Root::Instance();
    auto* dialog = root.GetChild("att_induce_dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->width(), root.width());
    EXPECT_EQ(dialog->height(), root.height());
    EXPECT_EQ(dialog->sortingOrder(), 100001);
    att->OnTrackingAuthorizationStatus(Main::EAttStatus::Denied);
    EXPECT_EQ(ui::Package::GetByName("Att"), nullptr);
    EXPECT_FALSE(att->isShowAttDialog);
    EXPECT_TRUE(att->isFinish);
}
