#pragma once
// The quiz level table: the file "Config/quiz_levels.json" of the game's
// package, {"levels": [{"quizTitle": ..., "rightAnswer": ..., "quizAnswer_A":
// ... "quizAnswer_D": ...}, ...]} in level order. Each text is a string, or
// null or absent for an absent text. A table is refused whole when it is too
// big (over kMaxBytes or kMaxLevels), too deep, not JSON, or not of that
// shape; the error says what was wrong and where.

#include <optional>
#include <string>
#include <vector>

#include "quiz/QuestionLevel.h"

namespace Main::Question::Quiz {

class QuizLevelTable {
public:
    QuizLevelTable() = delete;
    static constexpr const char* kAddress = "Config/quiz_levels.json";
    static constexpr size_t kMaxBytes = 1 << 20;
    static constexpr size_t kMaxLevels = 10000;
    static constexpr int kMaxDepth = 8;

    // The levels, or none with error set ("level 3: 'quizAnswer_B' must be a
    // string, found number").
    static std::optional<std::vector<QuestionLevel>> Parse(const std::string& text,
                                                           std::string& error);
    // The table of the running resource module; none with error set when it
    // is missing or malformed.
    static std::optional<std::vector<QuestionLevel>> Load(std::string& error);
};

}  // namespace Main::Question::Quiz
