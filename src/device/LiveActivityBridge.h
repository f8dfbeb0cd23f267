#pragma once
// The game logic's requests for lock-screen live cards. This build runs on
// Android, which has none: each operation writes one information line that
// records the call and its arguments ("[LiveActivity] ..."), except
// StopAllLiveActivities, which does nothing. An absent text contributes
// nothing to its line; an absent list prints as empty brackets. Arguments are
// joined as they stand, never used as a format. Stateless; main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LiveActivityBridge {
public:
    LiveActivityBridge() = delete;
    using Text = std::optional<std::string>;
    using Texts = std::optional<std::vector<std::string>>;
    using Counts = std::optional<std::vector<int32_t>>;

    static void StartLiveActivity(const Text& appName, const Text& centerText,
                                  const Text& leftButtonText, const Text& rightButtonText,
                                  const Text& leftButtonBackgroundName,
                                  const Text& rightButtonBackgroundName,
                                  const Text& backgroundColorName);
    static void StopLiveActivity(const Text& centerText, const Text& leftButtonText,
                                 const Text& rightButtonText, const Text& leftButtonBackgroundName,
                                 const Text& rightButtonBackgroundName,
                                 const Text& backgroundColorName);
    static void StartLiveActivityType1(const Text& centerText, const Text& dependentText,
                                       const Text& topLeftImageName, const Text& topRightImageName,
                                       const Text& topRightText, const Text& backgroundImageName);
    static void StopLiveActivityType1(const Text& centerText, const Text& topLeftImageName,
                                      const Text& topRightImageName, const Text& topRightText,
                                      const Text& backgroundImageName);
    static void StartLiveActivityType2();
    static void StopLiveActivityType2(const Text& topLeftImageName,
                                      const Text& dayBackgroundImageName,
                                      const Text& nightBackgroundImageName,
                                      const Text& clockImageName, const Text& backgroundColorName);
    static void StartLiveActivityType3(const Texts& weekDayAbbrs, const Counts& weekCheckins);
    static void StopLiveActivityType3(const Texts& weekDayAbbrs, const Counts& weekCheckins);
    static void StopAllLiveActivities(const Text& centerText, const Text& leftButtonText,
                                      const Text& rightButtonText,
                                      const Text& leftButtonBackgroundName,
                                      const Text& rightButtonBackgroundName,
                                      const Text& backgroundColorName);
};
