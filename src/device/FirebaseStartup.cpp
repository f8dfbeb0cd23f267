#include "device/FirebaseStartup.h"

namespace Main {

namespace {
bool g_isFirebaseInited = false;
}

bool FirebaseStartup::IsFirebaseInited() {
    return g_isFirebaseInited;
}

void FirebaseStartup::Awake() {
    g_isFirebaseInited = false;
}

void FirebaseStartup::OnReceiveLogMessage(const std::string& condition,
                                          const std::string& stackTrace,
                                          manna::engine::LogType type) {}

}  // namespace Main
