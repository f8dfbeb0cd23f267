// manna quiz, run as a user would: the real panel in the terminal.

#include <gtest/gtest.h>

#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace mt = manna::testing;

namespace {

// Each test keeps the player's progress in a folder of its own.
std::string Quiz(const std::string& arguments, const mt::TempDir& progress) {
    return std::string(MANNA_CLI) + " quiz --progress " + progress.File("progress.sqlite") + " " +
           arguments + " 2>&1";
}

// A scripted series shows each question with its answers, the outcome of
// each answer, the coin icon and the dialogs with their texts and buttons,
// and ends with the panel.
TEST(QuizCommand, PlaysAScriptedSeries) {
    mt::TempDir dir;
    std::string levels = R"({"levels": [)";
    for (int n = 1; n <= 3; ++n)
        levels += (n > 1 ? "," : "") + std::string(R"({"quizTitle": "Q)") + std::to_string(n) +
                  R"(", "rightAnswer": "yes", "quizAnswer_A": "no", "quizAnswer_B": "yes",
                      "quizAnswer_C": "maybe", "quizAnswer_D": "never"})";
    levels += "]}";
    const auto result = mt::RunCommandLine(
        Quiz("--config " + dir.Write("levels.json", levels) + " --answers bab", dir));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output,
              "Coin icon: x0\n"
              "Dialog: BONUS LEVEL | Complete Bible Quiz to get rewards! [START] [X]\n"
              "> START\n"
              "Question 1 of 3 (level 1): Q1\n  A) no\n  B) yes\n  C) maybe\n  D) never\n"
              "> B\nRight!\nCoin icon: x5\n"
              "Question 2 of 3 (level 2): Q2\n  A) no\n  B) yes\n  C) maybe\n  D) never\n"
              "> A\nWrong. The right answer: yes\n"
              "Question 3 of 3 (level 3): Q3\n  A) no\n  B) yes\n  C) maybe\n  D) never\n"
              "> B\nRight!\nCoin icon: x10\n"
              "Dialog: CONGRATS | x10 [CLAIM] [MORE COINS] [X]\n"
              "> CLAIM\n"
              "The quiz panel closed\n");
}

// Running out of answers leaves with the back key; bad input is one line
// and exit code 2.
TEST(QuizCommand, LeavesEarlyAndRefusesBadInput) {
    mt::TempDir dir;
    auto result = mt::RunCommandLine(Quiz("--answers q", dir));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("> back\nThe quiz panel closed\n"), std::string::npos)
        << result.output;
    struct Case {
        std::string arguments, line;
    };
    const Case cases[] = {
        {"--config " + dir.Write("bad.json", R"({"levels": [{"quizTitle": 1}]})"),
         "manna quiz: Failed to load the quiz levels '" + dir.File("bad.json") +
             "': level 1: 'quizTitle' must be a string, found number\n"},
        {"--config " + dir.File("missing.json"), "manna quiz: Failed to load the quiz levels '" +
                                                     dir.File("missing.json") +
                                                     "': no such file\n"},
        {"--answers AXB", "manna quiz: --answers takes the letters A, B, C, D and Q, got 'X'"},
    };
    for (const auto& c : cases) {
        result = mt::RunCommandLine(Quiz(c.arguments, dir));
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_EQ(result.output.rfind(c.line, 0), 0u) << result.output;
    }
}

// The player goes on where the last run left off (the same three questions
// every run was the fault), and claims or declines the reward: by --reward in
// a script, asked on standard input otherwise.
TEST(QuizCommand, KeepsProgressAndLetsThePlayerDecline) {
    mt::TempDir dir;
    auto result = mt::RunCommandLine(Quiz("--answers AAA --reward decline", dir));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Question 1 of 3 (level 1)"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Dialog: CONGRATS | x5 [CLAIM] [MORE COINS] [X]\n> X\n"
                                 "The quiz panel closed\n"),
              std::string::npos)
        << result.output;

    // The next series, and a series left halfway goes on at its question.
    result = mt::RunCommandLine(Quiz("--answers AQ", dir));
    EXPECT_NE(result.output.find("Question 1 of 3 (level 4)"), std::string::npos) << result.output;
    result = mt::RunCommandLine(Quiz("--answers Q", dir));
    EXPECT_NE(result.output.find("Question 2 of 3 (level 5)"), std::string::npos) << result.output;

    struct Case {
        std::string input, chosen;
    };
    for (const Case& c : {Case{"A\nB\nC\nn\n", "> X\n"}, Case{"A\nB\nC\ny\n", "> CLAIM\n"},
                          Case{"A\nB\nC\n\n", "> CLAIM\n"}}) {
        result = mt::RunCommandLine("printf '" + c.input + "' | " + Quiz("--fresh", dir));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("Question 1 of 3 (level 1)"), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("Claim the reward? (Y to claim, N to decline): " + c.chosen),
                  std::string::npos)
            << c.input << result.output;
    }
}

}  // namespace
