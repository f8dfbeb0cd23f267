#pragma once
// One question of the quiz: its text, the text of the right answer and the
// four answer texts in button order. Any text may be absent. An answer is
// right when its text equals rightAnswer exactly (ordinal comparison).

#include <optional>
#include <string>

namespace Main::Question::Quiz {

struct QuestionLevel {
    std::optional<std::string> quizTitle;
    std::optional<std::string> rightAnswer;
    std::optional<std::string> quizAnswer_A;
    std::optional<std::string> quizAnswer_B;
    std::optional<std::string> quizAnswer_C;
    std::optional<std::string> quizAnswer_D;

    bool operator==(const QuestionLevel&) const = default;
};

}  // namespace Main::Question::Quiz
