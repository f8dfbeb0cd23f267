#pragma once
// The bridge where no native host exists (editor, tests, desktop runs without
// a JVM). Every query has a fixed answer (MobileDefault for unknown keys); the
// ad requests that would make the host report events deliver the simulated
// events to the listeners at once, on the calling thread, before returning,
// with no guard: a listener's failure reaches the caller. Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "bridge/IAppBase.h"

namespace MobileApp {

class EmptyAppBase : public IAppBase {
public:
    static constexpr const char* kAppName = "Manna";

    EmptyAppBase() = default;

    void HandleEvent(const OptString& key, int32_t intValue, const OptString& strValue) override;
    void ExecuteRequest(const OptString& key, int32_t intValue, bool boolValue,
                        const OptString& strValue) override;
    // CallShowAD simulates a show for every position: displayed, rewarded
    // (rewarded position 1 only), closed; and answers true.
    bool EvaluateCondition(const OptString& key, int32_t intValue,
                           const OptString& strValue) override;
    bool NavigateTo(const OptString& key, const OptString& strValue, int32_t intValue) override;
    void SetProperty(const OptString& key, int32_t intValue, bool boolValue,
                     const OptString& strValue, const std::any& anyObject) override;
    int32_t RetrieveIntValue(const OptString& key, int32_t intValue,
                             const OptString& strValue) override;
    OptString RetrieveString(const OptString& key, int32_t intValue,
                             const OptString& strValue) override;
    int64_t RetrieveLong(const OptString& key, int32_t intValue,
                         const OptString& strValue) override;
    float RetrieveFloat(const OptString& key, int32_t intValue, const OptString& strValue) override;
    double RetrieveDouble(const OptString& key, int32_t intValue,
                          const OptString& strValue) override;
    HostObject RetrieveObject(const OptString& key, int32_t intValue,
                              const OptString& strValue) override;
    void RegisterAction(ConfigurationListener listener) override;

    // The UTC clock in ticks (100 ns units since 0001-01-01); tests replace it.
    using TicksClock = std::function<int64_t()>;
    static void SetClock(TicksClock clock);
    static int64_t UtcTicks();

private:
    std::vector<ConfigurationListener> _onActions;
};

}  // namespace MobileApp
