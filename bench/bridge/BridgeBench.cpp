// The bridge's costs against the reference host in an embedded JVM:
//   - a named operation with two string arguments (identifier and package
//     name) through the facade, beside a raw JNI call of the same host method
//     with cached ids (target: at most 1.5 times the raw call);
//   - 1,000 host events per frame reported from 8 host threads, and the time
//     of the frame that delivers them (target: at most 0.5 ms).

#include <benchmark/benchmark.h>

#include <string>

#include "bridge/AndroidAppBase.h"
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
        options.options = {"-Xmx256m", "-Dmanna.host.eventDelayMs=1"};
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

void DrainThousandHostEventsFromEightThreads(benchmark::State& state) {
    engine::Engine& engine = Shell();
    // The function runs several times; the listener is registered once.
    static int64_t delivered = 0;
    static const bool registered = [] {
        MobileBase::AddAction([](const AppOnConfiguration& c) { delivered += c.IntValue() >= 0; });
        return true;
    }();
    (void)registered;
    delivered = 0;
    const java::JavaClass bridge = java::JavaClass::Find("manna.host.Bridge");
    for (auto _ : state) {
        state.PauseTiming();
        bridge.CallStatic<void>("reportFromThreads", std::string("ADClicked"), int32_t{8},
                                int32_t{125});
        state.ResumeTiming();
        engine.Step(1.0f / 60.0f);
    }
    if (delivered != static_cast<int64_t>(state.iterations()) * 1000)
        state.SkipWithError("events lost");
    state.counters["events/frame"] = 1000;
}
BENCHMARK(DrainThousandHostEventsFromEightThreads)->Unit(benchmark::kMicrosecond);

// The same with the bridge's own work only: a second bridge hands the host a
// fresh proxy whose one listener counts, without the ad and A/B routers.
void DrainThousandHostEventsBridgeOnly(benchmark::State& state) {
    engine::Engine& engine = Shell();
    static int64_t delivered = 0;
    static AndroidAppBase* bridgeOnly = [] {
        auto* b = new AndroidAppBase();
        b->RegisterAction([](const AppOnConfiguration& c) { delivered += c.IntValue() >= 0; });
        return b;
    }();
    (void)bridgeOnly;
    delivered = 0;
    const java::JavaClass bridge = java::JavaClass::Find("manna.host.Bridge");
    for (auto _ : state) {
        state.PauseTiming();
        bridge.CallStatic<void>("reportFromThreads", std::string("ADClicked"), int32_t{8},
                                int32_t{125});
        state.ResumeTiming();
        engine.Step(1.0f / 60.0f);
    }
    if (delivered != static_cast<int64_t>(state.iterations()) * 1000)
        state.SkipWithError("events lost");
}
BENCHMARK(DrainThousandHostEventsBridgeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
