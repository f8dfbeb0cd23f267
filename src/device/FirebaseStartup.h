#pragma once
// Starts crash reporting at launch and forwards every error line of the
// engine's log to it as a non-fatal report, once the reporter's dependencies
// were found available. Lives on the "Firebase" object for the whole run.
// Main thread only.

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/EngineLog.h"

namespace Main {

class FirebaseStartup : public manna::engine::Component {
public:
    // Whether crash reports are being sent; false from the component's
    // creation until the dependency check reported available.
    static bool IsFirebaseInited();

    // Reports an error line as "Msg:" + condition + ",Stack:" + stackTrace;
    // every other line, and every line before start, is ignored. Never raises.
    static void OnReceiveLogMessage(const std::string& condition, const std::string& stackTrace,
                                    manna::engine::LogType type);

protected:
    void Awake() override;
};

}  // namespace Main
