#pragma once
// The quiz progress record, as it is kept in the key-value store.

#include <cstdint>

namespace Main::Question::Quiz {

struct QuestionData {
    // Position of the current question within the series, from 1; 4 after
    // the third question until the next reset.
    int32_t playIndex = 1;
    // Coins collected in the current series.
    int32_t collectCoin = 0;
    // Number of the level to show next; never reset with the series.
    int32_t configLevelId = 1;
    bool hasShowGuide = false;

    bool operator==(const QuestionData&) const = default;
};

}  // namespace Main::Question::Quiz
