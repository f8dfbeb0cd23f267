#include "bridge/AndroidAppBase.h"

#include "bridge/Log.h"
#include "platform/core/Errors.h"
#include "platform/core/JsonDepth.h"
#include "platform/java/JavaCall.h"
#include "platform/java/JavaClass.h"
#include "platform/java/Jvm.h"

namespace MobileApp {

using manna::core::ShellError;
using manna::java::JavaClass;
using manna::java::JavaError;
using manna::java::JavaObject;

std::string AndroidAppBase::PlayerClass = "manna.host.Player";
std::optional<std::string> AndroidAppBase::ILaneOnMethod;
nlohmann::ordered_json AndroidAppBase::_jObject;
std::optional<std::string> AndroidAppBase::_jsonString;
std::optional<std::string> AndroidAppBase::_bridgeClass;
std::optional<std::string> AndroidAppBase::_bridgeInstance;
std::optional<std::string> AndroidAppBase::_iLaneClass;
nlohmann::ordered_json AndroidAppBase::_bridgeJObject;
nlohmann::ordered_json AndroidAppBase::_iLaneJObject;
// Map nodes do not move when entries are added, so pointers to the stored names stay valid. The
// std::less<> comparator lets find take a string_view without building a string.
std::map<std::string, std::string, std::less<>> AndroidAppBase::_bridgeMethods;

namespace {

// Returns a reference into root, so the result is valid only while root lives unchanged. A missing
// key and a null raise the same error.
const nlohmann::ordered_json& RequireObject(const nlohmann::ordered_json& root, const char* name) {
    auto it = root.find(name);
    if (it == root.end() || it->is_null())
        throw ShellError(std::string("Failed to read the bridge descriptor: no '") + name +
                         "' object");
    if (!it->is_object())
        throw ShellError(std::string("Failed to read the bridge descriptor: '") + name +
                         "' is not an object");
    return *it;
}

}  // namespace

// The string "on" comes back without quotes, the number 5 as "5" and true as "true".
std::optional<std::string> AndroidAppBase::MemberAsString(const nlohmann::ordered_json& object,
                                                          const std::string& name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_object() || it->is_array())
        throw ShellError("Failed to read the bridge descriptor: '" + name + "' is not a string");
    return it->dump();
}

// Builds the whole result in a local and changes no static state, so a text can be checked without
// affecting the bridge. Missing class, instance or "on" names are left as nullopt here; missing
// "bridge" or "ILane" objects raise.
AndroidAppBase::Descriptor AndroidAppBase::ParseDescriptor(const std::optional<std::string>& text) {
    Descriptor d;
    // An absent text becomes "null", which parses correctly and is then refused by the object
    // check. The depth is checked first so that the parser never sees text nested too deeply.
    if (auto deep = manna::core::CheckJsonDepth(text.value_or("null")))
        throw ShellError("Failed to read the bridge descriptor: " + *deep);
    try {
        d.root = nlohmann::ordered_json::parse(text.value_or("null"));
    } catch (const nlohmann::json::exception& e) {
        throw ShellError(std::string("Failed to read the bridge descriptor: ") + e.what());
    }
    if (!d.root.is_object())
        throw ShellError("Failed to read the bridge descriptor: the text is not a JSON object");
    // Copies the sub-object, so d.bridge stays valid when the caller later moves d.root away.
    d.bridge = RequireObject(d.root, "bridge");
    d.bridgeClass = MemberAsString(d.bridge, "clazz");
    d.bridgeInstance = MemberAsString(d.bridge, "instance");
    d.lane = RequireObject(d.root, "ILane");
    d.laneClass = MemberAsString(d.lane, "clazz");
    d.laneOn = MemberAsString(d.lane, "on");
    return d;
}

void AndroidAppBase::DiscoverDescriptor() {
    const JavaObject activity =
        JavaClass::Find(PlayerClass).GetStatic<JavaObject>("currentActivity");
    std::optional<std::string> text = activity.ToString();
    // Makes a null answer from toString the literal text "null", so _jsonString holds a value
    // whenever parsing starts.
    if (!text)
        text = "null";
    _jsonString = text;
    // Parsing goes into a local first: if it raises, the fields below keep their earlier values,
    // and only _jsonString already holds the new text.
    Descriptor d = ParseDescriptor(text);
    _jObject = std::move(d.root);
    _bridgeJObject = std::move(d.bridge);
    _bridgeClass = std::move(d.bridgeClass);
    _bridgeInstance = std::move(d.bridgeInstance);
    _iLaneJObject = std::move(d.lane);
    _iLaneClass = std::move(d.laneClass);
    ILaneOnMethod = std::move(d.laneOn);
}

namespace {

// One call form: the host method named by the descriptor's member, with the
// signature of Call<R>(name, Args...) as the wrappers below make it.
template <typename R, typename... Args>
void ResolveCall(JNIEnv* env, manna::java::ClassInfo& cls, const nlohmann::ordered_json& bridge,
                 const char* logicalName) {
    try {
        if (const auto name = AndroidAppBase::MemberAsString(bridge, logicalName))
            cls.Method(env, *name, manna::java::detail::Signature<R, Args...>(), false);
    } catch (const std::exception&) {
    }
}

}  // namespace

void AndroidAppBase::PrepareBridgeCalls(const JavaObject& hostBridge,
                                        const nlohmann::ordered_json& bridge) {
    if (!hostBridge)
        return;
    using S = OptString;
    JNIEnv* env = manna::java::Jvm::Env();
    auto& cls = hostBridge.Class(env);
    ResolveCall<void, S, int32_t, S>(env, cls, bridge, "on");
    ResolveCall<void, S, int32_t, bool, S>(env, cls, bridge, "Do");
    ResolveCall<bool, S, int32_t, S>(env, cls, bridge, "Is");
    ResolveCall<bool, S, S, int32_t>(env, cls, bridge, "open");
    ResolveCall<void, S, int32_t, bool, S, JavaObject>(env, cls, bridge, "set");
    ResolveCall<int32_t, S, int32_t, S>(env, cls, bridge, "get_int");
    ResolveCall<S, S, int32_t, S>(env, cls, bridge, "get_string");
    ResolveCall<int64_t, S, int32_t, S>(env, cls, bridge, "get_long");
    ResolveCall<float, S, int32_t, S>(env, cls, bridge, "get_float");
    ResolveCall<double, S, int32_t, S>(env, cls, bridge, "get_double");
    ResolveCall<JavaObject, S, int32_t, S>(env, cls, bridge, "get_object");
}

// The order matters: the descriptor gives the names for the bridge lookup and the proxy, and
// SetProperty needs both _hostBridge and _proxy. A missing bridge class or instance name raises
// here, before any lookup with it.
AndroidAppBase::AndroidAppBase() {
    DiscoverDescriptor();
    if (!_bridgeClass)
        throw JavaError("The bridge descriptor names no bridge class");
    if (!_bridgeInstance)
        throw JavaError("The bridge descriptor names no bridge instance field");
    _hostBridge = JavaClass::Find(*_bridgeClass).GetStatic<JavaObject>(*_bridgeInstance);
    _proxy = AndroidProxy::Create(_iLaneClass);
    // SetProperty logs a failed bridge call instead of raising, so construction can succeed
    // although the host did not take the proxy.
    SetProperty("game", 0, false, "", _proxy);
}

// A miss is not cached, so an unknown name is searched for in the descriptor again on each call.
// The pointer returned refers to the map's own string.
const std::string* AndroidAppBase::GetBridgeMethod(std::string_view logicalName) {
    if (auto it = _bridgeMethods.find(logicalName); it != _bridgeMethods.end())
        return &it->second;
    std::optional<std::string> name = MemberAsString(_bridgeJObject, std::string(logicalName));
    if (!name)
        return nullptr;
    auto [it, _] = _bridgeMethods.emplace(std::string(logicalName), std::move(*name));
    return &it->second;
}

const std::string& AndroidAppBase::RequireBridgeMethod(std::string_view logicalName) {
    // Every forwarded call passes here with one of a few literal names: keep
    // where each one's cache entry is (entries are never removed, so the
    // address stays valid) and skip the tree walk.
    struct Slot {
        const char* literal;
        const std::string* name;
    };
    // Static and therefore shared by all instances. The address of the name is the key, so callers
    // must pass string literals; a reused buffer could match an entry made for another text. The
    // same text at two addresses simply takes two slots, both pointing to one map entry.
    static Slot slots[16] = {};
    for (const Slot& slot : slots) {
        // Slots are filled from the front and never emptied, so the first free one ends the
        // search.
        if (!slot.literal)
            break;
        if (slot.literal == logicalName.data())
            return *slot.name;
    }
    // On the first call with "on", the name is resolved through the map and stored in the first
    // free slot; the next call with that literal returns from the loop above. When all 16 slots
    // are taken, further names still work but use the map each time.
    if (const std::string* name = GetBridgeMethod(logicalName)) {
        for (Slot& slot : slots) {
            if (!slot.literal) {
                slot = {logicalName.data(), name};
                break;
            }
        }
        return *name;
    }
    throw JavaError("The bridge descriptor names no host method for '" + std::string(logicalName) +
                    "'");
}

// The method name is resolved before the host is called, so a descriptor without an "on" entry
// raises and the host sees nothing. The other forwarding methods work the same way with their own
// logical names.
void AndroidAppBase::HandleEvent(const OptString& key, int32_t intValue,
                                 const OptString& strValue) {
    _hostBridge.Call<void>(RequireBridgeMethod("on"), key, intValue, strValue);
}

void AndroidAppBase::ExecuteRequest(const OptString& key, int32_t intValue, bool boolValue,
                                    const OptString& strValue) {
    _hostBridge.Call<void>(RequireBridgeMethod("Do"), key, intValue, boolValue, strValue);
}

// The host's boolean is returned as it is; a failed call raises and is not turned into false.
bool AndroidAppBase::EvaluateCondition(const OptString& key, int32_t intValue,
                                       const OptString& strValue) {
    return _hostBridge.Call<bool>(RequireBridgeMethod("Is"), key, intValue, strValue);
}

// strValue comes before intValue here, unlike in the other operations, and the host method
// receives them in that same order.
bool AndroidAppBase::NavigateTo(const OptString& key, const OptString& strValue, int32_t intValue) {
    return _hostBridge.Call<bool>(RequireBridgeMethod("open"), key, strValue, intValue);
}

namespace {

// Step 1 of SetProperty: a boxed scalar becomes a new host object of the
// matching class; everything else is left for the call.
std::any ConvertAnyObject(const std::any& value) {
    // any_cast matches the held type exactly, with no numeric or string conversion. An int32_t 5
    // becomes a java.lang.Integer and an int64_t 5 a java.lang.Long, while a const char* matches
    // nothing and is later refused by HostFormOf.
    if (auto* v = std::any_cast<int32_t>(&value))
        return JavaClass::Find("java.lang.Integer").New(*v);
    if (auto* v = std::any_cast<std::string>(&value))
        return JavaClass::Find("java.lang.String").New(*v);
    if (auto* v = std::any_cast<int64_t>(&value))
        return JavaClass::Find("java.lang.Long").New(*v);
    if (auto* v = std::any_cast<float>(&value))
        return JavaClass::Find("java.lang.Float").New(*v);
    if (auto* v = std::any_cast<double>(&value))
        return JavaClass::Find("java.lang.Double").New(*v);
    if (auto* v = std::any_cast<bool>(&value))
        return JavaClass::Find("java.lang.Boolean").New(*v);
    return value;
}

// What the host receives for an object: null, a host object, or a proxy's
// Java side. Any other C++ value has no Java form.
JavaObject HostFormOf(const std::any& value) {
    // An empty any is the way to pass no object; it becomes a default JavaObject.
    if (!value.has_value())
        return {};
    if (auto* o = std::any_cast<JavaObject>(&value))
        return *o;
    // The proxy types are tested separately because any_cast does not see that one pointer type
    // could convert to another. The constructor's _proxy arrives through this branch, and a null
    // pointer is passed as a null object.
    if (auto* p = std::any_cast<std::shared_ptr<AndroidProxy>>(&value))
        return *p ? (*p)->Object() : JavaObject();
    if (auto* p = std::any_cast<std::shared_ptr<manna::java::JavaProxy>>(&value))
        return *p ? (*p)->Object() : JavaObject();
    throw JavaError(std::string("A value of C++ type '") + value.type().name() +
                    "' cannot be passed to the host");
}

}  // namespace

// Passes one value to the host's "set" method, with scalars boxed first. The boxing stands before
// the try, so its errors reach the caller; a missing method name, a value without a Java form and
// a failed host call are logged as two error lines.
void AndroidAppBase::SetProperty(const OptString& key, int32_t intValue, bool boolValue,
                                 const OptString& strValue, const std::any& anyObject) {
    const std::any converted = ConvertAnyObject(anyObject);
    try {
        const std::string& method = RequireBridgeMethod("set");
        _hostBridge.Call<void>(method, key, intValue, boolValue, strValue, HostFormOf(converted));
    } catch (const std::exception& e) {
        Log::Error(e.what());
        Log::Error(kMissingPlayerLine);
    }
}

// The template argument names the result type, so it has to agree with what the host method behind
// "get_int" returns. The other Retrieve methods differ only in that type and in the logical name.
int32_t AndroidAppBase::RetrieveIntValue(const OptString& key, int32_t intValue,
                                         const OptString& strValue) {
    return _hostBridge.Call<int32_t>(RequireBridgeMethod("get_int"), key, intValue, strValue);
}

// Asks for an OptString, the same type used for the string parameters, and returns it unchanged.
OptString AndroidAppBase::RetrieveString(const OptString& key, int32_t intValue,
                                         const OptString& strValue) {
    return _hostBridge.Call<OptString>(RequireBridgeMethod("get_string"), key, intValue, strValue);
}

int64_t AndroidAppBase::RetrieveLong(const OptString& key, int32_t intValue,
                                     const OptString& strValue) {
    return _hostBridge.Call<int64_t>(RequireBridgeMethod("get_long"), key, intValue, strValue);
}

float AndroidAppBase::RetrieveFloat(const OptString& key, int32_t intValue,
                                    const OptString& strValue) {
    return _hostBridge.Call<float>(RequireBridgeMethod("get_float"), key, intValue, strValue);
}

double AndroidAppBase::RetrieveDouble(const OptString& key, int32_t intValue,
                                      const OptString& strValue) {
    return _hostBridge.Call<double>(RequireBridgeMethod("get_double"), key, intValue, strValue);
}

// The result is a host object; turning it into a C++ value is left to the caller.
HostObject AndroidAppBase::RetrieveObject(const OptString& key, int32_t intValue,
                                          const OptString& strValue) {
    return _hostBridge.Call<JavaObject>(RequireBridgeMethod("get_object"), key, intValue, strValue);
}

// Makes no bridge call itself: the listener is moved into the proxy that the constructor created
// and offered to the host under "game".
void AndroidAppBase::RegisterAction(ConfigurationListener listener) {
    _proxy->RegisterAction(std::move(listener));
}

}  // namespace MobileApp
