#pragma once
// The bridge contract: every request to the native host and every listener
// registration passes through these twelve operations, each addressed by an
// action identifier (MobileConst) plus fixed scalar arguments. Strings may be
// null (nullopt) and travel as such. Main thread only.

#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/AppOnConfiguration.h"
#include "platform/java/JavaObject.h"

namespace MobileApp {

using OptString = std::optional<std::string>;
// A handle to a host object; null when the host answered null.
using HostObject = manna::java::JavaObject;

class IAppBase {
public:
    virtual ~IAppBase() = default;

    virtual void HandleEvent(const OptString& key, int32_t intValue, const OptString& strValue) = 0;
    virtual void ExecuteRequest(const OptString& key, int32_t intValue, bool boolValue,
                                const OptString& strValue) = 0;
    virtual bool EvaluateCondition(const OptString& key, int32_t intValue,
                                   const OptString& strValue) = 0;
    // The string comes before the integer here, unlike every other operation.
    virtual bool NavigateTo(const OptString& key, const OptString& strValue, int32_t intValue) = 0;
    // anyObject: empty (null), a boxed int32_t, std::string, int64_t, float,
    // double or bool, a HostObject, or a callback proxy.
    virtual void SetProperty(const OptString& key, int32_t intValue, bool boolValue,
                             const OptString& strValue, const std::any& anyObject) = 0;
    virtual int32_t RetrieveIntValue(const OptString& key, int32_t intValue,
                                     const OptString& strValue) = 0;
    virtual OptString RetrieveString(const OptString& key, int32_t intValue,
                                     const OptString& strValue) = 0;
    virtual int64_t RetrieveLong(const OptString& key, int32_t intValue,
                                 const OptString& strValue) = 0;
    virtual float RetrieveFloat(const OptString& key, int32_t intValue,
                                const OptString& strValue) = 0;
    virtual double RetrieveDouble(const OptString& key, int32_t intValue,
                                  const OptString& strValue) = 0;
    virtual HostObject RetrieveObject(const OptString& key, int32_t intValue,
                                      const OptString& strValue) = 0;
    virtual void RegisterAction(ConfigurationListener listener) = 0;
};

}  // namespace MobileApp
