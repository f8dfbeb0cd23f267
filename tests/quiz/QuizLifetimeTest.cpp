// Lifetimes of the quiz panel: whatever comes when, one exit, one disposal,
// and nothing of the panel left behind (event handlers, the back-key handler,
// timers, dialogs).

#include <gtest/gtest.h>

#include "QuizFixture.h"
#include "platform/framework/Timers.h"
#include "quiz/MyFlyCoinHelper.h"
#include "support/TempDir.h"

using namespace manna;
namespace mt = manna::testing;
using Main::Question::Quiz::QuestionModel;
using Main::Question::Quiz::QuestionPanel;

namespace {

constexpr float kMs = 0.001f;

class QuizLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mt::QuizFixture::AddQuizPackage());
        mt::QuizFixture::SetCoins(5);
        QuestionModel::Inst().SetLevelTable(mt::QuizFixture::Levels(10));
    }

    // After the panel is gone and everything it started has run out.
    void ExpectNothingLeft(const QuestionPanel& panel) {
        f.engine->RunFor(10.0, 0.01f);
        EXPECT_TRUE(panel.isDisposed());
        EXPECT_EQ(f.Count("The quiz panel leaves"), 1u);
        EXPECT_EQ(f.Count("The quiz panel is disposed"), 1u);
        EXPECT_EQ(framework::EventBus::Instance().ListenerCount(&panel), 0u);
        EXPECT_EQ(ui::WindowLayer::Instance().BackKeyHandlerCount(), 0u);
        EXPECT_EQ(ui::WindowLayer::Instance().OpenCount(), 0u);
        EXPECT_EQ(framework::Timers::Instance().PendingCount(), 0u);
        EXPECT_EQ(Main::Question::Quiz::MyFlyCoinHelper::FlyingCount(), 0u);
        EXPECT_TRUE(QuestionPanel::OpenPanels().empty());
        EXPECT_TRUE(f.Lines(engine::LogType::Exception).empty());
    }

    mt::QuizFixture f;
};

// A back key at any moment of a series leaves once: a second exit (a second
// Dispose, the reward's continuation running on a disposed panel) must not
// follow, and a dialog on top takes the key itself.
TEST_F(QuizLifetime, BackKeyAtAnyMomentLeavesOnce) {
    struct Moment {
        const char* name;
        int64_t atMs;  // after the first answer; negative: after the opening
        int32_t playIndexAfter;
    };
    // The guide shows at 1067 after the opening and is claimed at once (it
    // closes in the next frame). Answers right, right, right, at 0, 1733 and
    // 3466 after the first; the third's reward is shown at 5388 and closes at
    // 6588; the exit starts at 7821 and the panel is disposed at 7954.
    const Moment moments[] = {
        {"before the guide", -500, 1},      {"during the guide", -1067, 1},
        {"during the coin flight", 500, 1}, {"while the next question enters", 1800, 2},
        {"after the last answer", 4000, 1}, {"between the end and the reward", 5300, 1},
        {"during the reward", 6000, 1},     {"during the exit", 7850, 1},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        f.log.Clear();
        QuestionModel::Inst().ResetData();
        auto panel = QuestionPanel::TryShow();
        const int64_t opened = f.NowMs();
        int64_t firstAnswer = -1;
        bool pressed = false;
        f.Play(*panel, {true, true, true}, kMs, [&] {
            if (firstAnswer < 0 && f.Count("Right answer") > 0)
                firstAnswer = f.TimesOf("Right answer")[0];
            const int64_t due = m.atMs < 0 ? opened - m.atMs : firstAnswer + m.atMs;
            if (!pressed && (m.atMs < 0 || firstAnswer >= 0) && f.NowMs() >= due) {
                pressed = true;
                EXPECT_TRUE(ui::WindowLayer::Instance().BackKey());
                EXPECT_TRUE(ui::WindowLayer::Instance().BackKey());  // at once again
            }
        });
        EXPECT_TRUE(pressed);
        ExpectNothingLeft(*panel);
        EXPECT_EQ(QuestionModel::Inst().PlayIndex(), m.playIndexAfter);
    }
}

// Answers that arrive while a question is finishing must not finish another
// question: each would skip a question and build views after Dispose.
TEST_F(QuizLifetime, ExtraAnswersWhileAQuestionFinishesAreIgnored) {
    auto panel = QuestionPanel::TryShow();
    auto& bus = framework::EventBus::Instance();
    std::vector<std::shared_ptr<ui::Button>> earlierButtons;
    const Main::Question::Quiz::QuestionView* lastView = nullptr;
    f.Play(*panel, {true, false, true}, kMs, [&] {
        // Every frame: more answers of both kinds, and clicks on every button
        // of this and of the earlier questions.
        bus.Dispatch(QuestionPanel::EVENT_RIGHT_ANSWER, {ui::Vector2{1, 1}});
        bus.Dispatch(QuestionPanel::EVENT_WRONG_ANSWER);
        if (auto view = panel->quizView(); view && view.get() != lastView) {
            lastView = view.get();
            earlierButtons.insert(earlierButtons.end(), view->buttons().begin(),
                                  view->buttons().end());
        }
        for (const auto& b : earlierButtons)
            b->FireClick();
    });
    EXPECT_EQ(f.Count("[Quiz] Question "), 3u);
    EXPECT_EQ(f.Count("The series is over"), 1u);
    EXPECT_EQ(QuestionModel::Inst().configLevelId(), 4);
    ExpectNothingLeft(*panel);
}

// A second TryShow while the quiz is open must not open a second panel that
// takes the same answers.
TEST_F(QuizLifetime, SecondTryShowGivesTheOpenPanel) {
    auto panel = QuestionPanel::TryShow();
    EXPECT_EQ(QuestionPanel::TryShow(), panel);
    EXPECT_EQ(QuestionPanel::OpenPanels().size(), 1u);
    f.Play(*panel, {true, true, true}, kMs);
    EXPECT_EQ(QuestionModel::Inst().configLevelId(), 4);
    ExpectNothingLeft(*panel);
    // Once it has gone, the next one is new.
    auto next = QuestionPanel::TryShow();
    EXPECT_NE(next, panel);
}

// After Dispose, answers, the focus event and the back key reach nothing, and
// the model does not move.
TEST_F(QuizLifetime, NothingReachesADisposedPanel) {
    auto panel = QuestionPanel::TryShow();
    f.engine->RunFor(0.5, kMs);
    panel->BackHome();
    f.engine->RunFor(0.5, kMs);
    ASSERT_TRUE(panel->isDisposed());
    auto& bus = framework::EventBus::Instance();
    bus.Dispatch(QuestionPanel::EVENT_RIGHT_ANSWER, {ui::Vector2{1, 1}});
    bus.Dispatch(QuestionPanel::EVENT_WRONG_ANSWER);
    bus.Dispatch(QuestionPanel::EVENT_BACK_FOCUS);
    EXPECT_FALSE(ui::WindowLayer::Instance().BackKey());
    panel->Dispose();
    EXPECT_EQ(QuestionModel::Inst().data(), Main::Question::Quiz::QuestionData{});
    ExpectNothingLeft(*panel);
}

// A back key during the last question's wrap-up cancels the timers that end
// the series; the panel's disposal must still end it in the model (count and
// coins back to the start, the level moved on), durably, without building or
// showing anything, so the next opening is a clean series, also after a
// restart.
TEST(QuizWrapUp, LeavingDuringTheLastWrapUpStillEndsTheSeries) {
    struct Moment {
        const char* name;
        bool lastRight;
        int64_t afterMs;  // after the third answer
    };
    // A wrong third answer ends the series 233 after it; a right one 1689
    // after it (the coins land at 1233). The exit takes 133.
    const Moment moments[] = {
        {"0.05 s after a wrong third answer", false, 50},
        {"0.09 s after a wrong third answer", false, 90},
        {"during the coin flight of a right third answer", true, 400},
        {"just after the coin flight", true, 1300},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        manna::testing::TempDir dir;
        const std::string storePath = dir.File("prefs.sqlite");
        {
            mt::QuizFixture f(storePath);
            ASSERT_TRUE(mt::QuizFixture::AddQuizPackage());
            mt::QuizFixture::SetCoins(5);
            auto& model = QuestionModel::Inst();
            model.SetLevelTable(mt::QuizFixture::Levels(10));
            model.DebugClearData();
            auto panel = QuestionPanel::TryShow();
            bool pressed = false;
            f.Play(*panel, {true, true, m.lastRight}, kMs, [&] {
                const auto third = f.TimesOf("answer on question 3");
                if (!pressed && !third.empty() && f.NowMs() >= third[0] + m.afterMs) {
                    pressed = true;
                    EXPECT_TRUE(ui::WindowLayer::Instance().BackKey());
                }
            });
            ASSERT_TRUE(pressed);
            ASSERT_TRUE(panel->isDisposed());
            EXPECT_EQ(model.PlayIndex(), 1);
            EXPECT_EQ(model.CollectCoin(), 0);
            EXPECT_EQ(model.configLevelId(), 4);
            // Nothing of the end was revived: no end step, no reward, no view.
            f.engine->RunFor(3.0, 0.01f);
            EXPECT_EQ(f.Count("The series is over"), 0u);
            EXPECT_EQ(f.Count("[Quiz] Question "), 3u);
            EXPECT_EQ(ui::WindowLayer::Instance().OpenCount(), 0u);
            EXPECT_TRUE(f.Lines(engine::LogType::Exception).empty());

            // The next opening is question 1 of a new series, with no coins.
            auto next = QuestionPanel::TryShow();
            EXPECT_EQ(f.Count("[Quiz] Question 1 (level 4)"), 1u);
            const auto coin =
                Main::Question::Quiz::QuizUi::Part<ui::TextField>(next->icon().get(), "TextCoin");
            ASSERT_TRUE(coin);
            EXPECT_EQ(coin->text(), "x0");
            next->Dispose();
        }
        // After a restart too.
        engine::KeyValueStore store(storePath);
        const auto stored =
            QuestionModel::FromStoredText(store.GetString(QuestionModel::PREF_KEY_DATA));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->playIndex, 1);
        EXPECT_EQ(stored->collectCoin, 0);
        EXPECT_EQ(stored->configLevelId, 4);
    }
}

// Coins still flying when the panel is disposed go with it, in that frame.
TEST_F(QuizLifetime, FlyingCoinsGoWithThePanel) {
    for (int question : {1, 3}) {
        SCOPED_TRACE(question);
        f.log.Clear();
        QuestionModel::Inst().ResetData();
        auto panel = QuestionPanel::TryShow();
        const std::string answer = fmt::format("Right answer on question {}", question);
        bool pressed = false;
        f.Play(*panel, {true, true, true}, kMs, [&] {
            const auto times = f.TimesOf(answer);
            if (!pressed && !times.empty() && f.NowMs() >= times.back() + 100) {
                pressed = true;
                EXPECT_GT(Main::Question::Quiz::MyFlyCoinHelper::FlyingCount(), 0u);
                EXPECT_TRUE(ui::WindowLayer::Instance().BackKey());
            }
        });
        ASSERT_TRUE(panel->isDisposed());
        EXPECT_EQ(Main::Question::Quiz::MyFlyCoinHelper::FlyingCount(), 0u);
        ExpectNothingLeft(*panel);
    }
}

// Each question after the first shows on the nodes of the one before, and
// shows only itself on them: its texts, every button neutral, the sign on
// its own right answer alone.
TEST_F(QuizLifetime, NextQuestionReusesTheNodesAndShowsOnlyItself) {
    auto panel = QuestionPanel::TryShow();
    const size_t panelChildren = panel->SelfNode->children().size();
    const ui::UiComponent* firstNode = panel->quizView()->SelfNode.get();
    std::vector<std::string> checked;
    const Main::Question::Quiz::QuestionView* lastView = nullptr;
    f.Play(*panel, {true, false, true}, kMs, [&] {
        auto view = panel->quizView();
        if (!view || view.get() == lastView)
            return;
        lastView = view.get();
        const int level = QuestionModel::Inst().nowConfigLevelId();
        EXPECT_EQ(view->SelfNode.get(), firstNode);
        EXPECT_EQ(panel->SelfNode->children().size(), panelChildren);
        ASSERT_EQ(view->buttons().size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const auto& button = *view->buttons()[i];
            EXPECT_EQ(button.GetController("c1")->selectedIndex(),
                      Main::Question::Quiz::QuestionView::PAGE_NEUTRAL);
            EXPECT_EQ(button.GetChild("Text_answer")->AsTextField()->text(),
                      fmt::format("{}{}", level, static_cast<char>('A' + i)));
            const bool right = static_cast<int>(i) == (level - 1) % 4;
            EXPECT_EQ(button.GetChild("DebugSign")->visible(), right) << "button " << i;
        }
        checked.push_back(fmt::format("level {}", level));
    });
    EXPECT_EQ(checked, (std::vector<std::string>{"level 1", "level 2", "level 3"}));
    EXPECT_EQ(f.Count("Right answer on question"), 2u);
    EXPECT_EQ(f.Count("Wrong answer on question"), 1u);
    ExpectNothingLeft(*panel);
}

// The dialogs' nodes are built when the panel opens, not in the frames the
// dialogs show in: each dialog takes the pane made for it.
TEST_F(QuizLifetime, DialogPanesAreBuiltWithThePanel) {
    auto& layer = ui::WindowLayer::Instance();
    auto panel = QuestionPanel::TryShow();
    const size_t atOpening = layer.PreparedCount();
    EXPECT_GE(atOpening, 2u);  // the guide's and the reward's panes (and a coin bar)
    size_t beforeReward = 0;
    bool guideSeen = false, rewardSeen = false;
    f.Play(*panel, {true, true, true}, kMs, [&] {
        if (!guideSeen && panel->guide() && layer.IsOpen(panel->guide().get())) {
            guideSeen = true;
            EXPECT_LT(layer.PreparedCount(), atOpening);
            beforeReward = layer.PreparedCount();
        }
        if (!rewardSeen && panel->reward() && layer.IsOpen(panel->reward().get())) {
            rewardSeen = true;
            EXPECT_LT(layer.PreparedCount(), beforeReward);
            EXPECT_EQ(layer.TopPane()->name(), Main::Question::Quiz::QuizUi::REWARD);
        }
    });
    EXPECT_TRUE(guideSeen);
    EXPECT_TRUE(rewardSeen);
    ExpectNothingLeft(*panel);
}

}  // namespace
