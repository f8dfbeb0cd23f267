#pragma once
// The quiz as the sample game logic plays it once the game has started: one
// series through the real panel, with the scripted answers right, wrong,
// right, the guide and the reward dialog claimed, each step in the log
// ("[QuizDemo] ..."). Main thread.

namespace Main::Question::Quiz::Demo {

// Starts the series; a second call starts nothing. A package without the
// quiz's UI package or levels plays nothing (a warning says so).
void PlayScriptedSeries();
bool SeriesStarted();
// True once the panel is disposed.
bool SeriesFinished();

}  // namespace Main::Question::Quiz::Demo
