#pragma once
// A handle to a Java object: a global reference shared by every copy, freed
// when the last copy goes. A default-constructed handle is Java's null.
// Calls by name resolve the method from the C++ argument and result types
// (JavaTypes.h), cache its id on the object's class, free every local
// reference they make, and raise a pending Java exception as JavaError.
// Any thread (the calling thread is attached to the JVM on first use).

#include <jni.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace manna::java {

class ClassInfo;

class JavaObject {
public:
    JavaObject() = default;

    // A new handle to the object `local` refers to; the local reference
    // stays owned by the caller. Null gives a null handle.
    static JavaObject FromLocal(JNIEnv* env, jobject local);
    // As FromLocal, and deletes the local reference.
    static JavaObject Adopt(JNIEnv* env, jobject local);

    jobject get() const { return ref_ ? ref_->object : nullptr; }
    bool IsNull() const { return !ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

    template <typename R, typename... Args>
    R Call(std::string_view method, const Args&... args) const;

    // The object's toString; nullopt when it answers null.
    std::optional<std::string> ToString() const;
    // The dotted name of the object's class; "null" for a null handle.
    std::string ClassName() const;
    // Java's instanceof for a class given by dotted name.
    bool IsInstanceOf(const std::string& className) const;
    // Java reference identity (IsSameObject).
    bool Same(const JavaObject& other) const;

    ClassInfo& Class(JNIEnv* env) const;

private:
    struct Ref {
        jobject object = nullptr;
        std::shared_ptr<ClassInfo> cls;
        std::once_flag clsOnce;
        ~Ref();
    };
    std::shared_ptr<Ref> ref_;
};

}  // namespace manna::java

#include "platform/java/JavaCall.h"
