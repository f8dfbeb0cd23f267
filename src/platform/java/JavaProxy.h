#pragma once
// A C++ object that implements a Java interface. The Java side is a
// java.lang.reflect.Proxy whose invocation handler (the helper class
// manna.jni.NativeProxy, shipped in the host jar) hands every call to Invoke,
// on whatever thread Java calls it. Arguments arrive as managed values: null
// as an empty std::any, String as std::string, Integer as int32_t, Long as
// int64_t, Boolean as bool, Float as float, Double as double, anything else as
// JavaObject; a call without arguments passes nullopt. equals, hashCode and
// toString are answered in Java by identity.
//
// Create proxies through a shared_ptr and call Bind once; the Java object
// may outlive the C++ one, and calls that arrive after it is gone answer null.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/java/JavaObject.h"

namespace manna::java {

class JavaProxy : public std::enable_shared_from_this<JavaProxy> {
public:
    using Args = std::optional<std::vector<std::any>>;
    static constexpr const char* kHelperClass = "manna.jni.NativeProxy";

    virtual ~JavaProxy();
    JavaProxy(const JavaProxy&) = delete;
    JavaProxy& operator=(const JavaProxy&) = delete;

    // The Java object that implements the interface; null before Bind.
    const JavaObject& Object() const { return object_; }
    const std::string& InterfaceName() const { return interfaceName_; }

    // Handles one call; any thread. An exception thrown here reaches the Java
    // caller as a RuntimeException with the same message. The answer must
    // fit the Java method's result type (null gives the type's zero).
    virtual JavaObject Invoke(const std::optional<std::string>& method, const Args& args);

    // Makes the Java proxy class for the named interface ahead of the first
    // Bind, which then finds it ready (making it takes milliseconds). Raises
    // JavaError when the interface or the helper class cannot be found.
    static void Prepare(const std::string& interfaceName);

protected:
    JavaProxy() = default;
    // Creates the Java side for the named interface (dotted name). Raises
    // JavaError when the interface or the helper class cannot be found.
    void Bind(const std::string& interfaceName);
    // What calls nobody handles answer: null.
    JavaObject DefaultInvoke(const std::optional<std::string>& method, const Args& args);

private:
    int64_t handle_ = 0;
    std::string interfaceName_;
    JavaObject object_;
};

// The managed value of a Java object, as proxy arguments are converted.
std::any ToManaged(JNIEnv* env, jobject value);

}  // namespace manna::java
