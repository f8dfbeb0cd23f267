#pragma once
// The quiz progress model: one per process, reached through Inst. It keeps
// the progress record (the position in the series, the coins of the series,
// the next level, the guide flag), looks levels up in the level table, with
// level numbers past the end wrapping to its start, and caches what it found.
//
// Progress survives a restart: Save writes the record to the engine's
// key-value store under PREF_KEY_DATA, and the model reads it back when it is
// created (a stored record that cannot be read is logged and replaced by the
// defaults). The model saves after each of its own changes to the record;
// the store makes it durable at the end of each series.
//
// The level table is read from the running resource module
// (QuizLevelTable::kAddress) while the boot preloads (QuizUi), or else on the
// first lookup, unless one was set; a
// table that is missing or malformed writes one error line and leaves the
// table empty, so every lookup gives an empty question. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quiz/QuestionData.h"
#include "quiz/QuestionLevel.h"

namespace Main::Question::Quiz {

class QuestionModel {
public:
    static constexpr const char* PREF_KEY_DATA = "__Option_QuestionData_data";
    static constexpr int32_t kSeriesLength = 3;

    static QuestionModel& Inst();

    void Init() {}
    void Release() {}
    // Writes the progress record to the key-value store (nothing without an engine).
    void Save();
    // The level of the question on screen becomes the next level.
    void OnQuizStart();
    // One question done: the series and the level move on by one.
    void OnFinishOneQuzi();
    // A new game: resets the series unless one is in progress (question 2 or 3).
    void OnGameStart();
    void OnGameComplete();
    // The series starts again; the level and the guide flag stay.
    void ResetData();
    // The end of a series: ResetData, and the progress made durable (on the
    // store's worker: the frame does not wait for it).
    void EndOfSeries();
    void DebugClearData();
    QuestionLevel GetQuizConfig(int32_t tLevelId);

    int32_t nowConfigLevelId() const { return _nowConfigLevelId; }
    int32_t PlayIndex() const { return _data.playIndex; }
    void SetPlayIndex(int32_t value) { _data.playIndex = value; }
    int32_t CollectCoin() const { return _data.collectCoin; }
    void SetCollectCoin(int32_t value) { _data.collectCoin = value; }
    bool HasShowGuide() const { return _data.hasShowGuide; }
    void SetHasShowGuide(bool value) { _data.hasShowGuide = value; }
    int32_t configLevelId() const { return _data.configLevelId; }
    void SetconfigLevelId(int32_t value) { _data.configLevelId = value; }
    QuestionLevel LevelConfig() { return GetQuizConfig(_nowConfigLevelId); }

    const QuestionData& data() const { return _data; }
    // Replaces the level table (and empties the cache); for tools and tests.
    void SetLevelTable(std::vector<QuestionLevel> table);
    bool HasLevelTable() const { return _levelTable.has_value(); }
    // The level table, read on first use.
    const std::vector<QuestionLevel>& LevelTable();

    // The record as stored, and back; a text that is not a record gives none.
    static std::string ToStoredText(const QuestionData& data);
    static std::optional<QuestionData> FromStoredText(const std::string& text);

private:
    QuestionModel();
    void Load();

    QuestionData _data;
    std::map<int32_t, QuestionLevel> _levelDic;
    int32_t _nowConfigLevelId = 0;
    std::optional<std::vector<QuestionLevel>> _levelTable;
};

}  // namespace Main::Question::Quiz
