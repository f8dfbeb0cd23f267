// The quick-action manager against the reference host's native manager, in
// an embedded JVM under -Xcheck:jni: the exact native calls (from the host's
// call log, with arguments and answers) and the exact log lines.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/JvmFixture.h"
#include "device/QuickActionManager.h"

using manna::java::JavaClass;
using manna::java::JavaObject;
using QuickActionPlugin::QuickActionItem;
using QuickActionPlugin::QuickActionManager;

namespace {

constexpr const char* kPrefix = "[QuickActionManager] ";
constexpr const char* kType3 = "com.tessmarovine.encouragement.3";
constexpr const char* kType4 = "com.tessmarovine.encouragement.4";

// How the app was launched.
struct Launch {
    enum Kind { Plain, FromShortcut, NoIntent } kind = Plain;
    std::string type;
    int32_t index = -1;
};

void LaunchWith(const Launch& launch) {
    const JavaClass activity = JavaClass::Find("manna.host.MainActivity");
    if (launch.kind == Launch::NoIntent)
        activity.CallStatic<void>("setLaunchIntent", JavaObject());
    else if (launch.kind == Launch::Plain)
        activity.CallStatic<void>("setLaunchIntent", JavaClass::Find("manna.host.Intent").New());
    else
        activity.CallStatic<void>(
            "setLaunchIntent",
            JavaClass::Find("manna.host.Intent")
                .CallStatic<JavaObject>("fromShortcut", launch.type, launch.index));
}

void FailOn(const std::string& call) {
    JavaClass::Find("manna.host.NativeCalls").CallStatic<void>("failOn", call);
}
void FailNothing() {
    JavaClass::Find("manna.host.NativeCalls").CallStatic<void>("failNothing");
}

std::string ArgText(const nlohmann::json& arg) {
    if (arg.is_array())
        return "[" + std::to_string(arg.size()) + "]";
    if (arg.is_string())
        return arg.get<std::string>();
    return arg.dump();
}

// "handleQuickAction({...})=true", "Intent.removeExtra(configIndex) threw";
// an intent's extras print in name order.
std::vector<std::string> NativeCalls(const nlohmann::json& calls) {
    const std::string manager = "QuickActionManager.";
    std::vector<std::string> out;
    for (const auto& call : calls) {
        std::string method = call.value("method", "");
        if (!call.contains("args"))
            continue;  // a bridge call
        if (method.starts_with(manager))
            method = method.substr(manager.size());
        std::string text = method + "(";
        for (size_t i = 0; i < call["args"].size(); ++i)
            text += (i ? "," : "") + ArgText(call["args"][i]);
        text += ")";
        if (call.contains("thrown"))
            text += " threw";
        else if (!call["answer"].is_null())
            text += "=" + call["answer"].dump();
        out.push_back(text);
    }
    return out;
}

using Run = std::function<void(QuickActionManager&)>;

struct Scenario {
    const char* name;
    Launch launch;
    std::vector<std::string> failing;  // native calls that throw from the start
    Run run;
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // "I|W|E text" without the prefix
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

const std::vector<std::string> kStart = {"getInstance(manna.host.MainActivity)"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::string> Settings(bool enabled) {
    const std::string flag = enabled ? "true" : "false";
    return {"setQuickActionEnabled(" + flag + ")", "setDebugLoggingEnabled(true)"};
}

// Initialize with the default items and nothing deferred, up to "initialize".
std::vector<std::string> InitCalls(bool enabled) {
    return Concat({kStart,
                   Settings(enabled),
                   Settings(enabled),
                   {"setConfigurationData([4],[4],[4],[4])", "initialize()"}});
}

std::vector<std::string> InitLines(bool enabled) {
    return {
        "I Manual initialize called by Manna.", "I Android native bridge initialized successfully.",
        std::string("I Loaded persisted settings - QuickAction: ") + (enabled ? "True" : "False")};
}

const std::string kPlainIntent = "handleQuickAction({})=false";
const std::string kShortcut3 =
    "handleQuickAction({\"configIndex\":2,\"shortcut_type\":\"com.tessmarovine.encouragement.3\"})"
    "=true";
const std::vector<std::string> kRemoveExtras = {"Intent.removeExtra(shortcut_type)",
                                                "Intent.removeExtra(configIndex)"};

std::string JavaFailure(const std::string& cls, const std::string& method) {
    return "Java call 'manna.host." + cls + "." + method +
           "' failed: java.lang.IllegalStateException: native " + cls + "." + method + " failed";
}

std::vector<QuickActionItem> TwoItems() {
    return {QuickActionItem("A", "t.a", "heart.fill", "first"),
            QuickActionItem("B", "t.b", "star.fill", "second")};
}

QuickActionPlugin::QuickActionItems Items(const std::vector<QuickActionItem>& items) {
    return std::vector<std::optional<QuickActionItem>>(items.begin(), items.end());
}

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> table = {
        {"FirstStart",
         {},
         {},
         [](QuickActionManager& m) { m.Initialize(); },
         Concat({InitCalls(false), {kPlainIntent}}),
         Concat({InitLines(false), {"I Pending launch intent handled by native: False"}})},

        {"EnableBeforeInitialisation",
         {},
         {},
         [](QuickActionManager& m) {
             m.SetQuickActionEnabled(true);
             EXPECT_TRUE(m.pendingEnableRequested());
             m.Initialize();
             EXPECT_FALSE(m.pendingEnableRequested());
         },
         Concat({kStart,
                 Settings(true),
                 Settings(true),
                 {"setConfigurationData([4],[4],[4],[4])", "setQuickActionEnabled(true)",
                  "updateQuickAction()", "initialize()", kPlainIntent}}),
         Concat({{"I Setting Quick Action enabled to: True",
                  "I Enable deferred until items are provided and native is ready"},
                 InitLines(true),
                 {"I Pending enable applied after items sync (Android)",
                  "I Pending launch intent handled by native: False"}})},

        {"NoItemsThenItems",
         {},
         {},
         [](QuickActionManager& m) {
             m.SetItems(std::nullopt, false);
             EXPECT_EQ(m.GetCurrentMessage(), "");
             m.Initialize();
             m.SetItems(std::vector<std::optional<QuickActionItem>>{}, false);
             m.SetQuickActionEnabled(true);
             m.OnApplicationEnterBackground();
             m.SetItems(Items(TwoItems()), true);
         },
         Concat({kStart,
                 Settings(false),
                 Settings(false),
                 {"initialize()", kPlainIntent, "setConfigurationData([2],[2],[2],[2])",
                  "setQuickActionEnabled(true)", "updateQuickAction()", "updateQuickAction()"}}),
         Concat(
             {{"I No quickActionItems to sync"},
              InitLines(false),
              {"I No quickActionItems to sync", "I Pending launch intent handled by native: False",
               "I No quickActionItems to sync", "I Setting Quick Action enabled to: True",
               "I Enable deferred until items are provided and native is ready",
               "I OnApplicationEnterBackground called",
               "I Application entering background - ensuring Quick Action state is correct.",
               "I Skip update in background due to pending enable without items.",
               "I Pending enable applied after items sync (Android)"}})},

        {"BackgroundBeforeInitialisation",
         {},
         {},
         [](QuickActionManager& m) {
             m.OnApplicationEnterBackground();
             m.OnApplicationEnterBackground();
         },
         Concat({InitCalls(false),
                 {kPlainIntent, "getCurrentMessageIndex()=0", "updateQuickAction()",
                  "getCurrentMessageIndex()=0"}}),
         Concat({{"I OnApplicationEnterBackground called",
                  "W Not initialized yet, calling Initialize() first."},
                 InitLines(false),
                 {"I Pending launch intent handled by native: False",
                  "I OnApplicationEnterBackground called",
                  "I Application entering background - ensuring Quick Action state is correct.",
                  "I Index before background update: 0",
                  "I Called updateQuickAction on native (Android)",
                  "I Index after background update: 0"}})},

        {"StartFromTheShortcut",
         {Launch::FromShortcut, kType3, 2},
         {},
         [](QuickActionManager& m) {
             m.Initialize();
             m.OnApplicationEnterForeground();
             EXPECT_EQ(m.GetCurrentMessage(), "we've created so many wonderful memories!");
         },
         Concat({InitCalls(false),
                 {kShortcut3},
                 kRemoveExtras,
                 {"updateQuickAction()", "getCurrentMessageIndex()=2"}}),
         Concat({InitLines(false),
                 {"I Pending launch intent handled by native: True",
                  "I Application entering foreground.", "I Launch intent already handled"}})},

        {"StartWithoutOneThenATapWhileInTheBackground",
         {},
         {},
         [](QuickActionManager& m) {
             m.Initialize();
             m.OnApplicationEnterForeground();
             LaunchWith({Launch::FromShortcut, kType4, 3});
             m.OnApplicationEnterForeground();
             m.OnApplicationEnterForeground();
         },
         Concat({InitCalls(false),
                 {kPlainIntent, "getCurrentMessageIndex()=0", kPlainIntent,
                  "getCurrentMessageIndex()=0", "getCurrentMessageIndex()=0",
                  "handleQuickAction({\"configIndex\":3,"
                  "\"shortcut_type\":\"com.tessmarovine.encouragement.4\"})=true",
                  "getCurrentMessageIndex()=3"},
                 kRemoveExtras}),
         Concat(
             {InitLines(false),
              {"I Pending launch intent handled by native: False",
               "I Application entering foreground.",
               "I Intent params - shortcut_type: , configIndex: -1",
               "I Index before handleQuickAction: 0", "I Launch intent handled by native: False",
               "I Index after handleQuickAction: 0", "I Application entering foreground.",
               "I Intent params - shortcut_type: com.tessmarovine.encouragement.4, configIndex: 3",
               "I Index before handleQuickAction: 0", "I Launch intent handled by native: True",
               "I Index after handleQuickAction: 3",
               "I Removed intent extras to prevent duplicate handling",
               "I Application entering foreground.", "I Launch intent already handled"}})},

        {"EnableRotateAndPrintAfterInitialisation",
         {},
         {},
         [](QuickActionManager& m) {
             m.Initialize();
             m.SetQuickActionEnabled(true);
             m.RotateToNextMessage();
             m.DebugPrintCurrentState();
             m.SetDebugLoggingEnabled(false);
             m.SetQuickActionEnabled(false);
         },
         Concat({InitCalls(false),
                 {kPlainIntent, "setQuickActionEnabled(true)", "updateQuickAction()",
                  "rotateToNextMessage()", "debugPrintCurrentState()", "getCurrentMessageIndex()=1",
                  "getCurrentMessageIndex()=1", "setDebugLoggingEnabled(false)",
                  "setQuickActionEnabled(false)"}}),
         Concat(
             {InitLines(false),
              {"I Pending launch intent handled by native: False",
               "I Setting Quick Action enabled to: True", "I Manual rotation triggered by Manna.",
               "I Manna State - Initialized: True, Current Index: 1, Current Message: Your "
               "presence makes this game special!"}})},

        {"NoIntent",
         {Launch::NoIntent, "", -1},
         {},
         [](QuickActionManager& m) {
             m.Initialize();
             m.OnApplicationEnterForeground();
         },
         InitCalls(false),
         Concat({InitLines(false), {"I Application entering foreground.", "I Intent is null"}})},

        // A disable while an enable waits must win: the shortcut must not
        // turn on later against the player's last choice.
        {"DisableWhileAnEnableIsDeferred",
         {},
         {},
         [](QuickActionManager& m) {
             m.SetQuickActionEnabled(true);
             m.SetQuickActionEnabled(false);
             m.Initialize();
         },
         Concat({InitCalls(false), {kPlainIntent}}),
         Concat({{"I Setting Quick Action enabled to: True",
                  "I Enable deferred until items are provided and native is ready",
                  "I Setting Quick Action enabled to: False"},
                 InitLines(false),
                 {"I Pending launch intent handled by native: False"}})},

        // A failed native start must not count as initialised: the next
        // background transition tries again.
        {"NativeStartFailsThenTheNextBackgroundRetries",
         {},
         {"QuickActionManager.getInstance"},
         [](QuickActionManager& m) {
             m.Initialize();
             EXPECT_FALSE(m.isInitialized());
             FailNothing();
             m.OnApplicationEnterBackground();
             EXPECT_TRUE(m.isInitialized());
         },
         Concat({{"getInstance(manna.host.MainActivity) threw"}, InitCalls(false), {kPlainIntent}}),
         Concat(
             {{"I Manual initialize called by Manna.",
               "E Failed to initialize Android native bridge: " +
                   JavaFailure("QuickActionManager", "getInstance"),
               "I Loaded persisted settings - QuickAction: False",
               "W Native manager not ready, settings will sync when initialized",
               "E Android native manager not initialized.", "I OnApplicationEnterBackground called",
               "W Not initialized yet, calling Initialize() first."},
              InitLines(false),
              {"I Pending launch intent handled by native: False"}})},

        // Native failures outside the guarded steps must stay in the manager
        // (logged), never reach the game logic; a failed items push keeps the
        // deferred enable.
        {"NativeFailuresOutsideTheGuardedStepsAreLogged",
         {},
         {"QuickActionManager.setConfigurationData", "QuickActionManager.getCurrentMessageIndex",
          "QuickActionManager.rotateToNextMessage"},
         [](QuickActionManager& m) {
             m.SetQuickActionEnabled(true);
             m.Initialize();
             EXPECT_TRUE(m.pendingEnableRequested());
             EXPECT_EQ(m.GetCurrentMessageIndex(), 0);
             m.RotateToNextMessage();
         },
         Concat({kStart,
                 Settings(true),
                 Settings(true),
                 {"setConfigurationData([4],[4],[4],[4]) threw", "initialize()", kPlainIntent,
                  "getCurrentMessageIndex() threw", "rotateToNextMessage() threw"}}),
         Concat(
             {{"I Setting Quick Action enabled to: True",
               "I Enable deferred until items are provided and native is ready"},
              InitLines(true),
              {"E Items sync failed: " + JavaFailure("QuickActionManager", "setConfigurationData"),
               "I Pending launch intent handled by native: False",
               "E GetCurrentMessageIndex failed: " +
                   JavaFailure("QuickActionManager", "getCurrentMessageIndex"),
               "I Manual rotation triggered by Manna.",
               "E RotateToNextMessage failed: " +
                   JavaFailure("QuickActionManager", "rotateToNextMessage")}})},

        // The guarded steps log the host's failure with their own message.
        {"HostThrowsInTheGuardedIntentSteps",
         {},
         {"QuickActionManager.handleQuickAction"},
         [](QuickActionManager& m) {
             m.Initialize();
             m.OnApplicationEnterForeground();
         },
         Concat({InitCalls(false),
                 {"handleQuickAction({}) threw", "getCurrentMessageIndex()=0",
                  "handleQuickAction({}) threw"}}),
         Concat({InitLines(false),
                 {"E Error handling pending Quick Action: " +
                      JavaFailure("QuickActionManager", "handleQuickAction"),
                  "I Application entering foreground.",
                  "I Intent params - shortcut_type: , configIndex: -1",
                  "I Index before handleQuickAction: 0",
                  "E Error handling foreground Quick Action: " +
                      JavaFailure("QuickActionManager", "handleQuickAction")}})},

        // A handled launch intent must never be handed over again, even when
        // its extras could not be removed.
        {"LaunchIntentHandledOnceWhenItsExtrasStay",
         {Launch::FromShortcut, kType3, 2},
         {"Intent.removeExtra"},
         [](QuickActionManager& m) {
             m.Initialize();
             m.OnApplicationEnterForeground();
         },
         Concat({InitCalls(false), {kShortcut3, "Intent.removeExtra(shortcut_type) threw"}}),
         Concat({InitLines(false),
                 {"I Pending launch intent handled by native: True",
                  "E Error handling pending Quick Action: " + JavaFailure("Intent", "removeExtra"),
                  "I Application entering foreground.", "I Launch intent already handled"}})},
    };
    return table;
}

class QuickActionHost : public manna::testing::JvmTest {
protected:
    void SetUp() override {
        JvmTest::SetUp();
        FailNothing();
        JavaClass::Find("manna.host.QuickActionManager").CallStatic<void>("reset");
    }

    std::vector<std::string> ManagerLines() {
        std::vector<std::string> out;
        for (const auto& line : Lines()) {
            if (!line.text.starts_with(kPrefix))
                continue;
            const char* kind = line.type == manna::engine::LogType::Error     ? "E "
                               : line.type == manna::engine::LogType::Warning ? "W "
                                                                              : "I ";
            out.push_back(kind + line.text.substr(std::string(kPrefix).size()));
        }
        return out;
    }
};

class QuickActionScenario : public QuickActionHost,
                            public ::testing::WithParamInterface<Scenario> {};

}  // namespace

// Each scenario guards the native call order and the log lines of one path
// through the manager; the fault scenarios fail without their mend.
TEST_P(QuickActionScenario, NativeCallsAndLogLines) {
    const Scenario& s = GetParam();
    LaunchWith(s.launch);
    for (const auto& call : s.failing)
        FailOn(call);
    QuickActionManager manager(std::nullopt, true);
    EXPECT_NO_THROW(s.run(manager));
    EXPECT_EQ(NativeCalls(HostCalls()), s.calls);
    EXPECT_EQ(ManagerLines(), s.lines);
}

INSTANTIATE_TEST_SUITE_P(Table, QuickActionScenario, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// The items must reach the native side index-aligned, a null item as four
// empty strings, the emoji intact; a native index beyond the managed items
// must give no message.
TEST_F(QuickActionHost, ItemsReachTheNativeSideAligned) {
    std::vector<std::optional<QuickActionItem>> items(8);
    items[0] = QuickActionItem("You matter to me.\xF0\x9F\xA5\xB0", "t.0", "heart.fill", "m0");
    items[7] = QuickActionItem("Last", "t.7", "star.fill", "m7");
    LaunchWith({Launch::FromShortcut, "t.7", 7});
    QuickActionManager manager(items, false);
    manager.Initialize();
    const auto calls = HostCalls();
    const auto config = std::find_if(calls.begin(), calls.end(), [](const auto& c) {
        return c.value("method", "") == "QuickActionManager.setConfigurationData";
    });
    ASSERT_NE(config, calls.end());
    const auto& args = (*config)["args"];
    EXPECT_EQ(args[0][0], "You matter to me.\xF0\x9F\xA5\xB0");
    EXPECT_EQ(args[1][7], "t.7");
    for (int a = 0; a < 4; ++a)
        EXPECT_EQ(args[a][3], "") << "array " << a;
    EXPECT_EQ(args[2], nlohmann::json({"heart.fill", "", "", "", "", "", "", "star.fill"}));
    EXPECT_EQ(manager.GetCurrentMessage(), "m7");

    manager.quickActionItems = QuickActionPlugin::DefaultQuickActionItems();
    EXPECT_EQ(manager.GetCurrentMessageIndex(), 7);
    EXPECT_EQ(manager.GetCurrentMessage(), "");
    EXPECT_TRUE(ManagerLines().empty()) << "debug lines with detailed logging off";
}
