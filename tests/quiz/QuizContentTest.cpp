// The quiz content of the sample package: the level table and the UI
// package with every part the quiz reads.

#include <gtest/gtest.h>

#include <set>

#include "QuizFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"
#include "quiz/QuizLevelTable.h"

using namespace manna;
namespace mt = manna::testing;
using Main::Question::Quiz::QuizLevelTable;
using Main::Question::Quiz::QuizUi;

namespace {

// Every question must be answerable: four distinct answers, exactly one of
// them the right one, and no text missing; and there must be enough of them.
TEST(QuizContent, EveryLevelHasExactlyOneRightAnswerAmongFour) {
    // Parse leaves its fault text in this string, and the assertion on the table prints it when
    // the table is refused.
    std::string error;
    const auto table = QuizLevelTable::Parse(
        mt::QuizFixture::ReadText(mt::QuizFixture::SampleContent() / QuizLevelTable::kAddress),
        error);
    ASSERT_TRUE(table) << error;
    EXPECT_GE(table->size(), 30u);
    // Declared outside the loop, so a title repeated anywhere in the table makes insert report
    // false.
    std::set<std::string> titles;
    for (size_t i = 0; i < table->size(); ++i) {
        const auto& level = (*table)[i];
        SCOPED_TRACE("level " + std::to_string(i + 1));
        // Both fields are optional, so this stops the test before the lines below dereference an
        // absent one.
        ASSERT_TRUE(level.quizTitle && level.rightAnswer);
        EXPECT_FALSE(level.quizTitle->empty());
        EXPECT_TRUE(titles.insert(*level.quizTitle).second) << "asked twice";
        const std::optional<std::string> answers[] = {level.quizAnswer_A, level.quizAnswer_B,
                                                      level.quizAnswer_C, level.quizAnswer_D};
        std::set<std::string> distinct;
        int right = 0;
        for (const auto& a : answers) {
            // An absent answer must end the test here, because the next two lines read through the
            // optional.
            ASSERT_TRUE(a && !a->empty());
            distinct.insert(*a);
            right += *a == *level.rightAnswer ? 1 : 0;
        }
        // Both counts are needed. Answers no, yes, maybe, never with right answer yes give 4 and
        // 1; a second yes in place of never gives 3 and 2. The comparison is exact, so a right
        // answer spelled Yes would match none.
        EXPECT_EQ(distinct.size(), 4u);
        EXPECT_EQ(right, 1);
    }
}

// The panel, the question view, the dialogs and the coin must carry every
// part the quiz looks up by name, so nothing of it is silently skipped.
TEST(QuizContent, UiPackageHasEveryPartTheQuizReads) {
    mt::QuizFixture f;
    ASSERT_TRUE(mt::QuizFixture::AddQuizPackage());
    // A package that loads but logs an error on the way fails here too.
    EXPECT_TRUE(f.Lines(engine::LogType::Error).empty());
    auto make = [](const char* name) { return QuizUi::Create(name); };

    auto panel = make(QuizUi::PANEL);
    EXPECT_TRUE(panel->GetTransition("come") && panel->GetTransition("out"));
    EXPECT_TRUE(panel->GetChild("ComboPos"));
    // The coin text and the entrance transition belong to this nested component, so they are
    // looked up from the icon and not from the panel.
    auto icon = QuizUi::Part<ui::UiComponent>(panel.get(), "coinIcon");
    ASSERT_TRUE(icon);
    EXPECT_TRUE(QuizUi::Part<ui::TextField>(icon.get(), "TextCoin"));
    EXPECT_TRUE(icon->GetTransition("come"));

    auto view = make(QuizUi::VIEW);
    EXPECT_TRUE(view->GetTransition("come") && view->GetTransition("out"));
    EXPECT_TRUE(QuizUi::Part<ui::TextField>(view.get(), "Text_Msg"));
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE("Select" + std::to_string(i));
        auto button = QuizUi::Part<ui::Button>(view.get(), "Select" + std::to_string(i));
        ASSERT_TRUE(button);
        // The controller is a plain pointer, checked before its pages are counted.
        auto* c1 = button->GetController("c1");
        ASSERT_TRUE(c1);
        EXPECT_EQ(c1->pageCount(), 3u);
        EXPECT_TRUE(QuizUi::Part<ui::TextField>(button.get(), "Text_answer"));
        EXPECT_TRUE(QuizUi::Part<ui::TextField>(button.get(), "Text_answer2"));
        EXPECT_TRUE(button->GetChild("DebugSign"));
    }

    // The guide and the reward share one frame. The close button sits inside the label, so its
    // search starts there, while the claim button hangs directly on the pane.
    for (const char* dialog : {QuizUi::GUIDE, QuizUi::REWARD}) {
        SCOPED_TRACE(dialog);
        auto pane = make(dialog);
        auto label = QuizUi::Part<ui::Label>(pane.get(), "LabelContent");
        ASSERT_TRUE(label);
        EXPECT_TRUE(QuizUi::Part<ui::Button>(label.get(), "closeButton"));
        EXPECT_TRUE(QuizUi::Part<ui::Button>(pane.get(), "BtnClaim"));
        EXPECT_TRUE(pane->GetTransition("come"));
    }
    // The temporary pane lives until the end of the whole statement, so the raw pointer stays
    // valid during the lookup.
    EXPECT_TRUE(QuizUi::Part<ui::TextField>(make(QuizUi::GUIDE).get(), "TextMsg"));
    auto reward = make(QuizUi::REWARD);
    EXPECT_TRUE(QuizUi::Part<ui::Button>(reward.get(), "BtnVideo"));
    EXPECT_TRUE(QuizUi::Part<ui::TextField>(reward.get(), "TextCoinNum"));
    EXPECT_TRUE(reward->GetChild("flyCoinPos"));
    ASSERT_TRUE(reward->GetController("Claim"));
    EXPECT_TRUE(reward->GetController("Claim")->SetSelectedPage("claim"));
    // The coin is only checked to be present in the package; no instance is created.
    EXPECT_TRUE(ui::Package::GetByName(QuizUi::PKG_NAME)->HasComponent(QuizUi::COIN));
}

}  // namespace
