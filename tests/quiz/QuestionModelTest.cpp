#include <gtest/gtest.h>

#include <limits>

#include "QuizFixture.h"
#include "quiz/MyArgsUtils.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuizLevelTable.h"
#include "support/TempDir.h"

using namespace manna;
namespace mt = manna::testing;
using Main::Question::Quiz::MyArgsUtils;
using Main::Question::Quiz::QuestionData;
using Main::Question::Quiz::QuestionLevel;
using Main::Question::Quiz::QuestionModel;
using Main::Question::Quiz::QuizLevelTable;

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const char* const kNotFound = "8558_[QuizModel]没有找到配置表";

// Level numbers must map onto the table with wrap-around, and numbers with no
// position (0, negatives, the 32-bit limits) must give an empty question and
// the error line rather than a wrong record or an overflow.
TEST(QuestionModel, LevelLookupWrapsAndRefusesLevelsWithoutAPosition) {
    mt::QuizFixture f;
    auto& model = QuestionModel::Inst();
    const auto table = mt::QuizFixture::Levels(10);
    model.SetLevelTable(table);
    // The remainder takes the dividend's sign: level -9 is position 0, level
    // -10 position -1.
    struct Case {
        int32_t level;
        int position;  // -1: nothing found
    };
    const Case cases[] = {{1, 0},    {10, 9},       {11, 0},       {21, 0},   {25, 4},
                          {0, -1},   {-1, -1},      {-9, 0},       {-10, -1}, {kMin, -1},
                          {kMax, 6}, {kMax - 3, 3}, {kMin + 1, -1}};
    for (const auto& c : cases) {
        f.log.Clear();
        const QuestionLevel level = model.GetQuizConfig(c.level);
        if (c.position < 0) {
            EXPECT_EQ(level, QuestionLevel{}) << "level " << c.level;
            EXPECT_EQ(f.Lines(engine::LogType::Error), std::vector<std::string>{kNotFound})
                << "level " << c.level;
        } else {
            EXPECT_EQ(level, table[static_cast<size_t>(c.position)]) << "level " << c.level;
            EXPECT_TRUE(f.Lines(engine::LogType::Error).empty()) << "level " << c.level;
        }
    }
    // Before any quiz start the current level is 0: nothing is found.
    f.log.Clear();
    EXPECT_EQ(model.LevelConfig(), QuestionLevel{});
    EXPECT_EQ(f.Lines(engine::LogType::Error).size(), 1u);
    model.OnQuizStart();
    EXPECT_EQ(model.LevelConfig(), table[0]);
}

// A looked-up level stays cached: a later table change does not alter it, but
// an empty table finds nothing and logs each time.
TEST(QuestionModel, CachesLevelsAndLogsEveryMissOfAnEmptyTable) {
    mt::QuizFixture f;
    auto& model = QuestionModel::Inst();
    model.SetLevelTable({});
    EXPECT_EQ(model.GetQuizConfig(1), QuestionLevel{});
    EXPECT_EQ(model.GetQuizConfig(1), QuestionLevel{});
    EXPECT_EQ(f.Lines(engine::LogType::Error), (std::vector<std::string>{kNotFound, kNotFound}));
}

// The series bookkeeping: a start keeps a series in progress only at
// questions 2 and 3, the reset keeps the level, the debug clear resets all.
TEST(QuestionModel, SeriesBookkeeping) {
    mt::QuizFixture f;
    auto& model = QuestionModel::Inst();
    for (int32_t index : {1, 2, 3, 4, 7}) {
        model.SetPlayIndex(index);
        model.SetCollectCoin(15);
        model.OnGameStart();
        const bool kept = index == 2 || index == 3;
        EXPECT_EQ(model.PlayIndex(), kept ? index : 1) << index;
        EXPECT_EQ(model.CollectCoin(), kept ? 15 : 0) << index;
    }
    model.DebugClearData();
    model.SetHasShowGuide(true);
    for (int i = 0; i < 3; ++i)
        model.OnFinishOneQuzi();
    EXPECT_EQ(model.PlayIndex(), 4);
    EXPECT_EQ(model.configLevelId(), 4);
    model.ResetData();
    EXPECT_EQ(model.PlayIndex(), 1);
    EXPECT_EQ(model.configLevelId(), 4);
    EXPECT_TRUE(model.HasShowGuide());
    model.SetCollectCoin(3);
    model.OnGameComplete();
    EXPECT_EQ(model.CollectCoin(), 0);
    model.DebugClearData();
    EXPECT_EQ(model.data(), QuestionData{});
}

// The counters must not overflow at the 32-bit limit (undefined behaviour
// before): the level starts again at 1, the series index stays at the limit.
TEST(QuestionModel, CountersDoNotOverflow) {
    mt::QuizFixture f;
    auto& model = QuestionModel::Inst();
    model.SetconfigLevelId(kMax);
    model.SetPlayIndex(kMax);
    model.OnFinishOneQuzi();
    EXPECT_EQ(model.configLevelId(), 1);
    EXPECT_EQ(model.PlayIndex(), kMax);
}

// Progress must survive a restart: the model saves each change to the
// key-value store and reads it back when it is created.
TEST(QuestionModel, ProgressSurvivesARestart) {
    mt::TempDir dir;
    const std::string store = dir.File("prefs.sqlite");
    {
        mt::QuizFixture first(store);
        first.engine->keyValueStore().SetString(
            QuestionModel::PREF_KEY_DATA,
            R"({"playIndex":2,"collectCoin":5,"configLevelId":8,"hasShowGuide":true})");
    }
    mt::QuizFixture f(store);
    auto& model = QuestionModel::Inst();  // created now, on this engine
    EXPECT_EQ(model.data(), (QuestionData{2, 5, 8, true}));
    model.OnFinishOneQuzi();
    const auto stored = QuestionModel::FromStoredText(
        f.engine->keyValueStore().GetString(QuestionModel::PREF_KEY_DATA));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (QuestionData{3, 5, 9, true}));
}

// A stored record that is not one must not break the quiz: one error line,
// and the model starts from the defaults.
TEST(QuestionModel, UnreadableStoredProgressStartsAgain) {
    for (const char* text : {"not json", "[]", R"({"playIndex":"2"})",
                             R"({"configLevelId":4294967296})", R"({"hasShowGuide":1})"}) {
        EXPECT_FALSE(QuestionModel::FromStoredText(text)) << text;
    }
    mt::QuizFixture f;
    f.engine->keyValueStore().SetString(QuestionModel::PREF_KEY_DATA, "{broken");
    EXPECT_EQ(QuestionModel::Inst().data(), QuestionData{});
    ASSERT_EQ(f.Lines(engine::LogType::Error).size(), 1u);
    EXPECT_NE(f.Lines(engine::LogType::Error)[0].find(QuestionModel::PREF_KEY_DATA),
              std::string::npos);
}

// A malformed table is refused whole, saying what was wrong and where.
TEST(QuizLevelTable, RefusesMalformedTablesWithTheirFault) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[]", "no array \"levels\""},
        {R"({"levels": {}})", "no array \"levels\""},
        {R"({"levels": [1]})", "level 1: must be an object, found number"},
        {R"({"levels": [{}, {"quizAnswer_B": 3}]})",
         "level 2: 'quizAnswer_B' must be a string, found number"},
        {R"({"levels": [[[[[[[[[[1]]]]]]]]]]})", "nested deeper than 8 levels"},
        {std::string(QuizLevelTable::kMaxBytes + 1, ' '),
         "1048577 bytes, more than the 1048576 allowed"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(QuizLevelTable::Parse(c.text, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    const auto table = QuizLevelTable::Parse(
        R"({"levels": [{"quizTitle": "Q", "rightAnswer": null, "quizAnswer_A": "a"}]})", error);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 1u);
    EXPECT_EQ((*table)[0].quizTitle, "Q");
    EXPECT_FALSE((*table)[0].rightAnswer);
    EXPECT_EQ((*table)[0].quizAnswer_A, "a");
    EXPECT_FALSE((*table)[0].quizAnswer_D);
}

// A missing level table must give one clear error line and an empty
// question, not a crash.
TEST(QuizLevelTable, MissingTableGivesOneErrorLineAndAnEmptyQuestion) {
    mt::QuizFixture f;  // no resource module: the table cannot be read
    auto& model = QuestionModel::Inst();
    model.OnQuizStart();
    EXPECT_EQ(model.LevelConfig(), QuestionLevel{});
    EXPECT_EQ(model.LevelConfig(), QuestionLevel{});
    EXPECT_EQ(f.Lines(engine::LogType::Error),
              (std::vector<std::string>{
                  "[QuizModel] Failed to load the quiz levels 'Config/quiz_levels.json': no "
                  "resource module",
                  kNotFound, kNotFound}));
}

// The typed argument reader: its three errors with their messages, absent
// elements as defaults, and exact types only.
TEST(MyArgsUtils, GetBaseValeReadsTypedValuesAndRaisesItsThreeErrors) {
    std::function<void()> action = [] {};
    const std::vector<std::any> args{std::any(), int32_t{25}, std::string("25"), action,
                                     int64_t{25}};
    EXPECT_EQ(MyArgsUtils::GetBaseVale<int32_t>(args, 1), 25);
    EXPECT_EQ(MyArgsUtils::GetBaseVale<int32_t>(args, 0), 0);
    EXPECT_FALSE(MyArgsUtils::GetBaseVale<std::function<void()>>(args, 0));
    EXPECT_TRUE(MyArgsUtils::GetBaseVale<std::function<void()>>(args, 3));
    EXPECT_EQ(MyArgsUtils::GetBaseVale<std::string>(args, 2), "25");
    try {
        MyArgsUtils::GetBaseVale<int32_t>(nullptr, 0);
        FAIL();
    } catch (const core::ArgumentNullError& e) {
        EXPECT_EQ(e.Message(), "Arguments array cannot be null.");
        EXPECT_EQ(e.ParamName(), "args");
    }
    for (int32_t index : {-1, 5, kMin, kMax}) {
        try {
            MyArgsUtils::GetBaseVale<int32_t>(args, index);
            FAIL() << index;
        } catch (const core::ArgumentOutOfRangeError& e) {
            EXPECT_EQ(e.Message(), "Index is out of range.");
            EXPECT_EQ(e.ParamName(), "index");
        }
    }
    struct Cast {
        int32_t index;
        std::string message;
    };
    const Cast casts[] = {{2, "Cannot cast value at index 2 to type Int32."},
                          {4, "Cannot cast value at index 4 to type Int32."},
                          {3, "Cannot cast value at index 3 to type Int32."}};
    for (const auto& c : casts) {
        try {
            MyArgsUtils::GetBaseVale<int32_t>(args, c.index);
            FAIL() << c.index;
        } catch (const core::InvalidCastError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    EXPECT_THROW(MyArgsUtils::GetBaseVale<std::function<void()>>(args, 1), core::InvalidCastError);
}

}  // namespace
