// The bridge's call cost against the reference host in an embedded JVM: a
// named operation with two string arguments (identifier and package name)
// through the facade, beside a raw JNI call of the same host method with
// cached ids (target: at most 1.5 times the raw call). The host events' drain
// is HostEventsDrain.cpp.

#include <benchmark/benchmark.h>

#include <string>

#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"
#include "platform/engine/Engine.h"
#include "platform/java/JavaClass.h"
#include "platform/java/Jvm.h"

using namespace manna;
using namespace MobileApp;

namespace {

engine::Engine& Shell() {
    static engine::Engine* engine = [] {
        java::JvmOptions options;
        options.classPath = MANNA_HOST_JAR;
        options.options = {"-Xmx256m"};
        java::Jvm::Start(options);
        auto* e = new engine::Engine();
        e->log().SetSink([](engine::LogType, const std::string&) {});
        java::JavaClass::Find("manna.host.Bridge").CallStatic<void>("setStartupReports", false);
        MobileBase::Init(false);
        java::JavaClass::Find("manna.host.CallLog").CallStatic<void>("setEnabled", false);
        return e;
    }();
    return *engine;
}

void NamedOperationTwoStrings(benchmark::State& state) {
    Shell();
    const std::string package = "org.manna.bible";
    for (auto _ : state)
        benchmark::DoNotOptimize(MobileBase::IsAppExisted(package));
}
BENCHMARK(NamedOperationTwoStrings);

void RawJniSameHostMethod(benchmark::State& state) {
    Shell();
    JNIEnv* env = java::Jvm::Env();
    const java::JavaObject bridge =
        java::JavaClass::Find("manna.host.Bridge").GetStatic<java::JavaObject>("instance");
    jclass cls = env->GetObjectClass(bridge.get());
    const jmethodID isTrue =
        env->GetMethodID(cls, "isTrue", "(Ljava/lang/String;ILjava/lang/String;)Z");
    env->DeleteLocalRef(cls);
    const std::u16string key = u"IsAppExisted";
    const std::u16string package = u"org.manna.bible";
    for (auto _ : state) {
        jstring k = env->NewString(reinterpret_cast<const jchar*>(key.data()),
                                   static_cast<jsize>(key.size()));
        jstring p = env->NewString(reinterpret_cast<const jchar*>(package.data()),
                                   static_cast<jsize>(package.size()));
        benchmark::DoNotOptimize(env->CallBooleanMethod(bridge.get(), isTrue, k, 0, p));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        env->DeleteLocalRef(k);
        env->DeleteLocalRef(p);
    }
}
BENCHMARK(RawJniSameHostMethod);

}  // namespace

BENCHMARK_MAIN();
