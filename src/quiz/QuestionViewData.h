#pragma once
// The quiz panel's view data: where it was opened from and its view name.

#include <string>

namespace Main::Question::Quiz {

struct QuestionViewData {
    std::string viewFrom;
    std::string viewName;
};

}  // namespace Main::Question::Quiz
