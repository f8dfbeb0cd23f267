/*
 * Fills one process-wide table of core Java classes and method ids on the first call to Get; later
 * calls return the same table. GlobalClass and MethodId do the lookups, and each class must be
 * stored before the ids taken from it. A failed lookup prints the Java exception and ends the
 * process, so callers get a complete table and need not check it for null.
 */
#include "platform/java/JniCore.h"

#include <cstdlib>
#include <mutex>

namespace manna::java {

namespace {

// Takes the slash form of the name, as in java/lang/String. The result is a global reference
// because a local one is valid only in the thread that made it, while the table serves every
// thread.
jclass GlobalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (!local || env->ExceptionCheck()) {
        // The core library is always present; a JVM without it cannot be used.
        env->ExceptionDescribe();
        std::abort();
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// Finds instance methods and constructors, not static methods. An id stays valid while its class
// is loaded, which the global reference in the table ensures.
jmethodID MethodId(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    jmethodID id = env->GetMethodID(cls, name, sig);
    if (!id || env->ExceptionCheck()) {
        env->ExceptionDescribe();
        std::abort();
    }
    return id;
}

}  // namespace

const JniCore& JniCore::Get(JNIEnv* env) {
    static JniCore core;
    static std::once_flag once;
    // Threads that arrive during the first call wait until the table is filled. env is used only
    // inside this block and is not kept, since a JNIEnv belongs to one thread.
    std::call_once(once, [env] {
        core.classClass = GlobalClass(env, "java/lang/Class");
        core.classGetName = MethodId(env, core.classClass, "getName", "()Ljava/lang/String;");
        core.classGetField = MethodId(env, core.classClass, "getField",
                                      "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
        // The signature reads as no parameters and a result of Method[]. Like getConstructors
        // below, it lists public members only.
        core.classGetMethods =
            MethodId(env, core.classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
        core.classGetConstructors =
            MethodId(env, core.classClass, "getConstructors", "()[Ljava/lang/reflect/Constructor;");
        core.methodClass = GlobalClass(env, "java/lang/reflect/Method");
        core.methodGetName = MethodId(env, core.methodClass, "getName", "()Ljava/lang/String;");
        core.methodGetParameterTypes =
            MethodId(env, core.methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
        core.methodGetReturnType =
            MethodId(env, core.methodClass, "getReturnType", "()Ljava/lang/Class;");
        core.methodGetModifiers = MethodId(env, core.methodClass, "getModifiers", "()I");
        core.constructorClass = GlobalClass(env, "java/lang/reflect/Constructor");
        core.constructorGetParameterTypes =
            MethodId(env, core.constructorClass, "getParameterTypes", "()[Ljava/lang/Class;");
        core.fieldClass = GlobalClass(env, "java/lang/reflect/Field");
        core.fieldGetType = MethodId(env, core.fieldClass, "getType", "()Ljava/lang/Class;");
        core.fieldGetModifiers = MethodId(env, core.fieldClass, "getModifiers", "()I");
        core.throwableClass = GlobalClass(env, "java/lang/Throwable");
        core.throwableToString =
            MethodId(env, core.throwableClass, "toString", "()Ljava/lang/String;");
        core.throwableGetMessage =
            MethodId(env, core.throwableClass, "getMessage", "()Ljava/lang/String;");
        core.stringClass = GlobalClass(env, "java/lang/String");
        core.integerClass = GlobalClass(env, "java/lang/Integer");
        core.integerValue = MethodId(env, core.integerClass, "intValue", "()I");
        core.longClass = GlobalClass(env, "java/lang/Long");
        core.longValue = MethodId(env, core.longClass, "longValue", "()J");
        core.booleanClass = GlobalClass(env, "java/lang/Boolean");
        core.booleanValue = MethodId(env, core.booleanClass, "booleanValue", "()Z");
        core.floatClass = GlobalClass(env, "java/lang/Float");
        core.floatValue = MethodId(env, core.floatClass, "floatValue", "()F");
        core.doubleClass = GlobalClass(env, "java/lang/Double");
        core.doubleValue = MethodId(env, core.doubleClass, "doubleValue", "()D");
        core.runtimeExceptionClass = GlobalClass(env, "java/lang/RuntimeException");
        // JNI looks a constructor up under this special name, with a void result.
        core.runtimeExceptionInit =
            MethodId(env, core.runtimeExceptionClass, "<init>", "(Ljava/lang/String;)V");
        // forName is static, so it needs GetStaticMethodID and repeats the check that MethodId
        // makes. Its Z parameter says whether to initialize the class.
        core.classForName =
            env->GetStaticMethodID(core.classClass, "forName",
                                   "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
        if (!core.classForName || env->ExceptionCheck()) {
            env->ExceptionDescribe();
            std::abort();
        }
        core.classGetClassLoader =
            MethodId(env, core.classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    });
    return core;
}

}  // namespace manna::java
