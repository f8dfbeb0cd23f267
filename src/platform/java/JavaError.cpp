/*
 * Carries failures across the language border both ways: a pending Java exception becomes a
 * JavaError, and a C++ message becomes a pending RuntimeException. Reading an exception means
 * calling Java again, so it is first taken and cleared, and a failure while reading its texts
 * costs only that text.
 */
#include "platform/java/JavaError.h"

#include "platform/java/JniCore.h"
#include "platform/java/JniText.h"
#include "platform/java/LocalRef.h"

namespace manna::java {

namespace {

// Text of a call on the throwable that must not itself leave an exception.
std::string ThrowableText(JNIEnv* env, jthrowable error, jmethodID method) {
    // toString and getMessage can be overridden and throw themselves. That second exception is
    // dropped and the text left empty; a null message also becomes empty.
    LocalRef<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(error, method)));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return {};
    }
    return FromJavaString(env, text.get()).value_or("");
}

}  // namespace

void ThrowIfPending(JNIEnv* env, const char* context) {
    if (!env->ExceptionCheck())
        return;
    // Fetched before the clear, which would otherwise lose the exception; the calls below need it
    // cleared.
    LocalRef<jthrowable> error(env, env->ExceptionOccurred());
    env->ExceptionClear();
    const JniCore& core = JniCore::Get(env);
    const std::string full = ThrowableText(env, error.get(), core.throwableToString);
    const std::string message = ThrowableText(env, error.get(), core.throwableGetMessage);
    LocalRef<jclass> cls(env, env->GetObjectClass(error.get()));
    LocalRef<jstring> name(
        env, static_cast<jstring>(env->CallObjectMethod(cls.get(), core.classGetName)));
    std::string className;
    if (env->ExceptionCheck())
        env->ExceptionClear();
    else
        className = FromJavaString(env, name.get()).value_or("");
    throw JavaError(std::string(context) + ": " + full, className, message);
}

void ThrowRuntimeException(JNIEnv* env, const std::string& message) {
    const JniCore& core = JniCore::Get(env);
    LocalRef<jstring> text(env, NewJavaString(env, std::string_view(message)));
    LocalRef<jthrowable> error(
        env, static_cast<jthrowable>(env->NewObject(core.runtimeExceptionClass,
                                                    core.runtimeExceptionInit, text.get())));
    // If building the exception failed, whatever Java raised for that stays pending instead.
    if (error && !env->ExceptionCheck())
        env->Throw(error.get());
}

}  // namespace manna::java
