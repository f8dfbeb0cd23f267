/*
 * Turns live-card requests into log lines. Each operation that reports passes its arguments to one
 * of three formatters, or uses a fixed text, and hands the result to Write. Joined lists bare
 * values by position, Labelled puts a name before each value, and WeekStrip prints the two weekly
 * lists. The formatters take pointers or references to the caller's arguments and keep none of
 * them after returning.
 */
#include "device/LiveActivityBridge.h"

#include <initializer_list>

#include "platform/framework/Log.h"

namespace {

using Text = LiveActivityBridge::Text;

// The one way out to the log: the prefix is added here, so callers pass only the text after it.
void Write(const std::string& line) {
    manna::framework::Log::Info("[LiveActivity] " + line);
}

// Each label followed by its text; an absent text adds nothing.
std::string Labelled(std::initializer_list<std::pair<const char*, const Text*>> parts) {
    // The labels carry their own separators and the first one also carries the opening words of
    // the line, so nothing is inserted between parts. The label of an absent text is still
    // written, which keeps the fields recognisable.
    std::string out;
    for (const auto& [label, text] : parts)
        out += std::string(label) + text->value_or("");
    return out;
}

// Values are told apart by position alone, so an absent text keeps its place between the commas:
// "a", absent, "c" gives "a, , c".
std::string Joined(std::initializer_list<const Text*> texts) {
    std::string out;
    bool first = true;
    for (const Text* text : texts) {
        if (!first)
            out += ", ";
        first = false;
        out += text->value_or("");
    }
    return out;
}

// The lists are printed independently and may differ in length; no day is paired with its count.
// The days M,T,W with the counts 1,0 give "abbrs=[M,T,W], checks=[1,0]".
std::string WeekStrip(const LiveActivityBridge::Texts& abbrs,
                      const LiveActivityBridge::Counts& checkins) {
    std::string out = "abbrs=[";
    // The optional is tested before its size is read, so an absent list ends the loop at once. The
    // comma goes before each entry but the first, leaving none at the end.
    for (size_t i = 0; abbrs && i < abbrs->size(); ++i)
        out += (i ? "," : "") + (*abbrs)[i];
    out += "], checks=[";
    for (size_t i = 0; checkins && i < checkins->size(); ++i)
        out += (i ? "," : "") + std::to_string((*checkins)[i]);
    return out + "]";
}

}  // namespace

void LiveActivityBridge::StartLiveActivity(const Text& appName, const Text& centerText,
                                           const Text& leftButtonText, const Text& rightButtonText,
                                           const Text& leftButtonBackgroundName,
                                           const Text& rightButtonBackgroundName,
                                           const Text& backgroundColorName) {
    Write("StartLiveActivity called with: " +
          Joined({&appName, &centerText, &leftButtonText, &rightButtonText,
                  &leftButtonBackgroundName, &rightButtonBackgroundName, &backgroundColorName}));
}

void LiveActivityBridge::StopLiveActivity(const Text& centerText, const Text& leftButtonText,
                                          const Text& rightButtonText,
                                          const Text& leftButtonBackgroundName,
                                          const Text& rightButtonBackgroundName,
                                          const Text& backgroundColorName) {
    // There is no app name here, so the first value in this line is the centre text, while in
    // StartLiveActivity's line it is the second.
    Write("StopLiveActivity called with: " +
          Joined({&centerText, &leftButtonText, &rightButtonText, &leftButtonBackgroundName,
                  &rightButtonBackgroundName, &backgroundColorName}));
}

void LiveActivityBridge::StartLiveActivityType1(const Text& centerText, const Text& dependentText,
                                                const Text& topLeftImageName,
                                                const Text& topRightImageName,
                                                const Text& topRightText,
                                                const Text& backgroundImageName) {
    // The first two texts share the opening: "Daily verse" and "Psalm 23:1" give "called with:
    // Daily verse / Psalm 23:1", and the named fields follow.
    Write(Labelled({{"StartLiveActivityType1 called with: ", &centerText},
                    {" / ", &dependentText},
                    {", topLeft=", &topLeftImageName},
                    {", topRight=", &topRightImageName},
                    {", topRightText=", &topRightText},
                    {", bgImage=", &backgroundImageName}}));
}

void LiveActivityBridge::StopLiveActivityType1(const Text& centerText, const Text& topLeftImageName,
                                               const Text& topRightImageName,
                                               const Text& topRightText,
                                               const Text& backgroundImageName) {
    // The logged name ends in WithParams, unlike the method's own, so a search of the log has to
    // use that form. The Type2 and Type3 stops do the same.
    Write(Labelled({{"StopLiveActivityType1WithParams called with: centerText=", &centerText},
                    {", topLeft=", &topLeftImageName},
                    {", topRight=", &topRightImageName},
                    {", topRightText=", &topRightText},
                    {", bgImage=", &backgroundImageName}}));
}

void LiveActivityBridge::StartLiveActivityType2() {
    Write("StartLiveActivityType2 called (no params; assets decided by time of day)");
}

void LiveActivityBridge::StopLiveActivityType2(const Text& topLeftImageName,
                                               const Text& dayBackgroundImageName,
                                               const Text& nightBackgroundImageName,
                                               const Text& clockImageName,
                                               const Text& backgroundColorName) {
    Write(Labelled({{"StopLiveActivityType2WithParams called with: topLeft=", &topLeftImageName},
                    {", dayBG=", &dayBackgroundImageName},
                    {", nightBG=", &nightBackgroundImageName},
                    {", clock=", &clockImageName},
                    {", bgColor=", &backgroundColorName}}));
}

void LiveActivityBridge::StartLiveActivityType3(const Texts& weekDayAbbrs,
                                                const Counts& weekCheckins) {
    Write("StartLiveActivityType3 called with: " + WeekStrip(weekDayAbbrs, weekCheckins));
}

void LiveActivityBridge::StopLiveActivityType3(const Texts& weekDayAbbrs,
                                               const Counts& weekCheckins) {
    Write("StopLiveActivityType3WithParams called with: " + WeekStrip(weekDayAbbrs, weekCheckins));
}

// The parameters are unnamed because nothing reads them.
void LiveActivityBridge::StopAllLiveActivities(const Text&, const Text&, const Text&, const Text&,
                                               const Text&, const Text&) {}
