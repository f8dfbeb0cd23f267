// The quiz panel's timeline, stepped frame by frame: every effect must come
// on the first frame at or past its due time, counted from the answer that
// started it, at any frame rate (chained delays must not each lose a frame).

#include <gtest/gtest.h>

#include <cmath>

#include "QuizFixture.h"

using namespace manna;
namespace mt = manna::testing;
using Main::Question::Quiz::QuestionModel;
using Main::Question::Quiz::QuestionPanel;

namespace {

struct Scenario {
    const char* name;
    std::vector<bool> right;  // the three answers
    int32_t coins;            // per right answer
    float dt;
    // Milliseconds after the answer that started them.
    std::vector<int64_t> nextQuestion;  // after answers 1 and 2
    int64_t end, leave, disposed;       // after answer 3
    int64_t reward;                     // after answer 3; -1: no dialog
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class QuizTimeline : public ::testing::TestWithParam<Scenario> {};

// The first frame at or past due, in whole milliseconds, for frames of dt.
void ExpectOnTheFrame(int64_t got, int64_t due, float dt, const std::string& what) {
    const double frameMs = static_cast<double>(dt) * 1000.0;
    EXPECT_GE(got, due) << what;
    EXPECT_LT(static_cast<double>(got), static_cast<double>(due) + frameMs) << what;
}

TEST_P(QuizTimeline, EffectsComeOnTheFrameTheyAreDue) {
    const Scenario& s = GetParam();
    mt::QuizFixture f;
    ASSERT_TRUE(mt::QuizFixture::AddQuizPackage());
    mt::QuizFixture::SetCoins(s.coins);
    QuestionModel::Inst().SetLevelTable(mt::QuizFixture::Levels(10));
    auto panel = QuestionPanel::TryShow();

    const auto answered = f.Play(*panel, s.right, s.dt);
    ASSERT_TRUE(panel->isDisposed());
    ASSERT_EQ(answered.size(), 3u);

    const auto questions = f.TimesOf("[Quiz] Question ");
    ASSERT_EQ(questions.size(), 3u);
    for (size_t i = 0; i < 2; ++i)
        ExpectOnTheFrame(questions[i + 1] - answered[i], s.nextQuestion[i], s.dt,
                         "question " + std::to_string(i + 2));
    const int64_t last = answered[2];
    ASSERT_EQ(f.TimesOf("The series is over").size(), 1u);
    ExpectOnTheFrame(f.TimesOf("The series is over")[0] - last, s.end, s.dt, "end of the series");
    const auto rewards = f.TimesOf("Reward dialog shown");
    if (s.reward < 0) {
        EXPECT_TRUE(rewards.empty());
    } else {
        ASSERT_EQ(rewards.size(), 1u);
        ExpectOnTheFrame(rewards[0] - last, s.reward, s.dt, "reward");
    }
    ASSERT_EQ(f.TimesOf("The quiz panel leaves").size(), 1u);
    ExpectOnTheFrame(f.TimesOf("The quiz panel leaves")[0] - last, s.leave, s.dt, "exit");
    ASSERT_EQ(f.TimesOf("The quiz panel is disposed").size(), 1u);
    ExpectOnTheFrame(f.TimesOf("The quiz panel is disposed")[0] - last, s.disposed, s.dt,
                     "disposal");

    // The series is done: back to question 1 with no coins, three levels on.
    EXPECT_EQ(QuestionModel::Inst().PlayIndex(), 1);
    EXPECT_EQ(QuestionModel::Inst().CollectCoin(), 0);
    EXPECT_EQ(QuestionModel::Inst().configLevelId(), 4);
    const int32_t rights = static_cast<int32_t>(std::count(s.right.begin(), s.right.end(), true));
    EXPECT_EQ(panel->coinNum(), rights * s.coins);
}

constexpr float kMs = 0.001f;
// Reward shown at 1922 (or 466 after a wrong third answer), claimed at once,
// closed when its 1.2 s entrance is over; the exit follows 1.233 s later.
INSTANTIATE_TEST_SUITE_P(
    Series, QuizTimeline,
    ::testing::Values(
        Scenario{
            "ThreeRightNoCoins", {true, true, true}, 0, kMs, {1733, 1733}, 1689, 1922, 2055, -1},
        Scenario{"ThreeRightWithCoins",
                 {true, true, true},
                 5,
                 kMs,
                 {1733, 1733},
                 1689,
                 4355,
                 4488,
                 1922},
        Scenario{"MixWithCoins", {true, false, true}, 5, kMs, {1733, 500}, 1689, 4355, 4488, 1922},
        Scenario{"WrongThirdNoCoins", {false, false, false}, 0, kMs, {500, 500}, 233, 466, 599, -1},
        Scenario{
            "WrongThirdWithCoins", {true, true, false}, 5, kMs, {1733, 1733}, 233, 2899, 3032, 466},
        Scenario{"ThreeRightAt60Fps",
                 {true, true, true},
                 0,
                 1.0f / 60,
                 {1733, 1733},
                 1689,
                 1922,
                 2055,
                 -1},
        Scenario{
            "MixAt24Fps", {true, false, true}, 0, 1.0f / 24, {1733, 500}, 1689, 1922, 2055, -1}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
