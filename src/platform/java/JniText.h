#pragma once
// Exact text conversion between the shell's UTF-8 and Java's UTF-16. JNI's own
// "modified UTF-8" differs from UTF-8 for NUL and for characters outside the
// BMP (emoji), so text always crosses as UTF-16. Malformed input (bad UTF-8
// bytes, lone surrogates) becomes U+FFFD rather than failing. Any thread.

#include <jni.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manna::java {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A new local reference to a Java string; null for a null text. Raises
// JavaError when the JVM cannot allocate it.
jstring NewJavaString(JNIEnv* env, std::string_view utf8);
jstring NewJavaString(JNIEnv* env, const std::optional<std::string>& utf8);

// A new local reference to a Java String[] holding the texts.
jobjectArray NewJavaStringArray(JNIEnv* env, const std::vector<std::string>& texts);

// The text of a Java string; nullopt for a null reference.
std::optional<std::string> FromJavaString(JNIEnv* env, jstring value);

}  // namespace manna::java
