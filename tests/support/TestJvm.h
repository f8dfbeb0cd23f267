#pragma once
// The embedded JVM as every test starts it: the reference host's jar on the
// class path, checked JNI, a small heap, and `extra` options after those.
// Everything it prints is kept for the process's life (the JVM may print until
// the process ends); JvmWarnings() is that text when it holds a warning (a
// missed exception check, local references piling up, a bad JNI argument),
// empty otherwise. One JVM per process: a second start attaches to it.

#include <mutex>
#include <string>
#include <vector>

#include "platform/java/Jvm.h"

namespace manna::testing {

// Never destroyed: the JVM may still print while the process exits.
inline std::mutex& JvmOutputMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
inline std::string& JvmOutput() {
    static auto* text = new std::string();
    return *text;
}

inline void StartTestJvm(const std::vector<std::string>& extra = {}) {
    java::JvmOptions options;
    options.classPath = MANNA_BINARY_DIR "/host/manna-host.jar";
    options.options = {"-Xcheck:jni", "-XX:+UseSerialGC", "-Xmx128m", "-Xss2m"};
    options.options.insert(options.options.end(), extra.begin(), extra.end());
    options.onOutput = [](const std::string& text) {
        std::lock_guard lock(JvmOutputMutex());
        JvmOutput() += text;
    };
    java::Jvm::Start(options);
}

inline std::string JvmWarnings() {
    std::lock_guard lock(JvmOutputMutex());
    const std::string& out = JvmOutput();
    return out.find("WARNING") == std::string::npos && out.find("FATAL") == std::string::npos ? ""
                                                                                              : out;
}

}  // namespace manna::testing
