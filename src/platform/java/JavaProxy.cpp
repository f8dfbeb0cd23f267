/*
 * Routes calls that Java makes on a proxy object to the C++ object behind it. Bind files the
 * object under a fresh number in a process-wide table and hands that number to the Java helper.
 * Invoke0 receives the number with each call, looks up the object, converts the arguments with
 * ToManaged, runs the virtual Invoke and returns its answer, or turns a C++ exception into a Java
 * one. The table holds weak references, so it never keeps a proxy alive, and the destructor
 * removes the entry.
 */
#include "platform/java/JavaProxy.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/java/JavaClass.h"
#include "platform/java/JniCore.h"

namespace manna::java {

namespace {

// Live proxies by handle. Never destroyed, so that host threads calling in
// during process exit find an intact table.
struct Registry {
    std::mutex mutex;
    std::unordered_map<int64_t, std::weak_ptr<JavaProxy>> proxies;
    // Starts at 1 because a handle_ of 0 marks a proxy that was never bound.
    std::atomic<int64_t> next{1};
};
Registry& Proxies() {
    static auto& registry = *new Registry;
    return registry;
}

// Turns the weak entry into a shared_ptr under the lock, then releases the lock. The caller's
// pointer keeps the proxy alive during the call, and Invoke runs unlocked, so a handler may itself
// bind or destroy proxies.
std::shared_ptr<JavaProxy> FindProxy(int64_t handle) {
    Registry& r = Proxies();
    std::lock_guard lock(r.mutex);
    auto it = r.proxies.find(handle);
    return it == r.proxies.end() ? nullptr : it->second.lock();
}

JavaProxy::Args ToManagedArgs(JNIEnv* env, jobjectArray args) {
    if (!args)
        return std::nullopt;
    const jsize count = env->GetArrayLength(args);
    std::vector<std::any> values;
    values.reserve(static_cast<size_t>(count));
    for (jsize i = 0; i < count; ++i) {
        LocalRef<jobject> element(env, env->GetObjectArrayElement(args, i));
        ThrowIfPending(env, "reading proxy arguments");
        values.push_back(ToManaged(env, element.get()));
    }
    return values;
}

jobject JNICALL Invoke0(JNIEnv* env, jclass, jlong handle, jstring method, jobjectArray args) {
    try {
        auto proxy = FindProxy(handle);
        if (!proxy)
            return nullptr;
        const std::optional<std::string> name = FromJavaString(env, method);
        JavaObject answer = proxy->Invoke(name, ToManagedArgs(env, args));
        // answer gives up its reference when the block ends, so Java gets a separate local
        // reference.
        return answer ? env->NewLocalRef(answer.get()) : nullptr;
    } catch (const std::exception& e) {
        // A C++ exception must not unwind into JVM frames. A Java exception that is already
        // pending is left in place and reaches the caller instead.
        if (!env->ExceptionCheck())
            ThrowRuntimeException(env, e.what());
    } catch (...) {
        if (!env->ExceptionCheck())
            ThrowRuntimeException(env, "native proxy call failed");
    }
    return nullptr;
}

void RegisterHelper(JNIEnv* env, const JavaClass& helper) {
    static std::once_flag once;
    // If registration throws, call_once stays open and the next Bind tries again.
    std::call_once(once, [&] {
        static const JNINativeMethod methods[] = {
            {const_cast<char*>("invoke0"),
             const_cast<char*>("(JLjava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;"),
             reinterpret_cast<void*>(&Invoke0)}};
        if (env->RegisterNatives(helper.get(), methods, 1) != JNI_OK) {
            ThrowIfPending(env, "registering the native proxy handler");
            throw JavaError("Failed to register the native proxy handler");
        }
    });
}

}  // namespace

// The type checks pick the exact type stored in the any. Boxes without a branch here, such as
// Short or Character, come back as JavaObject.
std::any ToManaged(JNIEnv* env, jobject value) {
    if (!value)
        return {};
    const JniCore& core = JniCore::Get(env);
    // value is not null here, so value_or only unwraps the optional and the any holds a plain
    // std::string.
    if (env->IsInstanceOf(value, core.stringClass))
        return FromJavaString(env, static_cast<jstring>(value)).value_or("");
    if (env->IsInstanceOf(value, core.integerClass)) {
        const jint v = env->CallIntMethod(value, core.integerValue);
        ThrowIfPending(env, "unboxing an Integer");
        return static_cast<int32_t>(v);
    }
    if (env->IsInstanceOf(value, core.longClass)) {
        const jlong v = env->CallLongMethod(value, core.longValue);
        ThrowIfPending(env, "unboxing a Long");
        return static_cast<int64_t>(v);
    }
    if (env->IsInstanceOf(value, core.booleanClass)) {
        const jboolean v = env->CallBooleanMethod(value, core.booleanValue);
        ThrowIfPending(env, "unboxing a Boolean");
        return v != JNI_FALSE;
    }
    if (env->IsInstanceOf(value, core.floatClass)) {
        const jfloat v = env->CallFloatMethod(value, core.floatValue);
        ThrowIfPending(env, "unboxing a Float");
        return static_cast<float>(v);
    }
    if (env->IsInstanceOf(value, core.doubleClass)) {
        const jdouble v = env->CallDoubleMethod(value, core.doubleValue);
        ThrowIfPending(env, "unboxing a Double");
        return static_cast<double>(v);
    }
    return JavaObject::FromLocal(env, value);
}

JavaProxy::~JavaProxy() {
    if (!handle_)
        return;
    Registry& r = Proxies();
    std::lock_guard lock(r.mutex);
    r.proxies.erase(handle_);
}

void JavaProxy::Bind(const std::string& interfaceName) {
    JNIEnv* env = Jvm::Env();
    const JavaClass helper = JavaClass::Find(kHelperClass);
    RegisterHelper(env, helper);
    const int64_t handle = Proxies().next.fetch_add(1);
    {
        Registry& r = Proxies();
        std::lock_guard lock(r.mutex);
        // Needs an owning shared_ptr: without one weak_from_this is empty and calls to this handle
        // would answer null.
        r.proxies[handle] = weak_from_this();
    }
    // Set before the steps that can throw, so that the destructor removes the entry if the name is
    // refused or create fails.
    handle_ = handle;
    interfaceName_ = interfaceName;
    const std::optional<std::string> name =
        IsValidJavaName(interfaceName, true) ? std::optional(interfaceName) : std::nullopt;
    if (!name)
        throw JavaError("Invalid Java interface name '" + interfaceName + "'");
    object_ = helper.CallStatic<JavaObject>("create", name, handle);
}

void JavaProxy::Prepare(const std::string& interfaceName) {
    if (!IsValidJavaName(interfaceName, true))
        throw JavaError("Invalid Java interface name '" + interfaceName + "'");
    JavaClass::Find(kHelperClass).CallStatic<void>("prepare", interfaceName);
}

JavaObject JavaProxy::Invoke(const std::optional<std::string>& method, const Args& args) {
    return DefaultInvoke(method, args);
}

JavaObject JavaProxy::DefaultInvoke(const std::optional<std::string>&, const Args&) {
    return {};
}

}  // namespace manna::java
