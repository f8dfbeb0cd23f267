// The Java interop layer on its own: text, typed calls, fields, errors,
// proxies and local-reference hygiene, against the JDK's own classes.

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <thread>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator replaces malloc, whose own counts then stay empty.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "JvmFixture.h"
#include "platform/java/JavaError.h"
#include "platform/java/JavaProxy.h"
#include "platform/java/JniText.h"

using namespace manna;
using java::JavaClass;
using java::JavaError;
using java::JavaObject;

namespace {

class JavaLayer : public manna::testing::JvmTest {};

JavaObject JavaString(const std::string& text) {
    return JavaClass::Find("java.lang.String").New(text);
}

}  // namespace

// Text must cross exactly: JNI's modified UTF-8 would corrupt NUL and every
// character outside the BMP (emoji), and bad bytes must not reach the JVM.
TEST_F(JavaLayer, TextCrossesAsExactUtf16) {
    struct Case {
        std::string utf8;
        int32_t utf16Length;
        std::string back;  // what comes back
    } cases[] = {
        {"", 0, ""},
        {"Load2ShowAD", 11, "Load2ShowAD"},
        {"caf\xC3\xA9", 4, "caf\xC3\xA9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", 2, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\xF0\x9F\x98\x80 ok", 5, "\xF0\x9F\x98\x80 ok"},    // U+1F600, a surrogate pair
        {std::string("a\0b", 3), 3, std::string("a\0b", 3)},  // NUL stays one unit
        {"\xFF"
         "x",
         2,
         "\xEF\xBF\xBD"
         "x"},                                                        // a stray byte becomes U+FFFD
        {"\xF0\x9F\x98", 3, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // truncated: each byte U+FFFD
        {"\xC0\xAF", 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
        // Either side of the short ASCII path's buffer, and a last character
        // that takes a text off that path.
        {std::string(128, 'a'), 128, std::string(128, 'a')},
        {std::string(129, 'a'), 129, std::string(129, 'a')},
        {std::string(127, 'a') + "\xC3\xA9", 128, std::string(127, 'a') + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const JavaObject s = JavaString(c.utf8);
        EXPECT_EQ(s.Call<int32_t>("length"), c.utf16Length) << c.utf8;
        EXPECT_EQ(s.ToString(), c.back) << c.utf8;
    }
    // Java-made text with a pair split by substring comes back with U+FFFD.
    const JavaObject emoji = JavaString("\xF0\x9F\x98\x80");
    EXPECT_EQ(emoji.Call<JavaObject>("substring", int32_t{0}, int32_t{1}).ToString(),
              "\xEF\xBF\xBD");
}

// Calls by name must pick the overload that fits the C++ types and hand every
// result type back unchanged, null strings included.
TEST_F(JavaLayer, TypedCallsAndStaticFields) {
    const JavaClass integer = JavaClass::Find("java.lang.Integer");
    EXPECT_EQ(integer.GetStatic<int32_t>("MAX_VALUE"), 2147483647);
    EXPECT_EQ(JavaClass::Find("java.lang.Long").GetStatic<int64_t>("MIN_VALUE"), INT64_MIN);
    EXPECT_EQ(integer.CallStatic<int32_t>("parseInt", std::string("-42")), -42);
    EXPECT_EQ(integer.CallStatic<std::optional<std::string>>("toHexString", int32_t{255}), "ff");
    EXPECT_TRUE(
        JavaClass::Find("java.lang.Boolean").CallStatic<bool>("parseBoolean", std::string("TRUE")));
    EXPECT_FLOAT_EQ(
        JavaClass::Find("java.lang.Float").CallStatic<float>("parseFloat", std::string("1.5")),
        1.5f);
    EXPECT_DOUBLE_EQ(JavaClass::Find("java.lang.Math").CallStatic<double>("abs", -2.25), 2.25);
    EXPECT_EQ(JavaClass::Find("java.lang.String")
                  .CallStatic<std::optional<std::string>>("valueOf", JavaObject()),
              "null");
    const JavaObject boxed = integer.New(int32_t{7});
    EXPECT_EQ(boxed.ClassName(), "java.lang.Integer");
    EXPECT_TRUE(boxed.IsInstanceOf("java.lang.Number"));
    EXPECT_EQ(boxed.Call<int64_t>("longValue"), 7);
    // Objects of the same class share one class entry, across handles.
    const JavaObject out = JavaClass::Find("java.lang.System").GetStatic<JavaObject>("out");
    EXPECT_EQ(out.ClassName(), "java.io.PrintStream");
    EXPECT_TRUE(
        JavaClass::Find("java.lang.Boolean")
            .GetStatic<JavaObject>("TRUE")
            .Same(JavaClass::Find("java.lang.Boolean").CallStatic<JavaObject>("valueOf", true)));
}

// A Java exception must become a C++ error that carries the Java class and
// message, and leave no exception pending for the next call.
TEST_F(JavaLayer, JavaExceptionsBecomeErrorsWithTheJavaMessage) {
    const JavaClass integer = JavaClass::Find("java.lang.Integer");
    try {
        integer.CallStatic<int32_t>("parseInt", std::string("seven"));
        FAIL() << "no error";
    } catch (const JavaError& e) {
        EXPECT_EQ(e.JavaClass(), "java.lang.NumberFormatException");
        EXPECT_EQ(e.JavaMessage(), "For input string: \"seven\"");
        EXPECT_NE(std::string(e.what()).find("java.lang.Integer.parseInt"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(integer.CallStatic<int32_t>("parseInt", std::string("8")), 8);
}

// Lookups that find nothing, or names that are not Java names (they come from
// the host's descriptor), must fail with an error naming what was asked.
TEST_F(JavaLayer, MissingOrInvalidNamesFailWithTheirName) {
    struct Case {
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {[] { JavaClass::Find("manna.host.NoSuchClass"); },
         "Java class 'manna.host.NoSuchClass' not found"},
        {[] { JavaClass::Find("java.lang.Integer").CallStatic<int32_t>("parseInt", int32_t{1}); },
         "Java method 'java.lang.Integer.parseInt(I)I' not found"},
        {[] { JavaClass::Find("java.lang.Integer").GetStatic<JavaObject>("NOPE"); },
         "Java field 'java.lang.Integer.NOPE' not found"},
        {[] { JavaClass::Find("java.lang.Integer").GetStatic<int64_t>("MAX_VALUE"); },
         "Java field 'java.lang.Integer.MAX_VALUE' is declared I, read as J"},
        {[] { JavaClass::Find("java/lang/Integer"); },
         "Invalid Java class name 'java/lang/Integer'"},
        {[] { JavaClass::Find("x\xC3\xA9"); }, "Invalid Java class name"},
        {[] {
             JavaClass::Find("java.lang.Integer")
                 .CallStatic<int32_t>("parse(Int", std::string("1"));
         },
         "Invalid Java method name 'parse(Int'"},
        {[] { JavaObject().Call<int32_t>("hashCode"); }, "on a null object"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const JavaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

namespace {

// Answers Supplier.get with a Java string naming the calling thread's kind.
class SupplierProxy : public java::JavaProxy {
public:
    static std::shared_ptr<SupplierProxy> Make() {
        std::shared_ptr<SupplierProxy> p(new SupplierProxy);
        p->Bind("java.util.function.Supplier");
        return p;
    }
    java::JavaObject Invoke(const std::optional<std::string>& method, const Args& args) override {
        calls.fetch_add(1);
        lastMethod = method.value_or("<null>");
        hadArgs = args.has_value();
        return JavaClass::Find("java.lang.String").New(std::string("answer \xF0\x9F\x98\x80"));
    }
    std::atomic<int> calls{0};
    std::string lastMethod;
    bool hadArgs = true;
};

}  // namespace

// A proxy's calls must reach C++ with the method name, and its answer must
// reach the Java caller; Object's methods answer by identity without C++.
TEST_F(JavaLayer, ProxyCallsReachCppAndAnswer) {
    auto proxy = SupplierProxy::Make();
    const JavaObject& object = proxy->Object();
    EXPECT_TRUE(object.IsInstanceOf("java.util.function.Supplier"));
    EXPECT_EQ(object.Call<JavaObject>("get").ToString(), "answer \xF0\x9F\x98\x80");
    EXPECT_EQ(proxy->lastMethod, "get");
    EXPECT_FALSE(proxy->hadArgs);
    EXPECT_TRUE(object.Call<bool>("equals", object));
    object.Call<int32_t>("hashCode");
    EXPECT_EQ(proxy->calls.load(), 1);
}

// A proxy whose C++ side is gone must answer null instead of touching freed
// memory.
TEST_F(JavaLayer, ProxyOutlivedByItsJavaSideAnswersNull) {
    auto proxy = SupplierProxy::Make();
    const JavaObject object = proxy->Object();
    proxy.reset();
    EXPECT_TRUE(object.Call<JavaObject>("get").IsNull());
}

// An exception in C++ must reach Java as a RuntimeException carrying its
// message whole: ThrowNew reads modified UTF-8, so an emoji arrived garbled
// and the text cut.
TEST_F(JavaLayer, ProxyFailuresReachJavaWithTheirExactMessage) {
    class Throwing : public java::JavaProxy {
    public:
        static std::shared_ptr<Throwing> Make(std::string message) {
            std::shared_ptr<Throwing> p(new Throwing);
            p->message_ = std::move(message);
            p->Bind("java.util.function.Supplier");
            return p;
        }
        java::JavaObject Invoke(const std::optional<std::string>&, const Args&) override {
            throw std::runtime_error(message_);
        }

    private:
        std::string message_;
    };
    for (const std::string message : {"no answer here", "emoji \xF0\x9F\x98\x80 failure"}) {
        auto throwing = Throwing::Make(message);
        try {
            throwing->Object().Call<JavaObject>("get");
            ADD_FAILURE() << "no error for " << message;
        } catch (const JavaError& e) {
            EXPECT_EQ(e.JavaClass(), "java.lang.RuntimeException");
            EXPECT_EQ(e.JavaMessage(), message);
        }
    }
}

// The native heap in use, as the allocator counts it.
static size_t NativeHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Handles of one class must share one class record that frees what it owns:
// each handle built its own and leaked its method entries (100,000
// short-lived handles grew the native heap by 8 MB).
TEST_F(JavaLayer, ShortLivedHandlesShareOneClassRecord) {
    const JavaClass integer = JavaClass::Find("java.lang.Integer");
    const auto churn = [&](int32_t count) {
        int64_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += integer.New(i).Call<int32_t>("intValue");
        return sum;
    };
    churn(2000);  // the JVM's own first-use allocations
    const size_t before = NativeHeapBytes();
    EXPECT_EQ(churn(100000), int64_t{99999} * 100000 / 2);
    const size_t after = NativeHeapBytes();
    EXPECT_LT(after, before + 1024 * 1024) << "grew by " << (after - before) << " bytes";
    EXPECT_EQ(&integer.New(int32_t{1}).Class(java::Jvm::Env()), &integer.Info());
}

// The holder of a call's argument references has a fixed capacity: one more
// must be refused (and freed), not written past its end.
TEST_F(JavaLayer, ArgumentReferenceHolderIsBounded) {
    JNIEnv* env = java::Jvm::Env();
    java::detail::ArgRefs refs(env);
    for (int i = 0; i < java::detail::ArgRefs::kCapacity; ++i)
        refs.Keep(java::NewJavaString(env, std::string_view("x")));
    EXPECT_THROW(refs.Keep(java::NewJavaString(env, std::string_view("y"))), JavaError);
}

// Native threads must be attached on first use and be able to call Java; the
// layer's handles must be usable from any of them.
TEST_F(JavaLayer, NativeThreadsAttachOnceAndCall) {
    const JavaClass integer = JavaClass::Find("java.lang.Integer");
    std::atomic<int> sum{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                sum += integer.CallStatic<int32_t>("parseInt", std::to_string(t));
            // Still attached after the calls, as the JVM itself says, with the
            // environment the layer hands out.
            JNIEnv* attached = nullptr;
            EXPECT_EQ(java::Jvm::Vm()->GetEnv(reinterpret_cast<void**>(&attached), JNI_VERSION_10),
                      JNI_OK);
            EXPECT_EQ(attached, java::Jvm::Env());
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(sum.load(), 200 * (0 + 1 + 2 + 3));
}

// The checked JNI's warnings must reach the fixture, or every test above
// would pass while leaking: leak local references on purpose and look.
TEST_F(JavaLayer, FixtureSeesCheckedJniWarnings) {
    JNIEnv* env = java::Jvm::Env();
    ASSERT_EQ(env->PushLocalFrame(16), 0);
    const auto integer = JavaClass::Find("java.lang.Integer");
    for (int i = 0; i < 100; ++i)
        env->NewLocalRef(integer.get());
    env->GetVersion();  // any checked call notices the excess
    env->PopLocalFrame(nullptr);
    EXPECT_NE(manna::testing::JvmWarnings().find("local refs"), std::string::npos)
        << manna::testing::JvmWarnings();
    std::lock_guard lock(manna::testing::JvmOutputMutex());
    manna::testing::JvmOutput().clear();
}

// The quick-action manager of the host, reached as the device layer will:
// a static factory taking the activity (declared as its own class), string
// arrays, and the activity's launch intent with its extras.
TEST_F(JavaLayer, HostQuickActionManagerThroughTheLayer) {
    const JavaObject activity =
        JavaClass::Find("manna.host.Player").GetStatic<JavaObject>("currentActivity");
    const JavaObject manager = JavaClass::Find("manna.host.QuickActionManager")
                                   .CallStatic<JavaObject>("getInstance", activity);
    ASSERT_FALSE(manager.IsNull());
    const std::vector<std::string> titles = {"You matter to me.\xF0\x9F\xA5\xB0", "Stay!"};
    const std::vector<std::string> rest = {"a", "b"};
    manager.Call<void>("setConfigurationData", titles, rest, rest, rest);
    manager.Call<void>("rotateToNextMessage");
    EXPECT_EQ(manager.Call<int32_t>("getCurrentMessageIndex"), 1);
    EXPECT_THROW(
        manager.Call<void>("setConfigurationData", titles, rest, rest, std::vector<std::string>{}),
        JavaError);

    const JavaObject intent = JavaClass::Find("manna.host.Intent").New();
    intent.Call<JavaObject>("putExtra", std::string("shortcut_type"), std::string("t1"));
    intent.Call<JavaObject>("putExtra", std::string("configIndex"), int32_t{0});
    JavaClass::Find("manna.host.MainActivity").CallStatic<void>("setLaunchIntent", intent);
    const JavaObject launch = activity.Call<JavaObject>("getIntent");
    EXPECT_EQ(launch.Call<int32_t>("getIntExtra", std::string("configIndex"), int32_t{-1}), 0);
    EXPECT_TRUE(manager.Call<bool>("handleQuickAction", launch));
    EXPECT_EQ(manager.Call<int32_t>("getCurrentMessageIndex"), 0);
    launch.Call<void>("removeExtra", std::string("configIndex"));
    EXPECT_EQ(launch.Call<int32_t>("getIntExtra", std::string("configIndex"), int32_t{-1}), -1);
    EXPECT_EQ(launch.Call<std::optional<std::string>>("getStringExtra", std::string("nothing")),
              std::nullopt);
}
