#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "support/LogCapture.h"

using namespace manna;

namespace {

// Records the pause and focus events it hears.
struct Listener : engine::Component {
    std::vector<std::string>* log;
    std::string name;
    Listener(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void OnApplicationFocus(bool hasFocus) override {
        log->push_back(name + ".focus(" + (hasFocus ? "true" : "false") + ")");
    }
    void OnApplicationPause(bool paused) override {
        log->push_back(name + ".pause(" + (paused ? "true" : "false") + ")");
        if (failOnPause)
            throw std::runtime_error("pause failed");
    }
    bool failOnPause = false;
};

}  // namespace

// Components and plain listeners must hear each trip out and back once, in
// the order a game expects (focus lost, pause; pause ended, focus regained),
// skipping disabled and destroyed components; a failing handler must not
// keep the others from hearing the event, and a removed listener hears nothing.
TEST(ApplicationEvents, BackgroundAndForegroundReachComponentsThenListeners) {
    std::vector<std::string> log;
    engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    auto* failing = engine.CreateObject("a")->AddComponent<Listener>(&log, "a");
    failing->failOnPause = true;
    engine.CreateObject("b")->AddComponent<Listener>(&log, "b");
    engine.CreateObject("off")->AddComponent<Listener>(&log, "off")->SetEnabled(false);
    auto* gone = engine.CreateObject("gone");
    gone->AddComponent<Listener>(&log, "gone");
    engine.Destroy(gone);
    engine.application().AddPauseListener([&](bool paused) {
        log.push_back(std::string("listener.pause(") + (paused ? "true" : "false") + ")");
        throw std::runtime_error("listener failed");
    });
    const int focusId = engine.application().AddFocusListener([&](bool focus) {
        log.push_back(std::string("listener.focus(") + (focus ? "true" : "false") + ")");
    });

    engine.application().EnterBackground();
    engine.application().EnterBackground();  // already there: nothing
    EXPECT_TRUE(engine.application().isPaused());
    engine.application().RemoveListener(focusId);
    engine.application().EnterForeground();
    engine.application().EnterForeground();
    EXPECT_FALSE(engine.application().isPaused());

    EXPECT_EQ(log, (std::vector<std::string>{
                       "a.focus(false)", "b.focus(false)", "listener.focus(false)", "a.pause(true)",
                       "b.pause(true)", "listener.pause(true)", "a.pause(false)", "b.pause(false)",
                       "listener.pause(false)", "a.focus(true)", "b.focus(true)"}));
    // Each failure of a component or a listener is one exception line.
    EXPECT_EQ(logged.Types(), std::vector<engine::LogType>(4, engine::LogType::Exception));
}
