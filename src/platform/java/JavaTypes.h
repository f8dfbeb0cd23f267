#pragma once
// How C++ values cross into Java calls and how results come back. Each
// argument type maps to one JNI type signature, so a call by name finds the
// Java method whose declared parameters are exactly those types:
//   int32_t I, bool Z, int64_t J, float F, double D,
//   std::string / std::optional<std::string> / const char*  java.lang.String,
//   std::vector<std::string>  String[],
//   JavaObject  java.lang.Object.
// Results: void, bool, int32_t, int64_t, float, double,
// std::optional<std::string> (null stays null) and JavaObject.

#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/java/JavaObject.h"
#include "platform/java/JniText.h"

namespace manna::java {

namespace detail {

// Local references made while converting arguments; freed after the call.
class ArgRefs {
public:
    explicit ArgRefs(JNIEnv* env) : env_(env) {}
    ~ArgRefs() {
        for (int i = 0; i < count_; ++i)
            env_->DeleteLocalRef(refs_[i]);
    }
    ArgRefs(const ArgRefs&) = delete;
    ArgRefs& operator=(const ArgRefs&) = delete;
    // Raises JavaError (and frees r) when kCapacity references are kept.
    jobject Keep(jobject r) {
        if (!r)
            return r;
        if (count_ == kCapacity) {
            env_->DeleteLocalRef(r);
            RaiseTooManyArguments();
        }
        refs_[count_++] = r;
        return r;
    }
    static constexpr int kCapacity = 16;

private:
    [[noreturn]] static void RaiseTooManyArguments();
    JNIEnv* env_;
    jobject refs_[kCapacity];
    int count_ = 0;
};

template <typename T>
struct Arg;

template <>
struct Arg<int32_t> {
    static constexpr std::string_view sig = "I";
    static jvalue To(JNIEnv*, ArgRefs&, int32_t v) { return jvalue{.i = v}; }
};
template <>
struct Arg<bool> {
    static constexpr std::string_view sig = "Z";
    static jvalue To(JNIEnv*, ArgRefs&, bool v) {
        return jvalue{.z = static_cast<jboolean>(v ? JNI_TRUE : JNI_FALSE)};
    }
};
template <>
struct Arg<int64_t> {
    static constexpr std::string_view sig = "J";
    static jvalue To(JNIEnv*, ArgRefs&, int64_t v) { return jvalue{.j = v}; }
};
template <>
struct Arg<float> {
    static constexpr std::string_view sig = "F";
    static jvalue To(JNIEnv*, ArgRefs&, float v) { return jvalue{.f = v}; }
};
template <>
struct Arg<double> {
    static constexpr std::string_view sig = "D";
    static jvalue To(JNIEnv*, ArgRefs&, double v) { return jvalue{.d = v}; }
};
template <>
struct Arg<std::string> {
    static constexpr std::string_view sig = "Ljava/lang/String;";
    static jvalue To(JNIEnv* env, ArgRefs& refs, const std::string& v) {
        return jvalue{.l = refs.Keep(NewJavaString(env, std::string_view(v)))};
    }
};
template <>
struct Arg<std::string_view> {
    static constexpr std::string_view sig = "Ljava/lang/String;";
    static jvalue To(JNIEnv* env, ArgRefs& refs, std::string_view v) {
        return jvalue{.l = refs.Keep(NewJavaString(env, v))};
    }
};
template <>
struct Arg<const char*> {
    static constexpr std::string_view sig = "Ljava/lang/String;";
    static jvalue To(JNIEnv* env, ArgRefs& refs, const char* v) {
        return jvalue{.l = v ? refs.Keep(NewJavaString(env, std::string_view(v))) : nullptr};
    }
};
template <>
struct Arg<std::optional<std::string>> {
    static constexpr std::string_view sig = "Ljava/lang/String;";
    static jvalue To(JNIEnv* env, ArgRefs& refs, const std::optional<std::string>& v) {
        return jvalue{.l = refs.Keep(NewJavaString(env, v))};
    }
};
template <>
struct Arg<std::vector<std::string>> {
    static constexpr std::string_view sig = "[Ljava/lang/String;";
    static jvalue To(JNIEnv* env, ArgRefs& refs, const std::vector<std::string>& v) {
        return jvalue{.l = refs.Keep(NewJavaStringArray(env, v))};
    }
};
template <>
struct Arg<JavaObject> {
    static constexpr std::string_view sig = "Ljava/lang/Object;";
    static jvalue To(JNIEnv*, ArgRefs&, const JavaObject& v) { return jvalue{.l = v.get()}; }
};

template <typename T>
using ArgOf = Arg<std::conditional_t<std::is_array_v<std::remove_reference_t<T>>, const char*,
                                     std::remove_cvref_t<T>>>;

template <typename T>
std::string_view SigOf() {
    return ArgOf<T>::sig;
}

template <typename T>
struct Result;
template <>
struct Result<void> {
    static constexpr std::string_view sig = "V";
};
template <>
struct Result<bool> {
    static constexpr std::string_view sig = "Z";
};
template <>
struct Result<int32_t> {
    static constexpr std::string_view sig = "I";
};
template <>
struct Result<int64_t> {
    static constexpr std::string_view sig = "J";
};
template <>
struct Result<float> {
    static constexpr std::string_view sig = "F";
};
template <>
struct Result<double> {
    static constexpr std::string_view sig = "D";
};
template <>
struct Result<std::optional<std::string>> {
    static constexpr std::string_view sig = "Ljava/lang/String;";
};
template <>
struct Result<JavaObject> {
    static constexpr std::string_view sig = "Ljava/lang/Object;";
};

// "(ILjava/lang/String;)Z", built once per combination of types.
template <typename R, typename... Args>
const std::string& Signature() {
    static const std::string sig = [] {
        std::string s = "(";
        ((s += SigOf<Args>()), ...);
        s += ")";
        s += Result<R>::sig;
        return s;
    }();
    return sig;
}

}  // namespace detail
}  // namespace manna::java
