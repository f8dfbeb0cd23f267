// The JVM's library is opened by the first Jvm::Start, not linked: a process
// that never starts the Java host never loads it, and one whose library is
// missing is told which.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/java/JavaClass.h"
#include "platform/java/JavaError.h"
#include "platform/java/Jvm.h"

using namespace manna;

namespace {

bool JvmLibraryLoaded() {
    void* handle = dlopen("libjvm.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

}  // namespace

// Guards against libjvm linked again (its load and start-up code in every
// run), against a missing library that crashes or leaves a half-made JVM
// behind, and against a failed start that keeps a later good one from running.
TEST(JvmLibrary, OpenedByTheFirstStartAndNamedWhenMissing) {
    EXPECT_FALSE(JvmLibraryLoaded());
    EXPECT_FALSE(java::Jvm::AttachRunning());
    EXPECT_FALSE(JvmLibraryLoaded()) << "looking for a running JVM must not load one";

    java::JvmOptions missing;
    missing.library = "/nonexistent/jdk/lib/server/libjvm.so";
    try {
        java::Jvm::Start(missing);
        ADD_FAILURE() << "a missing libjvm started a JVM";
    } catch (const java::JavaError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Failed to start the Java VM: cannot load libjvm: ", 0), 0u)
            << message;
        EXPECT_NE(message.find(missing.library), std::string::npos) << message;
    }
    EXPECT_FALSE(java::Jvm::IsRunning());
    EXPECT_THROW(java::Jvm::Env(), java::JavaError);

    java::JvmOptions options;
    options.options = {"-Xcheck:jni", "-Xmx64m"};
    java::Jvm::Start(options);
    EXPECT_TRUE(java::Jvm::IsRunning());
    EXPECT_TRUE(JvmLibraryLoaded());
    EXPECT_EQ(java::JavaClass::Find("java.lang.Integer")
                  .CallStatic<int32_t>("parseInt", std::string("42")),
              42);
}
