#pragma once
// Classes and ids of the Java core library that the layer itself needs,
// looked up once per process. Any thread.

#include <jni.h>

namespace manna::java {

struct JniCore {
    jclass classClass;
    jmethodID classGetName;
    jmethodID classGetField;
    jmethodID classGetMethods;
    jmethodID classGetConstructors;
    jclass methodClass;
    jmethodID methodGetName;
    jmethodID methodGetParameterTypes;
    jmethodID methodGetReturnType;
    jmethodID methodGetModifiers;
    jclass constructorClass;
    jmethodID constructorGetParameterTypes;
    jclass fieldClass;
    jmethodID fieldGetType;
    jmethodID fieldGetModifiers;
    jclass throwableClass;
    jmethodID throwableToString;
    jmethodID throwableGetMessage;
    jclass stringClass;
    jclass integerClass;
    jmethodID integerValue;
    jclass longClass;
    jmethodID longValue;
    jclass booleanClass;
    jmethodID booleanValue;
    jclass floatClass;
    jmethodID floatValue;
    jclass doubleClass;
    jmethodID doubleValue;
    jclass runtimeExceptionClass;
    jmethodID runtimeExceptionInit;  // (String)
    jmethodID classForName;          // static (String, boolean, ClassLoader)
    jmethodID classGetClassLoader;

    static const JniCore& Get(JNIEnv* env);
};

}  // namespace manna::java
