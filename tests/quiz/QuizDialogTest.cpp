/*
 * Checks the quiz dialogs at three levels: the argument list handed to the reward dialog, the tags
 * that decide whether an action runs, and whole dialogs driven through the window layer. The layer
 * tests show a view, read texts and buttons from its pane, fire clicks and then step the engine,
 * since closing is observed only after frames have passed. The reward dialog takes its arguments
 * before it is shown. The last test stands apart and compares the container's standard output.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "QuizFixture.h"
#include "platform/core/Errors.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "quiz/MyTopContainer.h"

using namespace manna;
namespace mt = manna::testing;
using Main::Question::Quiz::MyTopContainer;
using Main::Question::Quiz::QuestionGuideView;
using Main::Question::Quiz::QuestionPanel;
using Main::Question::Quiz::QuestionRewardView;
using Main::Question::Quiz::QuizUi;
using Args = std::vector<std::any>;

namespace {

std::string TextOf(const ui::UiComponent* pane, const std::string& name) {
    // A missing field gives a marker text, so a failed comparison tells it apart from a field that
    // is there but empty.
    auto field = QuizUi::Part<ui::TextField>(pane, name);
    return field ? field->text() : "(none)";
}

// The fixture member is constructed before SetUp runs, so the package is added with it already in
// place. A fatal failure in SetUp keeps the test body from running.
class QuizDialogs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mt::QuizFixture::AddQuizPackage()); }
    mt::QuizFixture f;
};

// The reward dialog's argument list: too short, mistyped (with the cast
// error as the cause), absent elements as defaults.
TEST_F(QuizDialogs, RewardInitDataValidatesItsArguments) {
    // Counts runs of the continuation; it must still be 0 at the end, because InitData may only
    // store it.
    int runs = 0;
    std::function<void()> continuation = [&runs] { ++runs; };
    struct Case {
        const char* name;
        std::optional<Args> args;
        std::string error;  // empty: accepted
        // The amount expected afterwards, checked even when InitData has thrown.
        int32_t coins;
        bool hasContinuation;
    };
    const std::string shortList = "Invalid arguments provided. Expected at least 3 arguments.";
    // The last two cases fix the reading order. Text as the amount throws before the valid
    // continuation is taken, so none is held; a number as the continuation throws after the amount
    // was stored, so 15 remains.
    const Case cases[] = {
        {"absent", std::nullopt, shortList, 0, false},
        {"two elements", Args{std::any(), int32_t{15}}, shortList, 0, false},
        {"amount and continuation", Args{std::any(), int32_t{15}, continuation}, "", 15, true},
        {"absent amount and continuation", Args{std::any(), std::any(), std::any()}, "", 0, false},
        {"amount as text", Args{std::any(), std::string("15"), continuation},
         "Invalid argument type.", 0, false},
        {"continuation as number", Args{std::any(), int32_t{15}, int32_t{3}},
         "Invalid argument type.", 15, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so no amount or continuation carries over from the one
        // before.
        auto dialog = std::make_shared<QuestionRewardView>();
        try {
            // An absent list is passed as a null pointer and must give the same error as a list
            // that is too short.
            dialog->InitData(c.args ? &*c.args : nullptr);
            // Reached only when nothing was thrown, so a case that expects an error fails here if
            // InitData accepts it.
            EXPECT_EQ(c.error, "");
        } catch (const manna::core::ArgumentError& e) {
            EXPECT_EQ(e.Message(), c.error);
            const bool cast = c.error == "Invalid argument type.";
            // Only a mistyped element carries an inner error; a short list has no cause to report.
            EXPECT_EQ(static_cast<bool>(e.Inner()), cast);
            if (cast) {
                EXPECT_THROW(std::rethrow_exception(e.Inner()), manna::core::InvalidCastError);
            }
        }
        EXPECT_EQ(dialog->coinNum(), c.coins);
        EXPECT_EQ(dialog->hasContinuation(), c.hasContinuation);
    }
    EXPECT_EQ(runs, 0);
}

// GetViewForm and TryDoAction compare tags exactly.
TEST_F(QuizDialogs, ViewFormAndActionTags) {
    const std::pair<const char*, const char*> forms[] = {
        {"MainMenu", "Main Menu View"}, {"Settings", "Settings View"}, {"Game", "Game View"},
        {"Pause", "Pause Menu View"},   {"pause", "Unknown View"},     {"", "Unknown View"}};
    for (const auto& [tag, form] : forms)
        EXPECT_EQ(QuestionRewardView::GetViewForm(tag), form) << tag;
    // One counter serves both views: the reward adds 1 and the panel 10, so the sum shows which of
    // them ran the action. MainMenu ends at 11, Settings at 1 and Pause at 0.
    struct Tag {
        const char* tag;
        bool reward, panel;
    };
    const Tag tags[] = {{"MainMenu", true, true}, {"Settings", true, false}, {"Game", true, false},
                        {"Pause", false, false},  {"opop", false, false},    {"", false, false}};
    QuestionRewardView reward;
    QuestionPanel panel;
    for (const auto& t : tags) {
        int runs = 0;
        reward.TryDoAction([&runs] { ++runs; }, t.tag);
        EXPECT_EQ(runs, t.reward ? 1 : 0) << t.tag;
        panel.TryDoAction([&runs] { runs += 10; }, t.tag);
        EXPECT_EQ(runs, (t.reward ? 1 : 0) + (t.panel ? 10 : 0)) << t.tag;
    }
    // Calling an empty std::function would throw, so the test fails here unless the missing action
    // is checked for first.
    reward.TryDoAction(nullptr, "Game");  // no action: nothing to run
}

// Dialogs shown by the window layer get their parts before they enter, so
// their texts and handlers are there (entering first left them empty); a
// claim closes the reward once its entrance is over and runs the continuation
// once.
TEST_F(QuizDialogs, WindowLayerFetchesPartsBeforeEnteringAndClosesOnClaim) {
    auto& layer = ui::WindowLayer::Instance();
    auto guide = std::make_shared<QuestionGuideView>();
    ASSERT_TRUE(layer.Show(guide, QuizUi::PKG_NAME, QuizUi::GUIDE));
    // A dialog that is already open is refused, not stacked a second time.
    EXPECT_FALSE(layer.Show(guide, QuizUi::PKG_NAME, QuizUi::GUIDE));
    const auto* pane = layer.TopPane();
    auto label = QuizUi::Part<ui::Label>(pane, "LabelContent");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->title(), "BONUS LEVEL");
    EXPECT_EQ(TextOf(pane, "TextMsg"), "Complete Bible Quiz to get rewards!");
    auto start = QuizUi::Part<ui::Button>(pane, "BtnClaim");
    EXPECT_EQ(start->title(), "START");
    EXPECT_EQ(start->onClick.Count(), 1u);
    EXPECT_TRUE(layer.BackKey());  // taken by the guide, which stays
    // A frame passes before the check, so a close put off to the next step would show.
    f.engine->Step(0.01f);
    EXPECT_TRUE(layer.IsOpen(guide.get()));
    EXPECT_TRUE(QuizUi::Part<ui::Button>(label.get(), "closeButton")->FireClick());
    f.engine->Step(0.01f);
    EXPECT_FALSE(layer.IsOpen(guide.get()));

    int runs = 0;
    auto reward = std::make_shared<QuestionRewardView>();
    // The amount is element 1 and the continuation element 2; element 0 is left empty. This comes
    // before Show so that the amount text already reads x15 when the pane is inspected.
    reward->InitData(Args{std::any(), int32_t{15}, std::function<void()>([&runs] { ++runs; })});
    ASSERT_TRUE(layer.Show(reward, QuizUi::PKG_NAME, QuizUi::REWARD));
    // The pane pointer still refers to the closed guide, so it must be fetched again for the
    // reward.
    pane = layer.TopPane();
    EXPECT_EQ(QuizUi::Part<ui::Label>(pane, "LabelContent")->title(), "CONGRATS");
    EXPECT_EQ(TextOf(pane, "TextCoinNum"), "x15");
    auto claim = QuizUi::Part<ui::Button>(pane, "BtnClaim");
    EXPECT_TRUE(claim->IsShownInHierarchy());  // the controller "Claim" is on "claim"
    EXPECT_EQ(claim->onClick.Count(), 1u);     // entered twice, one handler
    // Both clicks land before any frame passes. The button accepts each of them, yet the
    // continuation count must end at 1.
    EXPECT_TRUE(claim->FireClick());
    EXPECT_TRUE(claim->FireClick());
    EXPECT_TRUE(reward->isTouMask);
    f.engine->RunFor(1.1, 0.01f);
    EXPECT_TRUE(layer.IsOpen(reward.get()));  // its 1.2 s entrance is not over
    // Brings the total to about 1.3 s, past the entrance, so the pending close can now take
    // effect.
    f.engine->RunFor(0.2, 0.01f);
    EXPECT_FALSE(layer.IsOpen(reward.get()));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(layer.OpenCount(), 0u);
}

// A watched video hides the pane and thanks the player; a failed one shows
// the pane again. The video button asks the rewarded ad unit.
TEST_F(QuizDialogs, RewardVideoSuccessAndFailure) {
    auto reward = std::make_shared<QuestionRewardView>();
    // An empty continuation is allowed, so this dialog has only its amount.
    reward->InitData(Args{std::any(), int32_t{5}, std::any()});
    ASSERT_TRUE(ui::WindowLayer::Instance().Show(reward, QuizUi::PKG_NAME, QuizUi::REWARD));
    // The outcome handlers are called directly, so no ad has to be played.
    reward->OnVideoSucccess();
    EXPECT_TRUE(reward->isLookVideo());
    EXPECT_FALSE(reward->contentPane->visible());
    EXPECT_EQ(QuizUi::Part<ui::Label>(reward->contentPane.get(), "LabelContent")->title(),
              "Thanks for watching");
    EXPECT_EQ(reward->coinNum(), 5);
    reward->OnVideFail();
    EXPECT_TRUE(reward->contentPane->visible());
}

// The container's lines on standard output, one per call.
TEST(MyTopContainer, WritesOneLinePerCall) {
    std::ostringstream out;
    // The old buffer is kept because standard output must get it back before the local stream is
    // destroyed; otherwise later output would go to a dead buffer.
    auto* previous = std::cout.rdbuf(out.rdbuf());
    MyTopContainer top("self");
    top.Show();
    top.AddElement("coin");
    top.AddElement("coin");
    top.RemoveElement("gem");
    top.RemoveElement("coin");
    top.ListElements();
    top.Hide();
    // Restored ahead of the checks, so their failure messages reach the real output.
    std::cout.rdbuf(previous);
    EXPECT_EQ(out.str(),
              "self is shown.\ncoin added to self.\ncoin added to self.\ngem not found in "
              "self.\ncoin removed from self.\nElements in self\nself is hidden.\n");
    // Adding coin twice stores it twice and one removal takes out a single entry, so one is left.
    EXPECT_EQ(top.elements(), std::vector<std::string>{"coin"});
    EXPECT_FALSE(top.IsVisible());
}

}  // namespace
