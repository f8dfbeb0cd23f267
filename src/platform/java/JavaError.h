#pragma once
// A failure in Java code or in the interop layer, raised as a C++ error. A Java
// exception keeps its class name and message ("java.lang.IllegalStateException:
// no ad"), so callers and logs see what the host said.

#include <jni.h>

#include <string>

#include "platform/core/Errors.h"

namespace manna::java {

class JavaError : public core::ShellError {
public:
    JavaError(const std::string& message, std::string javaClass = {}, std::string javaMessage = {})
        : core::ShellError(message),
          javaClass_(std::move(javaClass)),
          javaMessage_(std::move(javaMessage)) {}

    // The Java exception's class name; empty for failures of the layer itself.
    const std::string& JavaClass() const { return javaClass_; }
    // The Java exception's own message (getMessage), possibly empty.
    const std::string& JavaMessage() const { return javaMessage_; }

private:
    std::string javaClass_;
    std::string javaMessage_;
};

// If a Java exception is pending, clears it and raises it as a JavaError whose
// message is "<context>: <exception's toString>". Every JNI call that can raise
// is followed by this.
void ThrowIfPending(JNIEnv* env, const char* context);
inline void ThrowIfPending(JNIEnv* env, const std::string& context) {
    ThrowIfPending(env, context.c_str());
}

// Makes a java.lang.RuntimeException with this message pending, built from a
// Java string (ThrowNew takes modified UTF-8, which garbles and cuts emoji).
void ThrowRuntimeException(JNIEnv* env, const std::string& message);

}  // namespace manna::java
