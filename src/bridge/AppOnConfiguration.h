#pragma once
// One host event as the listeners receive it: the action identifier, its
// integer argument (for ad events, the ad position id) and its string
// argument. A value record; listeners run on the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace MobileApp {

class AppOnConfiguration {
public:
    AppOnConfiguration() = default;
    AppOnConfiguration(std::string key, int32_t intValue, std::string stringValue)
        : key_(std::move(key)), intValue_(intValue), stringValue_(std::move(stringValue)) {}

    const std::string& Key() const { return key_; }
    void SetKey(std::string value) { key_ = std::move(value); }
    int32_t IntValue() const { return intValue_; }
    void SetIntValue(int32_t value) { intValue_ = value; }
    const std::string& StringValue() const { return stringValue_; }
    void SetStringValue(std::string value) { stringValue_ = std::move(value); }

    bool operator==(const AppOnConfiguration&) const = default;

private:
    std::string key_;
    int32_t intValue_ = 0;
    std::string stringValue_;
};

// A configuration listener. Lists of them keep registration order; the same
// listener registered twice runs twice; there is no removal.
using ConfigurationListener = std::function<void(const AppOnConfiguration&)>;

}  // namespace MobileApp
