/*
 * Reads static fields, calls static methods and constructs objects through the class's cached
 * record. Each template takes the thread's env, gets an id from ClassInfo, makes the JNI call and
 * converts the answer with the helpers that instance calls use too. A field's declared type is
 * compared with R before the read, because JNI does not check that the accessor matches the field.
 */
#pragma once
// Templates of JavaClass (included by JavaClass.h; not included directly).

#include "platform/java/JavaCall.h"

namespace manna::java {

namespace detail {
[[noreturn]] void RaiseFieldType(const ClassInfo& cls, std::string_view field,
                                 const std::string& declared, std::string_view wanted);
}

template <typename R>
R JavaClass::GetStatic(std::string_view field) const {
    JNIEnv* env = Jvm::Env();
    ClassInfo& cls = *info_;
    const ClassInfo::Field& f = cls.StaticField(env, field);
    const std::string_view want = detail::Result<R>::sig;
    // In a JNI signature 'L' starts a class and '[' an array, so "Ljava/lang/Object;" and "[I" are
    // objects while "I" is not.
    const bool isObject = f.signature[0] == 'L' || f.signature[0] == '[';
    if constexpr (std::is_same_v<R, JavaObject>) {
        if (!isObject)
            detail::RaiseFieldType(cls, field, f.signature, want);
        return detail::FinishObject<R>(env, cls, field, env->GetStaticObjectField(get(), f.id));
    } else {
        // Anything but JavaObject needs an exact match, with no widening or narrowing: a long
        // field ("J") read as int32_t raises.
        if (f.signature != want)
            detail::RaiseFieldType(cls, field, f.signature, want);
        if constexpr (std::is_same_v<R, bool>) {
            return env->GetStaticBooleanField(get(), f.id) != JNI_FALSE;
        } else if constexpr (std::is_same_v<R, int32_t>) {
            return env->GetStaticIntField(get(), f.id);
        } else if constexpr (std::is_same_v<R, int64_t>) {
            return env->GetStaticLongField(get(), f.id);
        } else if constexpr (std::is_same_v<R, float>) {
            return env->GetStaticFloatField(get(), f.id);
        } else if constexpr (std::is_same_v<R, double>) {
            return env->GetStaticDoubleField(get(), f.id);
        } else {
            return detail::FinishObject<R>(env, cls, field, env->GetStaticObjectField(get(), f.id));
        }
    }
}

template <typename R, typename... Args>
R JavaClass::CallStatic(std::string_view method, const Args&... args) const {
    JNIEnv* env = Jvm::Env();
    ClassInfo& cls = *info_;
    const jmethodID id = cls.Method(env, method, detail::Signature<R, Args...>(), true);
    static_assert(sizeof...(Args) <= detail::ArgRefs::kCapacity, "too many arguments");
    detail::ArgRefs refs(env);
    jvalue values[sizeof...(Args) + 1] = {detail::ArgOf<Args>::To(env, refs, args)...};
    return detail::InvokeStatic<R>(env, cls, method, id, values);
}

template <typename... Args>
JavaObject JavaClass::New(const Args&... args) const {
    JNIEnv* env = Jvm::Env();
    ClassInfo& cls = *info_;
    // JNI looks constructors up as instance methods named "<init>" that return void, whatever
    // class they build.
    const jmethodID id = cls.Method(env, "<init>", detail::Signature<void, Args...>(), false);
    static_assert(sizeof...(Args) <= detail::ArgRefs::kCapacity, "too many arguments");
    detail::ArgRefs refs(env);
    jvalue values[sizeof...(Args) + 1] = {detail::ArgOf<Args>::To(env, refs, args)...};
    jobject local = env->NewObjectA(get(), id, values);
    // A constructor that throws gives a null reference and a pending exception; FinishObject
    // checks for the exception first, so it raises and no empty handle is returned.
    return detail::FinishObject<JavaObject>(env, cls, "<init>", local);
}

}  // namespace manna::java
