// The Android bridge against the reference host in an embedded JVM: descriptor
// discovery, forwarding with exact argument types, the guarded SetProperty,
// and host events from host threads delivered on the main thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "JvmFixture.h"
#include "bridge/AndroidAppBase.h"
#include "bridge/AndroidProxy.h"
#include "bridge/HostWarmUp.h"
#include "bridge/JavaHost.h"
#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"
#include "platform/java/JavaError.h"
#include "support/TempDir.h"

using namespace manna;
using namespace MobileApp;
using java::JavaObject;
using nlohmann::json;

namespace MobileApp {
class MobileConstTestAccess {
public:
    static std::optional<std::string> Read(int32_t key) {
        return MobileConst::GetTestStringValue(key);
    }
};
}  // namespace MobileApp

namespace {

class AndroidHost : public manna::testing::JvmTest {
protected:
    static json DefaultDescriptor() {
        return json::parse(
            HostCall<std::optional<std::string>>("manna.host.MainActivity", "defaultDescriptor")
                .value());
    }
    static void UseDescriptor(const std::optional<std::string>& text) {
        HostCall<void>("manna.host.MainActivity", "useDescriptor", text);
    }
    static json LastCall() { return HostCalls().back(); }

    // Starts the bridge and collects every event the listeners receive.
    void InitWithRecorder(bool startupReports = false) {
        HostCall<void>("manna.host.Bridge", "setStartupReports", startupReports);
        MobileBase::Init(false);
        HostCall<void>("manna.host.CallLog", "clear");
        MobileBase::AddAction([this](const AppOnConfiguration& c) {
            EXPECT_TRUE(engine_->IsMainThread());
            received.push_back(c);
        });
    }
    static void Report(const std::string& key, int32_t i, const std::optional<std::string>& s) {
        HostCall<void>("manna.host.Bridge", "reportFromHostThread", key, i, s);
    }
    // Sends the callback's handler a call with this method name and these
    // arguments, as a host might.
    static void RawCallback(const std::string& method, const std::vector<std::any>& args) {
        const auto objectClass = java::JavaClass::Find("java.lang.Object");
        JNIEnv* env = java::Jvm::Env();
        java::LocalRef<jobjectArray> array(
            env, env->NewObjectArray(static_cast<jsize>(args.size()), objectClass.get(), nullptr));
        for (size_t i = 0; i < args.size(); ++i) {
            JavaObject element;
            if (auto* s = std::any_cast<std::string>(&args[i]))
                element = java::JavaClass::Find("java.lang.String").New(*s);
            else if (auto* n = std::any_cast<int32_t>(&args[i]))
                element = java::JavaClass::Find("java.lang.Integer").New(*n);
            env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), element.get());
        }
        const auto bridge = java::JavaClass::Find("manna.host.Bridge");
        const jmethodID id = env->GetStaticMethodID(bridge.get(), "invokeCallback",
                                                    "(Ljava/lang/String;[Ljava/lang/Object;)V");
        java::LocalRef<jstring> name(env, java::NewJavaString(env, std::string_view(method)));
        env->CallStaticVoidMethod(bridge.get(), id, name.get(), array.get());
        java::ThrowIfPending(env, "invokeCallback");
    }

    std::vector<AppOnConfiguration> received;
};

}  // namespace

// Construction must find the bridge from the descriptor and hand the host the
// callback proxy under "game", as a host object implementing the interface.
TEST_F(AndroidHost, ConstructionRegistersTheCallbackUnderGame) {
    MobileBase::Init(false);
    const json calls = HostCalls();
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0]["method"], "set");
    EXPECT_EQ(calls[0]["key"], "game");
    EXPECT_EQ(calls[0]["intValue"], 0);
    EXPECT_EQ(calls[0]["boolValue"], false);
    EXPECT_EQ(calls[0]["strValue"], "");
    const JavaObject callback = HostCall<JavaObject>("manna.host.Bridge", "callback");
    EXPECT_TRUE(callback.IsInstanceOf("manna.host.HostCallback"));
    EXPECT_TRUE(callback.Same(AndroidProxy::Get()->Object()));
    EXPECT_EQ(AndroidAppBase::ILaneOnMethod, "onEvent");
    EXPECT_TRUE(ErrorLines().empty());
    // With the Android bridge nothing is logged about the empty one.
    for (const auto& l : Lines())
        EXPECT_EQ(l.text.find("--Version:SDK_"), std::string::npos);
}

// The host start warms the host's classes up on a worker thread. An Init that
// comes at once must not overlap it or find it half done, and the worker must
// call none of the bridge's methods: the host sees the callback handed over
// once, and its events reach the game through the proxy it prepared.
TEST_F(AndroidHost, InitRightAfterTheHostStartDoesNotOverlapItsWarmUp) {
    JavaHost::Options options;
    options.classPath = JavaHost::DefaultClassPath();
    JavaHost::Start(options);  // the JVM runs already: only attaches and warms up
    MobileBase::Init(false);
    const json calls = HostCalls();
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0]["method"], "set");
    EXPECT_EQ(calls[0]["key"], "game");
    // The host's own start-up reports (remote config, server time) may come in
    // the same step on a slow build; only the event sent here is looked at.
    MobileBase::AddAction([this](const AppOnConfiguration& c) {
        if (c.Key() == "ADLoaded")
            received.push_back(c);
    });
    const JavaObject callback = HostCall<JavaObject>("manna.host.Bridge", "callback");
    EXPECT_TRUE(callback.Same(AndroidProxy::Get()->Object()));
    Report("ADLoaded", 3, "");
    engine_->Step(0.016f);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], AppOnConfiguration("ADLoaded", 3, ""));
    EXPECT_TRUE(ErrorLines().empty());
}

// Other layers name host classes for the warm-up to prepare; one the host
// lacks, or a namer that fails, must not take the worker (or the process) down
// nor reach the game: Init finds the bridge ready, the host sees the one call.
TEST_F(AndroidHost, AClassTheWarmUpCannotPrepareIsLeftForItsFirstUse) {
    HostWarmUp::AlsoPrepare(
        [](const JavaObject&) -> std::optional<std::string> { return "manna.host.NoSuchManager"; });
    HostWarmUp::AlsoPrepare([](const JavaObject&) -> std::optional<std::string> {
        throw java::JavaError("the namer failed");
    });
    HostWarmUp::AlsoPrepare([](const JavaObject& activity) -> std::optional<std::string> {
        return activity.ClassName();
    });
    JavaHost::Options options;
    options.classPath = JavaHost::DefaultClassPath();
    JavaHost::Start(options);
    MobileBase::Init(false);
    const json calls = HostCalls();
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0]["key"], "game");
    EXPECT_TRUE(ErrorLines().empty());
}

// The warm-up resolves the ids of every host method the bridge's calls name,
// as their first calls would, before the game's first frame; it calls none.
TEST_F(AndroidHost, TheWarmUpResolvesTheBridgeCallsBeforeTheirFirstUse) {
    JavaHost::Options options;
    options.classPath = JavaHost::DefaultClassPath();
    JavaHost::Start(options);
    HostWarmUp::Await();
    const json descriptor = DefaultDescriptor();
    size_t named = 0;
    for (const auto& [member, value] : descriptor["bridge"].items())
        named += member != "clazz" && member != "instance" && value.is_string();
    ASSERT_GE(named, 11u);
    const JavaObject bridge =
        java::JavaClass::Find(descriptor["bridge"]["clazz"].get<std::string>())
            .GetStatic<JavaObject>(descriptor["bridge"]["instance"].get<std::string>());
    EXPECT_EQ(bridge.Class(java::Jvm::Env()).CachedMethodCount(), named);
    EXPECT_TRUE(HostCalls().empty()) << HostCalls().dump();
    MobileBase::Init(false);
    EXPECT_TRUE(ErrorLines().empty());
}

// A descriptor that is missing, not a JSON object, or lacks a part the bridge
// needs must fail Init with a clear error, leaving no bridge behind.
TEST_F(AndroidHost, DescriptorErrorsFailInit) {
    json noBridge = DefaultDescriptor();
    noBridge.erase("bridge");
    json noLane = DefaultDescriptor();
    noLane.erase("ILane");
    json laneNotObject = DefaultDescriptor();
    laneNotObject["ILane"] = "manna.host.HostCallback";
    json noClazz = DefaultDescriptor();
    noClazz["bridge"].erase("clazz");
    json wrongClass = DefaultDescriptor();
    wrongClass["bridge"]["clazz"] = "manna.host.Nowhere";
    json wrongField = DefaultDescriptor();
    wrongField["bridge"]["instance"] = "nobody";
    json wrongLane = DefaultDescriptor();
    wrongLane["ILane"]["clazz"] = "manna.host.NoLane";
    struct Case {
        std::optional<std::string> text;  // nullopt: the activity answers null
        std::string expected;
    } cases[] = {
        {std::nullopt, "Failed to read the bridge descriptor"},
        {"not json", "Failed to read the bridge descriptor"},
        {"[1, 2]", "the text is not a JSON object"},
        {noBridge.dump(), "no 'bridge' object"},
        {noLane.dump(), "no 'ILane' object"},
        {laneNotObject.dump(), "'ILane' is not an object"},
        {noClazz.dump(), "names no bridge class"},
        {wrongClass.dump(), "Java class 'manna.host.Nowhere' not found"},
        {wrongField.dump(), "Java field 'manna.host.Bridge.nobody' not found"},
        {wrongLane.dump(), "manna.host.NoLane"},
    };
    for (const auto& c : cases) {
        if (c.text)
            UseDescriptor(c.text);
        else
            HostCall<void>("manna.host.MainActivity", "answerNullDescriptor");
        try {
            MobileBase::Init(false);
            ADD_FAILURE() << "no error for " << c.text.value_or("<null>");
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
                << c.text.value_or("<null>") << ": " << e.what();
        }
        EXPECT_EQ(MobileBase::AppBase(), nullptr);
    }
}

// A logical name missing from the descriptor must fail only its own
// operation, every time, without caching anything for it.
TEST_F(AndroidHost, MissingLogicalNameFailsOnlyItsOperation) {
    json d = DefaultDescriptor();
    d["bridge"].erase("get_float");
    UseDescriptor(d.dump());
    MobileBase::Init(false);
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(MobileBase::GetScreenScaleRate(), java::JavaError);
        EXPECT_EQ(AndroidAppBase::BridgeMethods().count("get_float"), 0u);
    }
    EXPECT_EQ(MobileBase::GetVersionCode(), 100);
    EXPECT_DOUBLE_EQ(MobileBase::GetDouble(MobileConst::GetTotalLtv(), 0, ""), 0.0);
    EXPECT_EQ(AndroidAppBase::BridgeMethods().at("get_int"), "getInt");
}

// Each named operation must send exactly its identifier and arguments through
// the right host method, and give back the host's answer.
TEST_F(AndroidHost, NamedOperationsSendTheirIdentifierAndArguments) {
    MobileBase::Init(false);
    struct Case {
        std::function<void()> op;
        std::string method, key;
        int32_t intValue;
        std::optional<std::string> strValue;
        std::optional<bool> boolValue;
    } cases[] = {
        {[] { MobileBase::RemoveSplashView(500); }, "on", "RemoveSplashView", 500, "", {}},
        {[] { EXPECT_TRUE(MobileBase::IsAppExisted("org.manna.bible")); },
         "Is",
         "IsAppExisted",
         0,
         "org.manna.bible",
         {}},
        {[] { EXPECT_TRUE(MobileBase::OpenPrivacyPage("https://example.org/p")); },
         "open",
         "OpenPrivacyPage",
         0,
         "",
         {}},
        {[] { MobileBase::OpenTermsServicePage("https://example.org/t"); },
         "open",
         "OpenTermsServicePage",
         0,
         "",
         {}},
        {[] { EXPECT_FLOAT_EQ(MobileBase::GetScreenSafeLeftPx(), 0.0f); },
         "get_float",
         "GetScreenSafeStatusbarPx",
         0,
         "",
         {}},
        {[] { MobileBase::OnGameEnter(); }, "Do", "EnterHome", 0, "", false},
        {[] { MobileBase::OpenInappRatingDialog(); }, "on", "AndroidInAppRate", 0, "", {}},
        {[] { EXPECT_EQ(MobileBase::GetNotchHeight(), 0); },
         "get_int",
         "GetNorchHeightPx",
         0,
         "",
         {}},
        {[] { EXPECT_EQ(MobileBase::GetLanguageCode(), "en"); },
         "get_string",
         "GetLanguageCode",
         0,
         "",
         {}},
        {[] { EXPECT_EQ(MobileBase::GetMediaSourceAdSet(), ""); },
         "get_string",
         "GetAdset",
         0,
         "",
         {}},
        {[] { EXPECT_TRUE(MobileBase::IsNetworkOk()); }, "Is", "IsNetworkAvailable", 0, "", {}},
        {[] { EXPECT_FALSE(MobileBase::IsUpdateUser()); }, "Is", "IsUpgradeUser", 0, "", {}},
        {[] { MobileBase::PrintString("\xF0\x9F\x98\x80 hi"); }, "Do", "PrintString", 0,
         "\xF0\x9F\x98\x80 hi", false},
        {[] { EXPECT_EQ(MobileBase::GetStringConfig("title"), ""); },
         "get_string",
         "GetJsonConfigStringValue",
         0,
         "title",
         {}},
        {[] { MobileBase::SetLOGDebuggable(true); }, "set", "SetLOGDebuggable", 0, "", true},
        // NavigateTo sends its string before its integer.
        {[] { EXPECT_TRUE(MobileBase::Open(MobileConst::OpenEmail(), "a@b.c", 7)); },
         "open",
         "OpenEmail",
         7,
         "a@b.c",
         {}},
        // A null string travels as null, and a null answer comes back null.
        {[] { EXPECT_EQ(MobileBase::GetString("EchoForTest", 3, std::nullopt), std::nullopt); },
         "get_string",
         "EchoForTest",
         3,
         std::nullopt,
         {}},
        {[] { EXPECT_EQ(MobileBase::GetLong(MobileConst::GetInstalledDays(), 0, ""), 0); },
         "get_long",
         "GetInstalledDays",
         0,
         "",
         {}},
    };
    for (const auto& c : cases) {
        HostCall<void>("manna.host.CallLog", "clear");
        c.op();
        const json calls = HostCalls();
        ASSERT_EQ(calls.size(), 1u) << c.key << ": " << calls.dump();
        const json& call = calls[0];
        EXPECT_EQ(call["method"], c.method) << c.key;
        EXPECT_EQ(call["key"], c.key);
        EXPECT_EQ(call["intValue"], c.intValue) << c.key;
        EXPECT_EQ(call["strValue"], c.strValue ? json(*c.strValue) : json()) << c.key;
        if (c.boolValue) {
            EXPECT_EQ(call["boolValue"], *c.boolValue) << c.key;
        }
        if (c.method == "set") {
            EXPECT_TRUE(call["object"].is_null());
        }
    }
    HostCall<void>("manna.host.CallLog", "clear");
    MobileBase::SetLOGDebuggable(false);
    EXPECT_TRUE(HostCalls().empty());
}

// SetProperty must box scalars into the matching host classes and pass host
// objects, proxies and null unchanged.
TEST_F(AndroidHost, SetPropertyConvertsBoxedValues) {
    MobileBase::Init(false);
    const JavaObject hostObject = MobileBase::GetObject(MobileConst::GetAppName(), 0, "");
    ASSERT_FALSE(hostObject.IsNull());
    struct Case {
        std::any value;
        json objectClass;
        json object;
    } cases[] = {
        {int32_t{5}, "java.lang.Integer", "5"},
        {int64_t{1} << 40, "java.lang.Long", "1099511627776"},
        {std::string("\xE4\xB8\xAD"), "java.lang.String", "\xE4\xB8\xAD"},
        {1.5f, "java.lang.Float", "1.5"},
        {2.25, "java.lang.Double", "2.25"},
        {true, "java.lang.Boolean", "true"},
        {std::any(), nullptr, nullptr},
        {hostObject, "java.lang.String", "Manna"},
    };
    for (const auto& c : cases) {
        HostCall<void>("manna.host.CallLog", "clear");
        MobileBase::Set("Probe", 1, true, "s", c.value);
        const json call = LastCall();
        EXPECT_EQ(call["objectClass"], c.objectClass) << c.value.type().name();
        EXPECT_EQ(call["object"], c.object) << c.value.type().name();
    }
    HostCall<void>("manna.host.CallLog", "clear");
    MobileBase::Set("Probe", 0, false, "", AndroidProxy::Get());
    EXPECT_NE(LastCall()["objectClass"].get<std::string>().find("Proxy"), std::string::npos);
    EXPECT_TRUE(ErrorLines().empty());
}

// A failing SetProperty must be contained: the failure's message, then the
// fixed line about the main activity, and the operation returns normally.
TEST_F(AndroidHost, SetPropertyFailuresAreLoggedAndContained) {
    MobileBase::Init(false);
    MobileBase::Set("HostFailsHere", 0, false, "", std::any());
    MobileBase::Set("Probe", 0, false, "", std::vector<int>{1});  // no Java form
    const auto errors = ErrorLines();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("java.lang.IllegalStateException: host failed on HostFailsHere"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[1], "主Activity必须提供引擎播放器成员对象");
    EXPECT_NE(errors[2].find("cannot be passed to the host"), std::string::npos) << errors[2];
    EXPECT_EQ(errors[3], errors[1]);
}

// A host whose "set" does not work still gives a bridge; its callbacks never
// arrive, and the guard's two lines say why.
TEST_F(AndroidHost, BrokenSetStillConstructs) {
    json d = DefaultDescriptor();
    d["bridge"]["set"] = "noSuchSetter";
    UseDescriptor(d.dump());
    MobileBase::Init(false);
    ASSERT_NE(MobileBase::AppBase(), nullptr);
    EXPECT_TRUE(HostCall<JavaObject>("manna.host.Bridge", "callback").IsNull());
    const auto errors = ErrorLines();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("noSuchSetter"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], AndroidAppBase::kMissingPlayerLine);
    EXPECT_EQ(MobileBase::GetVersionCode(), 100);
}

// Unguarded operations must raise the host's exception to the caller.
TEST_F(AndroidHost, HostExceptionsReachTheCaller) {
    MobileBase::Init(false);
    try {
        MobileBase::GetString("HostFailsHere", 0, "");
        FAIL() << "no error";
    } catch (const java::JavaError& e) {
        EXPECT_EQ(e.JavaClass(), "java.lang.IllegalStateException");
        EXPECT_EQ(e.JavaMessage(), "host failed on HostFailsHere");
    }
    EXPECT_EQ(MobileBase::GetVersionCode(), 100);
}

// A host event must reach the listeners on the main thread, in the next drain
// after it was reported, never on the host's thread.
TEST_F(AndroidHost, HostEventsArriveOnTheMainThreadAtTheNextDrain) {
    InitWithRecorder();
    Report("ADLoaded", 4, "{\"ecpm\":1}");
    EXPECT_TRUE(received.empty());
    engine_->Step(0.016f);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], AppOnConfiguration("ADLoaded", 4, "{\"ecpm\":1}"));
}

// Events from several host threads at once must all arrive, in the order in
// which they entered the queue.
TEST_F(AndroidHost, EventsFromManyHostThreadsKeepQueueOrder) {
    InitWithRecorder();
    HostCall<void>("manna.host.Bridge", "reportFromThreads", std::string("ADClicked"), int32_t{8},
                   int32_t{250});
    engine_->Step(0.016f);
    ASSERT_EQ(received.size(), 2000u);
    for (size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i].IntValue(), static_cast<int32_t>(i));
        ASSERT_EQ(received[i].Key(), "ADClicked");
    }
}

// The edge cases of callback arguments: letter case of the method name, null
// and empty strings, wrong types, too few arguments, other methods.
TEST_F(AndroidHost, CallbackArgumentEdgeCases) {
    InitWithRecorder();
    const std::string prefix = "MobileApp.AndroidProxy.On() args error: ";
    struct Case {
        std::string method;
        std::vector<std::any> args;
        std::optional<AppOnConfiguration> delivered;
        std::optional<std::string> errorLine;
    } cases[] = {
        {"ONEVENT",
         {std::string("ADClosed"), int32_t{2}, std::string("x")},
         AppOnConfiguration("ADClosed", 2, "x"),
         {}},
        {"onEvent",
         {std::string("ADClosed"), int32_t{1}, std::any()},
         AppOnConfiguration("ADClosed", 1, ""),
         {}},
        {"onEvent",
         {std::string("ADClosed"), int32_t{3}, std::string("x"), std::string("extra")},
         AppOnConfiguration("ADClosed", 3, "x"),
         {}},
        {"onEvent", {std::string(""), int32_t{1}, std::string("x")}, {}, {}},
        {"onEvent", {std::any(), int32_t{1}, std::string("x")}, {}, {}},
        {"onEvent",
         {std::string("ADClosed"), std::string("notint"), std::string("x")},
         {},
         prefix + "ADClosed,notint,x "},
        {"onEvent", {std::string("ADClosed"), int32_t{1}}, {}, prefix + "ADClosed,1 "},
        {"onEvent", {int32_t{3}, int32_t{1}, std::string("x")}, {}, prefix + "3,1,x "},
        {"somethingElse", {}, {}, {}},
    };
    for (const auto& c : cases) {
        received.clear();
        log_.Clear();
        RawCallback(c.method, c.args);
        engine_->Step(0.016f);
        if (c.delivered) {
            ASSERT_EQ(received.size(), 1u) << c.method;
            EXPECT_EQ(received[0], *c.delivered);
        } else {
            EXPECT_TRUE(received.empty()) << c.method;
        }
        const auto errors = ErrorLines();
        if (c.errorLine) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], *c.errorLine);
        } else {
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
        }
    }
}

// Events of the usual shape travel in a compact form, others whole: the two
// kinds must still reach the listeners in the order they were received.
TEST_F(AndroidHost, EventsOfEitherShapeKeepQueueOrder) {
    InitWithRecorder();
    RawCallback("onEvent", {std::string("ADLoaded"), int32_t{1}, std::string("a")});
    RawCallback("onEvent", {std::string("ADClosed"), int32_t{2}, std::any(), int32_t{9}});
    RawCallback("onEvent", {std::string("ADClicked"), int32_t{3}, std::string("c")});
    engine_->Step(0.016f);
    const std::vector<AppOnConfiguration> expected = {
        {"ADLoaded", 1, "a"}, {"ADClosed", 2, ""}, {"ADClicked", 3, "c"}};
    EXPECT_EQ(received, expected);
}

// A failing listener must not stop the ones after it; its failure is one line.
TEST_F(AndroidHost, FailingListenerDoesNotStopTheOthers) {
    HostCall<void>("manna.host.Bridge", "setStartupReports", false);
    MobileBase::Init(false);
    int second = 0;
    MobileBase::AddAction([](const AppOnConfiguration&) { throw std::runtime_error("boom"); });
    MobileBase::AddAction([&](const AppOnConfiguration&) { ++second; });
    Report("ADDisplayed", 2, "");
    engine_->Step(0.016f);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"MobileApp.AndroidProxyOnboom"});
}

// The simulated SDK must report its own events on its threads: remote config
// and server time once the callback is set, ads after loading and showing.
TEST_F(AndroidHost, SimulatedSdkReportsAdsConfigAndServerTime) {
    InitWithRecorder(true);
    MobileBase::Do(MobileConst::LoadAD(), 1, false, "");
    const auto has = [this](const std::string& key) {
        for (const auto& r : received)
            if (r.Key() == key)
                return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil([&] {
        return has("ADLoaded") && has("RemoteConfigSuc") && has("ServerTimestampUpdateSuc");
    }));
    EXPECT_TRUE(MobileBase::Is(MobileConst::IsADCacheExisted(), 1, ""));
    EXPECT_TRUE(MobileBase::Is(MobileConst::IsServerTimestampUpdated(), 0, ""));
    EXPECT_GT(MobileBase::GetLong(MobileConst::GetServerTimestamp(), 0, ""), 1600000000000);
    received.clear();
    EXPECT_TRUE(MobileBase::Is(MobileConst::CallShowAD(), 1, "{}"));
    ASSERT_TRUE(PumpUntil([&] { return has("ADClosed"); }));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].Key(), "ADDisplayed");
    EXPECT_EQ(received[1].Key(), "ADRewarded");
    EXPECT_EQ(received[2].Key(), "ADClosed");
    EXPECT_EQ(received[1].IntValue(), 1);
    EXPECT_FALSE(MobileBase::Is(MobileConst::CallShowAD(), 1, "{}"));  // nothing loaded any more
}

// The shell's identifiers and the host's must be the same strings, key for
// key; a mismatch would make every request unknown to the host.
TEST_F(AndroidHost, IdentifiersMatchTheHostsTable) {
    const std::string hostText =
        HostCall<std::optional<std::string>>("manna.host.Actions", "allAsText").value();
    std::vector<std::string> host;
    size_t start = 0;
    for (size_t end; (end = hostText.find('\n', start)) != std::string::npos; start = end + 1)
        host.push_back(hostText.substr(start, end - start));
    host.push_back(hostText.substr(start));
    ASSERT_EQ(host.size(), 89u);
    std::vector<std::string> shell;
    for (int32_t key = 1; key <= 91; ++key)
        if (key != 27 && key != 28)
            shell.push_back(MobileConstTestAccess::Read(key).value());
    EXPECT_EQ(shell, host);
    EXPECT_EQ(MobileConst::ADRewarded(), host[65 - 3]);
}

// A million bridge calls must leave no local references behind (the checked
// JNI prints a warning as soon as a frame holds more than its capacity).
TEST_F(AndroidHost, MillionCallsLeaveNoLocalReferences) {
    MobileBase::Init(false);
    HostCall<void>("manna.host.CallLog", "setEnabled", false);
    int64_t sum = 0;
    for (int i = 0; i < 1'000'000; ++i)
        sum += MobileBase::GetVersionCode();
    EXPECT_EQ(sum, 100'000'000);
    HostCall<void>("manna.host.CallLog", "setEnabled", true);
}

// Remote values come from the host's config file; missing keys answer the
// sentinels, before the config has arrived as after.
TEST_F(AndroidHost, RemoteConfigFileAndSentinels) {
    manna::testing::TempDir dir;
    const std::string file = dir.Write("rc.json", R"({"remoteConfig": {"coins": 50, "ratio": 0.5,
        "title": "Hi \u00e9", "on": true}, "abValues": {"bg": 2}, "jsonConfig": {"mail": "a@b.c"}})");
    java::JavaClass::Find("java.lang.System")
        .CallStatic<std::optional<std::string>>("setProperty",
                                                std::string("manna.host.remoteConfig"), file);
    InitWithRecorder();
    EXPECT_EQ(MobileBase::GetInt(MobileConst::GetRemoteConfigINTValue(), 0, "coins"), 50);
    EXPECT_EQ(MobileBase::GetInt(MobileConst::GetRemoteConfigINTValue(), 0, "missing"), -1);
    EXPECT_FLOAT_EQ(MobileBase::GetFloat(MobileConst::GetRemoteConfigFloatValue(), 0, "ratio"),
                    0.5f);
    EXPECT_FLOAT_EQ(MobileBase::GetFloat(MobileConst::GetRemoteConfigFloatValue(), 0, "missing"),
                    -1.0f);
    EXPECT_EQ(MobileBase::GetString(MobileConst::GetRemoteConfigStringValue(), 0, "title"),
              "Hi \xC3\xA9");
    EXPECT_EQ(MobileBase::GetString(MobileConst::GetRemoteConfigStringValue(), 0, "missing"), "");
    EXPECT_TRUE(MobileBase::Is(MobileConst::IsRemoteConfigBoolValue(), 0, "on"));
    EXPECT_FALSE(MobileBase::Is(MobileConst::IsRemoteConfigBoolValue(), 0, "missing"));
    EXPECT_EQ(MobileBase::GetInt(MobileConst::GetRemoteAbValue(), 0, "bg"), 2);
    EXPECT_EQ(MobileBase::GetStringConfig("mail"), "a@b.c");
    EXPECT_EQ(MobileBase::GetJsonConfigINTValue("missing"), -1);
}

// A second bridge reads the descriptor again, replaces the current proxy and
// hands the new one to the host: events then reach only its listeners, and
// the method cache carries over.
TEST_F(AndroidHost, SecondBridgeReplacesTheProxy) {
    InitWithRecorder();
    const auto firstProxy = AndroidProxy::Get();
    const size_t cached = AndroidAppBase::BridgeMethods().size();
    AndroidAppBase second;
    EXPECT_NE(AndroidProxy::Get(), firstProxy);
    EXPECT_TRUE(
        HostCall<JavaObject>("manna.host.Bridge", "callback").Same(AndroidProxy::Get()->Object()));
    EXPECT_EQ(AndroidAppBase::BridgeMethods().size(), cached);
    std::vector<AppOnConfiguration> toSecond;
    second.RegisterAction([&](const AppOnConfiguration& c) { toSecond.push_back(c); });
    Report("ADLoaded", 2, "");
    engine_->Step(0.016f);
    EXPECT_TRUE(received.empty());
    ASSERT_EQ(toSecond.size(), 1u);
    EXPECT_EQ(toSecond[0], AppOnConfiguration("ADLoaded", 2, ""));
}
