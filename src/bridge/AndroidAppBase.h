#pragma once
// The bridge to the Android host. Construction reads the bridge descriptor
// (the JSON text that the player's current activity answers to toString),
// finds the host's bridge object from it, and hands the host a callback proxy
// under "game". Each operation is then one call of the bridge object's method
// for its logical name ("on", "Do", "Is", ...), with exactly the declared
// parameter types. Only SetProperty is guarded; every other failure reaches
// the caller as an error. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/AndroidProxy.h"
#include "bridge/IAppBase.h"

namespace MobileApp {

class AndroidAppBase : public IAppBase {
public:
    // The error line that follows a failed SetProperty.
    static constexpr const char* kMissingPlayerLine = "主Activity必须提供引擎播放器成员对象";

    // Raises when the descriptor is missing or malformed, or the bridge
    // object cannot be found; nothing falls back to the empty host.
    AndroidAppBase();

    void HandleEvent(const OptString& key, int32_t intValue, const OptString& strValue) override;
    void ExecuteRequest(const OptString& key, int32_t intValue, bool boolValue,
                        const OptString& strValue) override;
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

    const HostObject& HostBridge() const { return _hostBridge; }
    const std::shared_ptr<AndroidProxy>& Proxy() const { return _proxy; }

    // The dotted name of the player class whose static "currentActivity"
    // answers the descriptor; set from the host settings.
    static std::string PlayerClass;
    // "ILane"."on": the callback method through which the host reports events.
    static std::optional<std::string> ILaneOnMethod;

    // What a descriptor text gives (null text reads as "null"). Raises
    // manna::core::ShellError saying what is wrong; pure, any thread.
    struct Descriptor {
        nlohmann::ordered_json root;
        nlohmann::ordered_json bridge;
        nlohmann::ordered_json lane;
        std::optional<std::string> bridgeClass;
        std::optional<std::string> bridgeInstance;
        std::optional<std::string> laneClass;
        std::optional<std::string> laneOn;
    };
    static Descriptor ParseDescriptor(const std::optional<std::string>& text);
    // A descriptor member as a string: absent or null gives nullopt, numbers
    // and booleans their JSON text; objects and arrays raise.
    static std::optional<std::string> MemberAsString(const nlohmann::ordered_json& object,
                                                     const std::string& name);

    // Resolves the ids of the host methods the bridge calls, for every call
    // form it uses, on the host bridge object's class, as its first calls
    // would (the ids are cached with the class): the warm-up does it when the
    // host starts, so the game's first frame finds them. Calls none of them;
    // a method the host lacks is left for its first call, which reports it.
    // Any thread.
    static void PrepareBridgeCalls(const manna::java::JavaObject& hostBridge,
                                   const nlohmann::ordered_json& bridgeDescriptor);

    // The logical-to-host method names resolved so far (diagnostics, tests).
    static const std::map<std::string, std::string, std::less<>>& BridgeMethods() {
        return _bridgeMethods;
    }

private:
    static void DiscoverDescriptor();
    // The host method for a logical name, cached once found; null when the
    // descriptor names none (and nothing is cached).
    static const std::string* GetBridgeMethod(std::string_view logicalName);
    static const std::string& RequireBridgeMethod(std::string_view logicalName);

    HostObject _hostBridge;
    std::shared_ptr<AndroidProxy> _proxy;

    static nlohmann::ordered_json _jObject;
    static std::optional<std::string> _jsonString;
    static std::optional<std::string> _bridgeClass;
    static std::optional<std::string> _bridgeInstance;
    static std::optional<std::string> _iLaneClass;
    static nlohmann::ordered_json _bridgeJObject;
    static nlohmann::ordered_json _iLaneJObject;
    static std::map<std::string, std::string, std::less<>> _bridgeMethods;
};

}  // namespace MobileApp
