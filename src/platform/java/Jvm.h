#pragma once
// The Java virtual machine of the process: one embedded with JNI_CreateJavaVM,
// or the one already running (a device's). A JVM cannot be created twice in a
// process, so the first Start wins and later ones attach to it.
//
// Env() gives the calling thread's JNIEnv, attaching a native thread once (as a
// daemon, detached when the thread ends); Java threads are attached already.
// Any thread.

#include <jni.h>

#include <functional>
#include <string>
#include <vector>

namespace manna::java {

struct JvmOptions {
    std::string classPath;             // joined with ':' into -Djava.class.path
    std::vector<std::string> options;  // passed as they stand ("-Xcheck:jni", "-Dk=v")
    // Receives everything the JVM prints (warnings of -Xcheck:jni included);
    // the text is also written to stderr. Empty: the JVM prints directly.
    std::function<void(const std::string&)> onOutput;
    // The JVM's shared library, opened by the first Start. Empty: the pinned
    // JDK's libjvm.so, else the first libjvm.so the loader's search finds.
    std::string library;
};

class Jvm {
public:
    Jvm() = delete;

    // Creates the JVM, or attaches to the running one (options are then
    // ignored). Raises JavaError when no JVM can be created, naming the
    // library when it cannot be loaded.
    static void Start(const JvmOptions& options);
    // Attaches to a JVM already running in the process; false when none.
    static bool AttachRunning();
    static bool IsRunning();
    static JavaVM* Vm();

    // The calling thread's environment. Raises JavaError when no JVM runs.
    static JNIEnv* Env();
};

}  // namespace manna::java
