/*
 * Turns a typed C++ call into a JNI call and its answer back into a C++ value. JavaObject::Call
 * gets the thread's env, finds the method id by the signature built from R and Args, packs the
 * arguments into jvalues and passes them to InvokeInstance; InvokeStatic is its twin for calls
 * without a target. Both pick the JNI function by result type at compile time, and object answers
 * go through FinishObject. The pending-exception check follows directly on the JNI call, because a
 * result means nothing once the Java method has thrown.
 */
#pragma once
// The call machinery behind JavaObject::Call and JavaClass (included by their
// headers; not included directly).

#include <jni.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/java/ClassInfo.h"
#include "platform/java/JavaError.h"
#include "platform/java/JavaTypes.h"
#include "platform/java/Jvm.h"
#include "platform/java/LocalRef.h"

namespace manna::java::detail {

// Raises the pending Java exception as a JavaError naming the call.
[[noreturn]] void RaiseCallFailure(JNIEnv* env, const ClassInfo& cls, std::string_view member);
[[noreturn]] void RaiseNullTarget(std::string_view member);
bool IsJavaString(JNIEnv* env, jobject value);
[[noreturn]] void RaiseNotAString(JNIEnv* env, const ClassInfo& cls, std::string_view member,
                                  jobject value);

// Returns only when nothing is pending. It has to come before further JNI work, since very few JNI
// functions may be called with an exception pending.
inline void CheckCall(JNIEnv* env, const ClassInfo& cls, std::string_view member) {
    if (env->ExceptionCheck())
        RaiseCallFailure(env, cls, member);
}

// Takes over `local`: the reference is wrapped before the check, so it is released when CheckCall
// throws as well. A null answer skips the String test and is passed on as null.
template <typename R>
R FinishObject(JNIEnv* env, const ClassInfo& cls, std::string_view member, jobject local) {
    LocalRef<jobject> ref(env, local);
    CheckCall(env, cls, member);
    if constexpr (std::is_same_v<R, JavaObject>) {
        return JavaObject::FromLocal(env, ref.get());
    } else {
        // A method declared to answer Object may answer something else.
        if (ref && !IsJavaString(env, ref.get()))
            RaiseNotAString(env, cls, member, ref.get());
        // The cast itself checks nothing; the IsJavaString test above is what makes it valid.
        return FromJavaString(env, static_cast<jstring>(ref.get()));
    }
}

// The "A" forms of the JNI calls take the arguments as one jvalue array, so a single path serves
// any number of them. Primitive results are kept in a local until the check has passed.
template <typename R>
R InvokeInstance(JNIEnv* env, ClassInfo& cls, std::string_view member, jobject target, jmethodID id,
                 const jvalue* values) {
    if constexpr (std::is_void_v<R>) {
        env->CallVoidMethodA(target, id, values);
        CheckCall(env, cls, member);
    } else if constexpr (std::is_same_v<R, bool>) {
        const jboolean r = env->CallBooleanMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r != JNI_FALSE;
    } else if constexpr (std::is_same_v<R, int32_t>) {
        const jint r = env->CallIntMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r;
    } else if constexpr (std::is_same_v<R, int64_t>) {
        const jlong r = env->CallLongMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r;
    } else if constexpr (std::is_same_v<R, float>) {
        const jfloat r = env->CallFloatMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r;
    } else if constexpr (std::is_same_v<R, double>) {
        const jdouble r = env->CallDoubleMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r;
    } else {
        return FinishObject<R>(env, cls, member, env->CallObjectMethodA(target, id, values));
    }
}

template <typename R>
R InvokeStatic(JNIEnv* env, ClassInfo& cls, std::string_view member, jmethodID id,
               const jvalue* values) {
    jclass target = cls.get();
    if constexpr (std::is_void_v<R>) {
        env->CallStaticVoidMethodA(target, id, values);
        CheckCall(env, cls, member);
    } else if constexpr (std::is_same_v<R, bool>) {
        const jboolean r = env->CallStaticBooleanMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r != JNI_FALSE;
    } else if constexpr (std::is_same_v<R, int32_t>) {
        const jint r = env->CallStaticIntMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r;
    } else if constexpr (std::is_same_v<R, int64_t>) {
        const jlong r = env->CallStaticLongMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r;
    } else if constexpr (std::is_same_v<R, float>) {
        const jfloat r = env->CallStaticFloatMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r;
    } else if constexpr (std::is_same_v<R, double>) {
        const jdouble r = env->CallStaticDoubleMethodA(target, id, values);
        CheckCall(env, cls, member);
        return r;
    } else {
        return FinishObject<R>(env, cls, member, env->CallStaticObjectMethodA(target, id, values));
    }
}

}  // namespace manna::java::detail

namespace manna::java {

template <typename R, typename... Args>
R JavaObject::Call(std::string_view method, const Args&... args) const {
    // Comes first because Class() dereferences ref_, which an empty handle does not have.
    if (!ref_)
        detail::RaiseNullTarget(method);
    JNIEnv* env = Jvm::Env();
    ClassInfo& cls = Class(env);
    const jmethodID id = cls.Method(env, method, detail::Signature<R, Args...>(), false);
    static_assert(sizeof...(Args) <= detail::ArgRefs::kCapacity, "too many arguments");
    // Declared in this scope so that it outlives the invoke: the argument conversions use it, and
    // the jvalues are read during the call.
    detail::ArgRefs refs(env);
    // The extra element keeps the array legal for a call without arguments, as C++ has no
    // zero-length arrays. Two arguments give three elements, the last one zeroed and not read by
    // JNI.
    jvalue values[sizeof...(Args) + 1] = {detail::ArgOf<Args>::To(env, refs, args)...};
    return detail::InvokeInstance<R>(env, cls, method, ref_->object, id, values);
}

}  // namespace manna::java
