// Application classes on a device: a natively attached thread's FindClass
// sees only the system class loader. Here the host's jar is not on the JVM's
// class path but loaded through a child class loader, as a device's
// application classes are, and the bridge is built on a native thread.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "bridge/AndroidAppBase.h"
#include "platform/java/JavaClass.h"
#include "platform/java/JavaError.h"
#include "platform/java/Jvm.h"

using namespace manna;
using java::JavaClass;
using java::JavaObject;

namespace {

// A java.net.URLClassLoader over the host jar, child of the system loader.
JavaObject HostJarLoader() {
    const JavaObject url = JavaClass::Find("java.io.File")
                               .New(std::string(MANNA_BINARY_DIR "/host/manna-host.jar"))
                               .Call<JavaObject>("toURI")
                               .Call<JavaObject>("toURL");
    JNIEnv* env = java::Jvm::Env();
    const JavaClass urlClass = JavaClass::Find("java.net.URL");
    JavaObject urls = JavaObject::Adopt(env, env->NewObjectArray(1, urlClass.get(), url.get()));
    return JavaClass::Find("java.net.URLClassLoader").New(urls);
}

// Runs fn on a new native thread (attached on its first JNI use).
template <typename F>
void OnNativeThread(F fn) {
    std::thread thread(fn);
    thread.join();
}

}  // namespace

// The player class and the bridge class named by the descriptor must be found
// from a natively attached thread once the application's class loader is
// cached; FindClass alone finds neither there.
TEST(ApplicationClassLoader, NativeThreadFindsTheHostsClasses) {
    java::JvmOptions options;  // nothing on the class path
    options.options = {"-Xcheck:jni", "-Xmx64m"};
    java::Jvm::Start(options);
    const JavaObject loader = HostJarLoader();
    OnNativeThread(
        [] { EXPECT_THROW(JavaClass::Find("manna.host.MainActivity"), java::JavaError); });

    JavaClass::SetApplicationClassLoader(loader);
    OnNativeThread([] {
        try {
            MobileApp::AndroidAppBase host;
            EXPECT_EQ(host.RetrieveString("GetLanguageCode", 0, ""), "en");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    });
}
